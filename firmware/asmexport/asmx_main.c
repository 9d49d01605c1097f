/* The assembler-source export program: initialised data, a function-pointer
 * table called in a loop, and calls into both units. */
#include "asmx.h"

volatile uint32_t g_asmx_counter;
uint32_t g_asmx_seed = 0x5EED1234u;
int32_t g_asmx_table[8] = {1, -2, 3, -4, 5, -6, 7, -8};
const char g_asmx_name[] = "asm export";
static uint16_t s_asmx_halves[3] = {0x1111, 0x2222, 0x3333};

int main(void)
{
    int acc = 0;
    for (;;) {
        g_asmx_counter++;
        for (unsigned i = 0; i < 4; ++i)
            acc += g_asmx_ops[i](acc + (int)i);
        acc += asmx_a_step(acc) + asmx_b_step(acc);
        acc += asmx_dispatch_byte(g_asmx_counter % 11);
        acc += asmx_dispatch_half(g_asmx_counter % 15);
        acc += (int)asmx_pool_constants(g_asmx_counter);
        acc += (int)(asmx_wide_address() & 0xFF) + g_asmx_name[(unsigned)acc % 10];
        s_asmx_halves[g_asmx_counter % 3] += (uint16_t)acc;
    }
}
