/* The code profile's test program: calls with known counts. main() runs
 * prof_loop(1000), which calls prof_leaf once per pass; prof_twice runs
 * twice; prof_never is never called. Then it stops at prof_done, a break
 * instruction. */
#include <stdint.h>

#define KEEP __attribute__((noipa, noinline))

volatile uint32_t g_prof_sum;

KEEP void prof_done(void)
{
#if defined(__arm__)
    __asm__ volatile("bkpt #1");
#else
    __asm__ volatile("ebreak");
#endif
    for (;;) {
    }
}

KEEP uint32_t prof_leaf(uint32_t x)
{
    return x * 3u + 1u;
}

KEEP uint32_t prof_never(uint32_t x)
{
    return x ^ 0x55u;
}

KEEP void prof_twice(void)
{
    g_prof_sum += 7u;
}

KEEP void prof_loop(uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        g_prof_sum += prof_leaf(i);
}

int main(void)
{
    prof_loop(1000u);
    prof_twice();
    prof_twice();
    if (g_prof_sum == 0u)
        g_prof_sum = prof_never(g_prof_sum);
    prof_done();
    return 0;
}
