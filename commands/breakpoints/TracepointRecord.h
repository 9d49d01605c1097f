#pragma once
// Tracepoints (TP, the device's record): built from an operation and a
// location text, and their location texts.
#include "target/BreakpointRecords.h"

#include <QString>

// Every field zero and the address all ones: "no tracepoint" (together with
// an invalid location).
TP EmptyTracepoint();
bool TracepointExists(const TP& record);

// A 32-bit hexadecimal number is the address; anything else is read as a
// source location whose line's first address it takes. State off.
TP MakeTracepoint(TP_OPS operation, const QString& location);

QString TracepointLocationText(const TP& record);
QString TracepointDisplayLocation(const TP& record);
inline QString TracepointDescription(const TP&)
{
    return QString();
}
