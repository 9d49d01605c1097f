/* Second unit: another static foo, a dense switch with long case bodies (a
 * TBH halfword table) and an address loaded with movw/movt. */
#include "asmx.h"

__attribute__((noinline)) static int foo(int v)
{
    return v - 3 * (int)g_asmx_seed;
}

int asmx_b_step(int v)
{
    return foo(v) ^ 2;
}

#define ASMX_BODY(n)                                                                      \
    x = g_asmx_table[(n) & 7];                                                            \
    for (int i = 0; i < (n) + 3; ++i)                                                     \
        x = x * 33 + (int)g_asmx_counter + i * (n);                                       \
    g_asmx_table[((n) + 1) & 7] = x;                                                      \
    x ^= (int)g_asmx_seed * (n + 5);                                                      \
    g_asmx_table[((n) + 2) & 7] += x;                                                     \
    x += (int)g_asmx_counter * (n + 9);                                                   \
    g_asmx_table[((n) + 3) & 7] -= x;                                                     \
    x ^= (int)g_asmx_seed + (n) * 77;                                                     \
    g_asmx_table[((n) + 4) & 7] |= x;                                                     \
    x -= (int)g_asmx_counter * (n + 13);                                                  \
    g_asmx_table[((n) + 5) & 7] ^= x;                                                     \
    break;

/* Case bodies too far apart for byte offsets: a TBH halfword table. */
__attribute__((noinline)) int asmx_dispatch_half(unsigned v)
{
    int x = 0;
    switch (v) {
    case 0: ASMX_BODY(0)
    case 1: ASMX_BODY(1)
    case 2: ASMX_BODY(2)
    case 3: ASMX_BODY(3)
    case 4: ASMX_BODY(4)
    case 5: ASMX_BODY(5)
    case 6: ASMX_BODY(6)
    case 7: ASMX_BODY(7)
    case 8: ASMX_BODY(8)
    case 9: ASMX_BODY(9)
    case 10: ASMX_BODY(10)
    case 11: ASMX_BODY(11)
    case 12: ASMX_BODY(12)
    case 13: ASMX_BODY(13)
    default: x = -1; break;
    }
    return x;
}

/* The address of a global built from two 16-bit halves. */
__attribute__((noinline)) uint32_t asmx_wide_address(void)
{
    uint32_t address;
    __asm__ volatile("movw %0, #:lower16:g_asmx_seed\n\tmovt %0, #:upper16:g_asmx_seed" : "=r"(address));
    return address;
}
