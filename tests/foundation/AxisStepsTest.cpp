/*
 * Checks with tables how an axis spacing is rounded to a step of 1, 2 or 5 times a power of ten,
 * and how decimal exponents and powers of ten behave at the limits of 64 bits.
 */
#include "foundation/AxisSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(AxisSteps, NiceAxisStepTable)
{
    struct Case {
        double spacing;
        bool up;
        double step;
    };
    // 37 lies between 20 and 50, so up gives 50 and down 20; zero, negative, NaN and infinite
    // spacings give 0.
    const Case cases[] = {
        {37, true, 50},      {37, false, 20},     {1000, true, 1000}, {1000, false, 1000},
        {0.3, true, 0.5},    {0.3, false, 0.2},   {7300, true, 10000}, {1, true, 1},
        {1, false, 1},       {10, true, 10},      {9.99, false, 5},   {0, true, 0},
        {2.5, true, 5},      {2.5, false, 2},     {0.07, true, 0.1},  {0.07, false, 0.05},
        {1.5e19, false, 1e19}, {3e25, true, 5e25},
        {-5, true, 0},       {std::numeric_limits<double>::quiet_NaN(), true, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NiceAxisStep(c.spacing, c.up), c.step, std::abs(c.step) * 1e-12)
            << c.spacing << (c.up ? " up" : " down");
}

TEST(AxisSteps, DecimalExponentAndPowerOfTen)
{
    struct Case {
        U64 value;
        int exponent;
    };
    // 9999999999999999999 would round to 1e19 as a double and give 19, so the exponent must come
    // from integer arithmetic.
    const Case cases[] = {{0, 0},      {9, 0},          {10, 1},
                          {99, 1},     {100, 2},        {999, 2},
                          {1000, 3},   {9999999999999999999ull, 18},
                          {10000000000000000000ull, 19}, {18446744073709551615ull, 19}};
    for (const Case& c : cases)
        EXPECT_EQ(DecimalExponent(c.value), c.exponent) << c.value;

    EXPECT_EQ(PowerOfTen(0), 1u);
    EXPECT_EQ(PowerOfTen(1), 10u);
    EXPECT_EQ(PowerOfTen(19), 10000000000000000000ull);
    // 10^20 does not fit in 64 bits; exponents outside 0 to 19 give 1.
    EXPECT_EQ(PowerOfTen(20), 1u);
    EXPECT_EQ(PowerOfTen(-1), 1u);
}

} // namespace
