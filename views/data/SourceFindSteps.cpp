/*
 * Routes a source window's step signal to whichever search should answer it. A live quick find
 * widget takes kinds 0 and 1; kind 2, and everything when no such widget is live, goes to the
 * shared find dialog with the window's file and caret.
 */
#include "views/data/SourceFindSteps.h"

#include "views/data/CFindReplaceDialog.h"
#include "views/data/CQuickFindWidget.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

void ConnectSourceWindowFindSteps(CSourceWindow* source)
{
    // Once per window, however often its creator runs.
    if (!source || source->property("findStepsConnected").toBool())
        return;
    source->setProperty("findStepsConnected", true);
    // The window is also the connection's context object, so the raw pointer in the lambda is not
    // used after the window is destroyed.
    QObject::connect(source, &CSourceWindow::FindStepRequested, source,
                     [source](int kind) { RunSourceWindowFindStep(source, kind); });
}

void RunSourceWindowFindStep(CSourceWindow* source, int kind)
{
    if (!source)
        return;
    if (kind != 2) {
        if (CQuickFindWidget* quick = CQuickFindWidget::LiveInstance()) {
            if (kind == 0)
                quick->OnButtonFindNextPressed();
            else
                quick->OnButtonFindPrevPressed();
            return;
        }
    }
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    const QString path = source->GetActiveFile().path;
    QPoint position = source->GetCursorTextPos();
    dialog->SetCurrentDocument(path);
    switch (kind) {
    case 0:
        dialog->FindInDocument(dialog->GetFindWhatText(), path, position);
        break;
    case 1: {
        // A backward step starts at the low end of the selection, not at the caret: with columns 4
        // to 9 selected in one row, it starts at column 4.
        const EditorSelection& selection = source->GetTextEditor()->GetSelection();
        if (!selection.IsEmpty())
            position = QPoint(std::min(selection.startColumn, selection.endColumn),
                              std::min(selection.startRow, selection.endRow));
        // The direction is a setting of the shared dialog, so it is put back after the search.
        const bool backward = dialog->IsSearchBackward();
        dialog->SetSearchBackward(true);
        dialog->FindInDocument(dialog->GetFindWhatText(), path, position);
        dialog->SetSearchBackward(backward);
        break;
    }
    default:
        dialog->FindInDocument(source->GetSelectedTextOrWordUnderCursor(), path, position);
        break;
    }
}
