/* The first saved context of a Cortex-M task: r4-r11 zero and the entry as
 * return address, so that the task starts with the stack's top (8-byte
 * aligned) as its stack pointer. */
#include "kernel/kernel.h"

/* Which switch saved the contexts: 0 Cortex-M, 1 RV32. */
volatile const uint32_t qk_arch = 0;

uint32_t qk_initial_sp(uint32_t *stack, uint32_t words, void (*entry)(void))
{
    uint32_t *top = stack + (words & ~1u);
    top -= 9;
    for (int i = 0; i < 8; ++i)
        top[i] = 0;
    top[8] = (uint32_t)entry;
    return (uint32_t)top;
}
