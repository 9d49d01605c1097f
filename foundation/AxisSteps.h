#pragma once
// Round axis steps for plots: 1, 2 or 5 times a power of ten, and the
// decimal magnitude helpers behind them.
#include "foundation/Types.h"

// The nice step nearest the spacing in the asked direction; 0 for a spacing
// of 0 and for one that is negative or not finite.
double NiceAxisStep(double spacing, bool roundUp);
// Floor of the decimal logarithm: 0 for 0 to 9, ..., 19 for 10^19 and above.
int DecimalExponent(U64 value);
// 10^exponent for exponents 1 to 19; 1 for any other exponent.
U64 PowerOfTen(int exponent);
