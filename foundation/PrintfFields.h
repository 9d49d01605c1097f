#pragma once
// What the two printf formatters (messages on the host, texts in target
// memory) read and write alike: the flag characters of a conversion, the
// sign it shows and the digits of a number.
#include "foundation/Types.h"

enum : unsigned {
    PRINTF_FLAG_LEFT = 0x01,
    PRINTF_FLAG_PLUS = 0x02,
    PRINTF_FLAG_SPACE = 0x04,
    PRINTF_FLAG_ALT = 0x08,
    PRINTF_FLAG_ZERO = 0x10,
};

// The PRINTF_FLAG_ bit of a flag character (' ', '#', '+', '-', '0'); 0 for any other.
unsigned PrintfFlagOf(int c);

// The sign character in front of a number: '-', '+' or ' ' as the flags ask,
// 0 for none.
char PrintfSignOf(unsigned flags, bool negative);

// Writes the digits of magnitude in base (2-16) into digits, lowest first,
// and returns how many; at least one, at most 64.
int PrintfDigits(char (&digits)[64], U64 magnitude, unsigned base, const char* digitSet);
