#pragma once
// The main window's handlers of the commands that add, insert and remove
// the items of a tree or table window (Window.Add and its kin), the watch
// commands that run them on the watched data window, and the quick watch.
#include "commands/CommandHandlers.h"

#include <QList>

class CMainWindow;

QList<CommandHandlerRow> WatchCommandRows(CMainWindow* main);
