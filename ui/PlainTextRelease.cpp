#include "ui/PlainTextRelease.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QThreadPool>

bool ClearPlainTextEdit(QPlainTextEdit* edit, int poolLines)
{
    if (!edit)
        return false;
    QTextDocument* old = edit->document();
    const bool handOver = old->blockCount() > poolLines;
    if (handOver) {
        // The old document belongs to no thread any more, so no event
        // reaches it while it is freed, and no cursor of this thread may
        // point into it then.
        edit->setExtraSelections({});
        auto* fresh = new QTextDocument(edit);
        fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
        fresh->setDefaultFont(old->defaultFont());
        // Alignment and tabs; the editor sets its own wrap mode again.
        fresh->setDefaultTextOption(old->defaultTextOption());
        fresh->setDocumentMargin(old->documentMargin());
        fresh->setMaximumBlockCount(old->maximumBlockCount());
        fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());
        old->setParent(nullptr);
        edit->setDocument(fresh);
        old->moveToThread(nullptr);
        QThreadPool::globalInstance()->start([old] { delete old; });
    }
    edit->clear();
    return handOver;
}
