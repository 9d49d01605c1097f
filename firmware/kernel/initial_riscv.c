/* The first saved context of an RV32 task: s0-s11 zero and the entry as
 * return address, at the top of its stack (kept 16-byte aligned). */
#include "kernel/kernel.h"

/* Which switch saved the contexts: 0 Cortex-M, 1 RV32. */
volatile const uint32_t qk_arch = 1;

uint32_t qk_initial_sp(uint32_t *stack, uint32_t words, void (*entry)(void))
{
    uint32_t *top = stack + (words & ~3u);
    top -= 16;
    for (int i = 0; i < 16; ++i)
        top[i] = 0;
    top[0] = (uint32_t)entry;
    return (uint32_t)top;
}
