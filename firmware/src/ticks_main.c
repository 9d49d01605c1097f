/* SysTick interrupts a loop of calls: every TICKS_PERIOD core cycles the
 * handler counts g_ticks, while main calls ticks_work over and over. After
 * TICKS_COUNT interrupts the tick is stopped and main calls ticks_done, a
 * break instruction. Built with the vector table's output section named
 * .isr_vector, .vec, and .intvecs beside a RAM copy .ram_vectors, for the
 * timeline: each interrupt is a handler over what it interrupted, whatever
 * the table's section is called. */
#define TICKS_COUNT 40u
#define TICKS_PERIOD 1500u

#define SYST_CSR (*(volatile unsigned int*)0xE000E010u)
#define SYST_RVR (*(volatile unsigned int*)0xE000E014u)
#define SYST_CVR (*(volatile unsigned int*)0xE000E018u)

volatile unsigned int g_ticks;
volatile unsigned int g_ticks_work;

void SysTick_Handler(void)
{
    g_ticks = g_ticks + 1u;
}

__attribute__((noinline)) void ticks_work(unsigned int v)
{
    g_ticks_work = g_ticks_work + v * 3u;
}

__attribute__((noinline)) void ticks_done(void)
{
    __asm__ volatile("bkpt #1");
    for (;;) {
    }
}

int main(void)
{
    SYST_RVR = TICKS_PERIOD - 1u;
    SYST_CVR = 0u;
    SYST_CSR = 7u; /* core clock, interrupt, enabled */
    for (unsigned int i = 0u; g_ticks < TICKS_COUNT; ++i)
        ticks_work(i);
    SYST_CSR = 0u;
    ticks_done();
    return 0;
}
