#pragma once
// The all-ones mark of 64-bit addresses and values.
#include "foundation/Types.h"

// Every bit set: "no address" or "no value" across interfaces.
constexpr U64 U64_ALL_ONES = ~U64(0);
