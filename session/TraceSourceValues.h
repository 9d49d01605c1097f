#pragma once
// The values of the trace source system variable: where trace data comes
// from.
#include "foundation/Types.h"

namespace trace_source {
constexpr I64 kNone = 0;
constexpr I64 kPins = 1;
constexpr I64 kBuffer = 2;
constexpr I64 kSwo = 3;
} // namespace trace_source
