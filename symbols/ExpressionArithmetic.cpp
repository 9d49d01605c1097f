/*
 * Computes the expression operators on 64-bit words and doubles, keeping no state. Integers travel
 * as U64 and are read as I64 where the type is signed. Callers find the common type, fit both
 * operands to it, apply the operator and fit an arithmetic result again.
 */
#include "symbols/ExpressionArithmetic.h"

#include <cmath>

PromotedInt CommonPromoted(PromotedInt a, PromotedInt b)
{
    if (a.size != b.size)
        return a.size > b.size ? a : b;
    return {a.size, a.isSigned && b.isSigned};
}

U64 FitPromoted(U64 v, PromotedInt t)
{
    // Full-width values need no cut, and a shift by 64 would be undefined.
    if (t.size >= 8)
        return v;
    const U64 bits = t.size * 8;
    v &= (U64(1) << bits) - 1;
    // 0xFFFFFFFF as a signed 4-byte value becomes all ones (-1); unsigned, it stays 4294967295.
    if (t.isSigned && (v & (U64(1) << (bits - 1))) != 0)
        v |= ~U64(0) << bits;
    return v;
}

U64 IntegerArithmetic(U32 kind, U64 a, U64 b, bool isSigned)
{
    switch (kind) {
    case 7:
        return a + b;
    case 8:
        return a - b;
    case 9:
        return a * b;
    case 10:
        // Division by zero is 0; the one quotient that overflows wraps.
        if (!isSigned)
            return b == 0 ? 0 : a / b;
        return b == 0 ? 0 : (I64(b) == -1 ? U64(0) - a : U64(I64(a) / I64(b)));
    default:
        if (!isSigned)
            return b == 0 ? 0 : a % b;
        // Division by -1 leaves no remainder, and the lowest I64 % -1 would overflow.
        return b == 0 || I64(b) == -1 ? 0 : U64(I64(a) % I64(b));
    }
}

double FloatingArithmetic(U32 kind, double a, double b)
{
    switch (kind) {
    case 7:
        return a + b;
    case 8:
        return a - b;
    case 9:
        return a * b;
    case 10:
        // As C and gdb: a floating zero divisor gives an infinity, 0/0 NaN.
        return a / b;
    default: {
        // In integers: left - trunc(left / right) * trunc(right).
        const auto toI64 = [](double d) { return d > -9.2e18 && d < 9.2e18 ? I64(d) : I64(0); };
        const I64 q = b == 0 ? 0 : toI64(std::trunc(a / b));
        // 7.5 % 2.5 gives q = 3, then 7 - 3 * 2 = 1.
        return double(I64(U64(toI64(a)) - U64(q) * U64(toI64(std::trunc(b)))));
    }
    }
}

U64 IntegerBitwise(U32 kind, U64 a, U64 b, bool isSigned)
{
    switch (kind) {
    case 13:
        return a & b;
    case 14:
        return a | b;
    case 15:
        return a ^ b;
    case 16:
        return a << b;
    default:
        return isSigned ? U64(I64(a) >> b) : a >> b;
    }
}

bool IntegerComparison(U32 kind, U64 a, U64 b, bool isSigned)
{
    const bool less = isSigned ? I64(a) < I64(b) : a < b;
    switch (kind) {
    case 21:
        return a == b;
    case 22:
        return a != b;
    case 23:
        return less;
    case 24:
        return !less && a != b;
    case 25:
        return less || a == b;
    default:
        return !less;
    }
}

bool FloatingComparison(U32 kind, double a, double b)
{
    // Each comparison is written out rather than derived from "less" as for integers: with a NaN,
    // both < and >= are false.
    switch (kind) {
    case 18:
        return a != 0 && b != 0;
    case 19:
        return a != 0 || b != 0;
    case 21:
        return a == b;
    case 22:
        return a != b;
    case 23:
        return a < b;
    case 24:
        return a > b;
    case 25:
        return a <= b;
    default:
        return a >= b;
    }
}
