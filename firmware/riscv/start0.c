/* RV32 start-up of a part whose flash holds code from address 0: no jump
 * or table before it, the reset entry _start is the first function, a C
 * function of its own at 0 as C libraries' start-up code is. It sets the
 * global and stack pointers and calls start0_init, which copies and clears
 * RAM, calls start0_bare and main. Built with --gc-sections: start0_unused is dropped,
 * and its debug information is left pointing at 0 too. With START0_ASM the
 * start-up at 0 is start0_asm.S's instead. */
#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[];
int main(void);
uint32_t start0_bare(uint32_t v);

/* A routine with a label only: no function symbol, no size, no debug
 * information, as C libraries' assembler helpers are (picolibc's
 * sys_semihost). */
__asm__(".text\n"
        ".globl start0_bare\n"
        "start0_bare:\n"
        "\taddi a0, a0, 1\n"
        "\tret\n");

volatile uint32_t g_start0_bare;

#ifdef START0_ASM
/* start0_asm.S's routine without a size. */
uint32_t asm_tail(uint32_t v);
volatile uint32_t g_start0_tail;
#endif

__attribute__((noinline)) void start0_init(void)
{
    const uint32_t* from = _sidata;
    for (uint32_t* to = _sdata; to < _edata; ++to)
        *to = *from++;
    for (uint32_t* to = _sbss; to < _ebss; ++to)
        *to = 0u;
    g_start0_bare = start0_bare(41u);
#ifdef START0_ASM
    g_start0_tail = asm_tail(g_start0_bare);
#endif
    main();
    for (;;) {
    }
}

#ifndef START0_ASM
/* In the section the linker script puts first in flash. */
__attribute__((naked, section(".text.init"))) void _start(void)
{
    __asm__ volatile(".option push\n\t"
                     ".option norelax\n\t"
                     "la gp, __global_pointer$\n\t"
                     ".option pop\n\t"
                     "la sp, _stack_top\n\t"
                     "call start0_init\n\t");
}
#endif

volatile uint32_t g_start0_unused;

void start0_unused(void)
{
    g_start0_unused = g_start0_unused * 5u + 1u;
}
