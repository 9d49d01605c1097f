/* First unit: its own static foo, a dense switch small enough for a byte
 * table, literal-pool constants and the function-pointer table. */
#include "asmx.h"

__attribute__((noinline)) static int foo(int v)
{
    return v * 7 + (int)g_asmx_counter;
}

int asmx_a_step(int v)
{
    return foo(v) + 1;
}

/* Dense cases that stay close together: a TBB byte table. */
__attribute__((noinline)) int asmx_dispatch_byte(unsigned v)
{
    switch (v) {
    case 0: return g_asmx_table[0] + 3;
    case 1: return g_asmx_table[1] ^ 5;
    case 2: return g_asmx_table[2] - 11;
    case 3: return (int)g_asmx_counter + 17;
    case 4: return g_asmx_table[4] * 3;
    case 5: return g_asmx_table[5] + 23;
    case 6: return g_asmx_table[6] - 29;
    case 7: return g_asmx_table[7] ^ 31;
    case 8: return foo((int)v);
    case 9: return 41;
    default: return -1;
    }
}

/* Constants the compiler keeps in a literal pool. */
__attribute__((noinline)) uint32_t asmx_pool_constants(uint32_t v)
{
    if (v & 1)
        return v ^ 0x12345678u;
    return (v + 0x9ABCDEF1u) ^ (uint32_t)&g_asmx_table[3];
}

static int op_inc(int v) { return v + 1; }
static int op_dbl(int v) { return v * 2; }
static int op_neg(int v) { return -v; }
static int op_sq(int v) { return v * v; }

const asmx_op g_asmx_ops[4] = {op_inc, op_dbl, op_neg, op_sq};
