#pragma once
// The display texts of the breakpoint enumerations and the lenient reader
// of an enumerated value that the per-user lines use.
#include "foundation/Types.h"

#include <QString>

QString BreakpointStateDisplayText(int state);
QString BreakpointTypeDisplayText(int type);
QString AccessTypeDisplayText(int type);
QString AccessSizeDisplayText(int size);
QString TracepointOpDisplayText(int op);

// One leading and one trailing double quote removed; then the first
// constant whose display text or name (in that order, row by row) equals
// the text without regard to case; else an integer with automatic base;
// else -1.
I64 ParseEnumValueText(const QString& text);
