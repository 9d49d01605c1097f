#pragma once
// The main window's handlers of the instruction trace and call graph
// commands: the trace export and reset, and showing a function in the call
// graph or a backtrace position in the instruction trace.
#include "commands/CommandHandlers.h"

#include <QList>

class CMainWindow;

QList<CommandHandlerRow> TraceCommandRows(CMainWindow* main);
