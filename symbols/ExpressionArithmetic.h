#pragma once
// The expression language's operators on plain numbers: C's integer
// conversions and the results of the arithmetic, bitwise, comparison and
// logical operators by operator kind. The evaluator applies them to its
// operands, and a sampled expression's compiled steps to a record's bytes,
// so both give one value.
#include "foundation/Types.h"

// An integer type after C's integer promotions: its byte size and
// signedness.
struct PromotedInt {
    U64 size = 0;
    bool isSigned = true;
};

// The usual arithmetic conversions of two promoted types: the wider one,
// unsigned where the widths are equal and either is unsigned.
PromotedInt CommonPromoted(PromotedInt a, PromotedInt b);

// v as a value of the type: cut to its width, extended by its signedness.
U64 FitPromoted(U64 v, PromotedInt t);

// + - * / % (kinds 7 to 11) of two integers already fitted to the type;
// the result is not yet fitted.
U64 IntegerArithmetic(U32 kind, U64 a, U64 b, bool isSigned);

// + - * / % (kinds 7 to 11) of two floating values.
double FloatingArithmetic(U32 kind, double a, double b);

// & | ^ << >> (kinds 13 to 17) of an integer fitted to the type and the
// right operand; a shift count must be below the type's width.
U64 IntegerBitwise(U32 kind, U64 a, U64 b, bool isSigned);

// == != < > <= >= (kinds 21 to 26) of two integers fitted to their common
// type.
bool IntegerComparison(U32 kind, U64 a, U64 b, bool isSigned);

// && || (kinds 18, 19) and the comparisons (21 to 26) of floating values.
bool FloatingComparison(U32 kind, double a, double b);
