// Handlers that live outside the main window (the debug session's) are
// connected to the main window's actions here, in the order the main
// window's own handlers are: announced before, run, announced after.
#include "mainwindow/CMainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QToolButton>

// Handlers are matched by slot name alone: a handler object serves an action just by declaring the
// slot that HandlerSlotOf gives for the action's object name. The result counts action
// connections; those of the panel buttons are left out. A null object gives 0.
int CMainWindow::AttachCommandHandlers(QObject* handlers)
{
    if (!handlers)
        return 0;
    const QMetaObject* theirs = handlers->metaObject();
    // indexOfSlot compares normalized text, so the signature is normalized first; an empty name
    // counts as no slot.
    auto has = [theirs](const QByteArray& slot) {
        return !slot.isEmpty() && theirs->indexOfSlot(QMetaObject::normalizedSignature(slot)) >= 0;
    };
    // A slot the main window declares itself wins, which keeps one trigger from running two
    // handlers.
    auto own = [this](const QByteArray& slot) {
        return metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot)) >= 0;
    };
    // String-based connect wants the SLOT macro's code digit before the signature, as in
    // "1OnActionDebugResetTriggered()".
    auto code = [](const QByteArray& slot) { return QByteArray::number(QSLOT_CODE) + slot; };
    int count = 0;
    QList<QAction*> actions = ui.Actions();
    const QByteArray reset("OnActionDebugResetTriggered()");
    const QByteArray start("OnActionDebugStartTriggered()");
    for (QAction* action : std::as_const(actions)) {
        const QByteArray slot = HandlerSlotOf(action->objectName());
        if (!has(slot) || own(slot))
            continue;
        count += ConnectSignalSlot(this, action, SIGNAL(triggered()), handlers, code(slot).constData()) ? 1 : 0;
    }
    if (has(reset) && !own(reset)) {
        count += ConnectSignalSlot(this, ui.menuReset->menuAction(), SIGNAL(triggered()), handlers,
                                   code(reset).constData());
        connect(resetPanel.buttonReset, SIGNAL(pressed()), handlers, code(reset).constData());
    }
    if (has(start) && !own(start)) {
        count += ConnectSignalSlot(this, ui.menuConnect->menuAction(), SIGNAL(triggered()), handlers,
                                   code(start).constData());
        connect(connectPanel.buttonConnect, SIGNAL(pressed()), handlers, code(start).constData());
    }
    return count;
}
