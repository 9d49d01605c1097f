#pragma once
// The Trace.* point commands: set, clear, enable and disable one tracepoint
// by its location text, and clear them all. Each asks the breakpoint
// manager for the change; the views follow when the device reports it.
#include "commands/CommandHandlers.h"

QList<CommandHandlerRow> TracepointCommandHandlerRows();
