#pragma once
// Typed wiring of a window's command actions: an action's trigger runs the
// handler between the window's announcements, so that the console echoes the
// command before and reports it after, as for every command.
#include "ui/CWindow.h"

#include <QAction>
#include <QPointer>

template <typename Receiver, typename Handler>
void ConnectAction(CWindow* window, QAction* action, Receiver* receiver, Handler handler)
{
    if (!action || !receiver)
        return;
    if (window)
        QObject::connect(action, &QAction::triggered, window, [window, action] { emit window->ActionTriggered(action); });
    QObject::connect(action, &QAction::triggered, receiver, handler);
    if (window)
        QObject::connect(action, &QAction::triggered, window, [window, action] { emit window->ActionPerformed(action); });
}
