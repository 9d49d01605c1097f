/*
 * Turns printf flag characters into bits, chooses the sign character and splits a magnitude into
 * digits; no state is kept between calls.
 */
#include "foundation/PrintfFields.h"

unsigned PrintfFlagOf(int c)
{
    switch (c) {
    case ' ':
        return PRINTF_FLAG_SPACE;
    case '#':
        return PRINTF_FLAG_ALT;
    case '+':
        return PRINTF_FLAG_PLUS;
    case '-':
        return PRINTF_FLAG_LEFT;
    case '0':
        return PRINTF_FLAG_ZERO;
    default:
        return 0;
    }
}

char PrintfSignOf(unsigned flags, bool negative)
{
    if (negative)
        return '-';
    if (flags & PRINTF_FLAG_PLUS)
        return '+';
    if (flags & PRINTF_FLAG_SPACE)
        return ' ';
    return 0;
}

int PrintfDigits(char (&digits)[64], U64 magnitude, unsigned base, const char* digitSet)
{
    int count = 0;
    // Testing after the division lets 0 still give one digit; 26 in base 16 stores digit 10, then
    // digit 1.
    do {
        digits[count++] = digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    return count;
}
