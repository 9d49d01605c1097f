/* Exceptions on the Cortex-M: supervisor calls from a function, whose
 * handler calls a helper, a call that returns into another function
 * (exc_detour, in arm/exc_detour.S) and a call through a veneer that loads
 * the PC from a literal (exc_veneer, same file), three times each, ending at
 * the break instruction of exc_done. */
#include <stdint.h>

#define KEEP __attribute__((noinline, used))

volatile uint32_t g_exc_svc_count;
volatile uint32_t g_exc_helper_count;
volatile uint32_t g_exc_after;
volatile uint32_t g_exc_landed;
volatile uint32_t g_exc_far;

void exc_detour(void);
void exc_veneer(void);

KEEP void exc_helper(void)
{
    g_exc_helper_count++;
}

void SVC_Handler(void)
{
    g_exc_svc_count++;
    exc_helper();
}

KEEP void exc_raise(void)
{
    __asm volatile("svc #1");
    g_exc_after++;
}

KEEP void exc_done(void)
{
    __asm volatile("bkpt #0");
}

int main(void)
{
    for (int i = 0; i < 3; ++i) {
        exc_raise();
        exc_detour();
        exc_veneer();
    }
    exc_done();
    return 0;
}
