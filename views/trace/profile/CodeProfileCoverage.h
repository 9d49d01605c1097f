#pragma once
// What the source and disassembly side bars read of the code profile:
// execution counts and coverage colours from the execution counters.
#include "foundation/Types.h"

#include <QRgb>

// Trace sources the code profile counts from (VAR_TRACE_SOURCE).
constexpr int CODE_PROFILE_TRACE_SOURCE_ETM = 1;
constexpr int CODE_PROFILE_TRACE_SOURCE_ETB = 2;

// 0xFF000000 stands for no colour.
constexpr QRgb CODE_PROFILE_NO_COLOR = 0xFF000000u;
QRgb GetCoverageColor(U64 start, U64 end);
QRgb GetInstructionCoverageColor(U64 address);

class CodeProfileQueries;

// A code profile window was made (true) or destroyed (false). While one is
// shown the side bars' answers come from the execution counters: the queries
// below; null while none is.
void NoteCodeProfileShown(bool shown);
CodeProfileQueries* ShownCodeProfileQueries();
