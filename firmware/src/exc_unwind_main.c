/* SysTick taken at known places, for unwinding through an exception entry:
 * pended by software (so the interrupted instruction is the same on every
 * run and every target) from a recursion on the main stack, then from the
 * same recursion on the process stack. SysTick_Handler calls exc_unwind_msp
 * or exc_unwind_psp by the phase, a place to halt one call below the
 * handler. exc_unwind_pend is a leaf whose frame (r7 alone) leaves SP four
 * bytes off a multiple of eight, so the processor stacks the alignment
 * word (xPSR bit 9) below its frame. Built with EXC_UNWIND_FPU the
 * recursion's innermost call multiplies a float just before the pend, so
 * the processor stacks extended frames (EXC_RETURN bit 4 clear). Ends at
 * the break instruction of exc_unwind_done. */
#include <stdint.h>

#define KEEP __attribute__((noinline, used))
#define REG(a) (*(volatile uint32_t *)(a))
#define ICSR REG(0xE000ED04u)
#define CPACR REG(0xE000ED88u)

#define PENDSTSET (1u << 26)
#define EXC_UNWIND_STACK_WORDS 128

volatile uint32_t g_exc_unwind_phase;
volatile uint32_t g_exc_unwind_ticks;
/* The EXC_RETURN value each phase's tick saw in LR. */
volatile uint32_t g_exc_unwind_lr[3];
#ifdef EXC_UNWIND_FPU
volatile float g_exc_unwind_float = 1.5f;
#endif

static uint32_t s_exc_unwind_psp[EXC_UNWIND_STACK_WORDS] __attribute__((aligned(8)));

KEEP void exc_unwind_msp(void)
{
    g_exc_unwind_ticks++;
}

KEEP void exc_unwind_psp(void)
{
    g_exc_unwind_ticks++;
}

void SysTick_Handler(void)
{
    g_exc_unwind_lr[g_exc_unwind_phase % 3u] = (uint32_t)__builtin_return_address(0);
    if (g_exc_unwind_phase == 2u)
        exc_unwind_psp();
    else
        exc_unwind_msp();
}

KEEP void exc_unwind_pend(void)
{
    ICSR = PENDSTSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
}

KEEP uint32_t exc_unwind_depth(uint32_t n)
{
    if (n == 0u) {
#ifdef EXC_UNWIND_FPU
        g_exc_unwind_float = g_exc_unwind_float * 2.0f;
#endif
        exc_unwind_pend();
        return g_exc_unwind_ticks;
    }
    return exc_unwind_depth(n - 1u) + 1u;
}

KEEP void exc_unwind_on_psp(void)
{
    g_exc_unwind_phase = 2u;
    exc_unwind_depth(1u);
}

KEEP void exc_unwind_done(void)
{
    __asm volatile("bkpt #0");
}

int main(void)
{
#ifdef EXC_UNWIND_FPU
    CPACR |= 0xFu << 20;
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
    g_exc_unwind_phase = 1u;
    exc_unwind_depth(2u);

    /* Thread code goes on on the process stack; main's frame pointer (r7)
     * keeps pointing into the main stack. */
    uint32_t *top = &s_exc_unwind_psp[EXC_UNWIND_STACK_WORDS];
    __asm volatile("msr psp, %0\n\tmovs r0, #2\n\tmsr control, r0\n\tisb" : : "r"(top) : "r0", "memory");
    exc_unwind_on_psp();
    exc_unwind_done();
    for (;;) {
    }
    return 0;
}
