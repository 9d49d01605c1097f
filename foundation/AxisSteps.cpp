/*
 * Splits a spacing into a power of ten and a mantissa, then rounds the mantissa up or down to 1,
 * 2, 5 or 10.
 */
#include "foundation/AxisSteps.h"

#include <cmath>

U64 PowerOfTen(int exponent)
{
    if (exponent < 1 || exponent > 19)
        return 1;
    U64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

int DecimalExponent(U64 value)
{
    for (int e = 19; e >= 1; --e)
        if (value > PowerOfTen(e) - 1)
            return e;
    return 0;
}

double NiceAxisStep(double spacing, bool roundUp)
{
    if (spacing == 0 || !(spacing > 0) || !std::isfinite(spacing))
        return 0;
    const bool inverted = spacing < 1;
    // Below 1 the reciprocal is rounded the opposite way: 0.03 rounded up becomes 33.3 rounded
    // down to 20, and 1 / 20 gives 0.05. The reciprocal of a tiny spacing can overflow to
    // infinity, which gives 0.
    if (inverted) {
        spacing = 1 / spacing;
        roundUp = !roundUp;
        if (!std::isfinite(spacing))
            return 0;
    }
    // Beyond 2^64 the magnitude no longer fits the integer helpers.
    const double p = spacing >= 18446744073709551615.0 ? std::pow(10.0, std::floor(std::log10(spacing)))
                                                       : double(PowerOfTen(DecimalExponent(U64(spacing))));
    const double m = spacing / p;
    double factor;
    if (roundUp)
        factor = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
    else
        factor = m < 2 ? 1 : m < 5 ? 2 : m < 10 ? 5 : 10;
    const double step = factor * p;
    return inverted ? 1 / step : step;
}
