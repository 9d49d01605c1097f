/* Prints through semihosting while SysTick counts milliseconds: a program
 * whose run the debugger interrupts for every print, for the sampling,
 * timeline and execution counter tests. SysTick fires every millisecond of
 * the simulated Cortex-M3's 25 MHz clock and counts g_sp_ticks; every
 * SP_TICKS_PER_PRINT ticks sp_print() writes one line through the
 * semihosting call in sp_semihost() (SYS_WRITE0) and main counts it in g_sp_prints. After
 * SP_PRINTS lines main calls sp_done(), where the tests stop the run. */

#define SP_PRINTS 40u
#define SP_TICKS_PER_PRINT 5u
#define SP_CORE_CLOCK 25000000u

#define SYST_CSR (*(volatile unsigned int*)0xE000E010u)
#define SYST_RVR (*(volatile unsigned int*)0xE000E014u)
#define SYST_CVR (*(volatile unsigned int*)0xE000E018u)

volatile unsigned int g_sp_ticks;
volatile unsigned int g_sp_prints;

void SysTick_Handler(void)
{
    g_sp_ticks = g_sp_ticks + 1u;
}

/* The one function that holds the semihosting call: the trap is its first
 * instruction, the operation and its argument come in r0 and r1. */
__attribute__((naked, noinline)) unsigned int sp_semihost(unsigned int op, const void* arg)
{
    (void)op;
    (void)arg;
    __asm__ volatile("bkpt 0xAB\n\tbx lr");
}

__attribute__((noinline)) void sp_print(const char* text)
{
    sp_semihost(0x04u, text); /* SYS_WRITE0 */
}

__attribute__((noinline)) void sp_done(void)
{
    for (;;)
        __asm__ volatile("nop");
}

int main(void)
{
    g_sp_ticks = 0u;
    g_sp_prints = 0u;
    SYST_RVR = SP_CORE_CLOCK / 1000u - 1u;
    SYST_CVR = 0u;
    SYST_CSR = 7u; /* core clock, interrupt, enabled */
    for (unsigned int i = 1u; i <= SP_PRINTS; ++i) {
        while (g_sp_ticks < i * SP_TICKS_PER_PRINT)
            __asm__ volatile("wfi");
        sp_print("tick\n");
        g_sp_prints = g_sp_prints + 1u;
    }
    sp_done();
    return 0;
}
