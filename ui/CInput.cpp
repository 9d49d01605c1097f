/*
 * Records the kind of the user's last input and decides whether a key press would edit text. The
 * single object is made on the first Instance call and stores the kind from eventFilter, which
 * lets events pass on. MatchStandardKey does not use that state: it compares the key with the
 * standard editing bindings and, failing that, tries it on a text widget kept for the purpose.
 */
#include "ui/CInput.h"

#include "ui/Appearance.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTextCursor>

CInput* CInput::Instance()
{
    static CInput* instance = [] {
        auto* created = new CInput;
        // This initialiser runs once, so the first call must come after the application object
        // exists for the filter to be installed.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(created);
        return created;
    }();
    return instance;
}

bool CInput::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        lastInputKind = INPUT_MOUSE_BUTTON;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        lastInputKind = INPUT_KEY;
        break;
    case QEvent::Wheel:
        lastInputKind = INPUT_WHEEL;
        break;
    default:
        break;
    }
    return false;
}

bool CInput::MatchStandardKey(QKeyEvent* event)
{
    if (!event)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const QString keyText = KeySequenceToText(event->key(), modifiers);
    static const QKeySequence::StandardKey kEditingKeys[] = {
        QKeySequence::Redo,
        QKeySequence::Undo,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Delete,
        QKeySequence::AddTab,
        QKeySequence::Replace,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator,
    };
    if (!keyText.isEmpty()) {
        for (QKeySequence::StandardKey key : kEditingKeys) {
            for (const QKeySequence& sequence : QKeySequence::keyBindings(key)) {
                if (sequence.toString(QKeySequence::PortableText) == keyText)
                    return true;
            }
        }
    }
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Exactly one of Ctrl and Alt makes a command key; editing keys such as Ctrl+V were already
    // matched above.
    if (control != alt)
        return false;
    // Neither, or both as for AltGr: whether the key changes a text.
    static QPlainTextEdit* probe = new QPlainTextEdit;
    // Setting the text clears the modified flag left by the previous key. The cursor goes behind
    // the first character so that both Backspace and Delete have something to remove.
    probe->setPlainText(QStringLiteral("w1 w2 w3 \n w4 w5 \n w6"));
    QTextCursor cursor = probe->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Right);
    probe->setTextCursor(cursor);
    // A copy, so that the probe accepting or ignoring it leaves the caller's event unchanged.
    QKeyEvent copy(event->type(), event->key(), modifiers, event->text(), event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(probe, &copy);
    return probe->document()->isModified();
}
