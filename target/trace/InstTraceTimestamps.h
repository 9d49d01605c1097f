#pragma once
// The time stamps of the instruction trace rows: the value of a trace index
// in the chosen format (instruction count, cycles or time), relative to the
// latest time reference at or before it, and its text. Shared by the trace
// window and the trace export.
#include "foundation/Types.h"

#include <QString>

enum : int { TIMESTAMP_OFF = 0, TIMESTAMP_INST_COUNT = 1, TIMESTAMP_CYCLES = 2, TIMESTAMP_TIME = 3 };

int InstTraceTimestampFormat();
// The value of trace index a (a = backtrace position - 1) in the format;
// exact is set when the index has its own measured stamp.
I64 InstTraceTimestampValue(I64 a, bool relative, bool* exact);
// "PC" for a < 0, "** REF **" on a reference, else the value's text.
QString FormatInstTraceTimestamp(I64 a, bool grouped, bool* exact);
// Width in characters of the column for backtrace positions first .. last.
int InstTraceTimestampColumnWidth(I64 first, I64 last);
// A value converted to cycles or nanoseconds from picoseconds.
I64 InstTraceTimeInFormat(I64 picoseconds, int format);
