/* Caller frames of the optimised builds, to compare with gdb frame by
 * frame: a call made from code inlined two deep (cf_caller holds cf_outer,
 * which holds cf_inner, which calls cf_leaf), a 64-bit local whose halves
 * sit in a saved and in an argument register at a call (cf_pair, and its
 * expansion of cf_pair_mix), and on
 * the hard-float builds floats kept in s16 across calls by callers that
 * each save d8 (cf_fouter -> cf_fmid -> cf_fleaf). */
#include <stdint.h>

volatile int32_t g_cf_sink;
volatile float g_cf_fsink;
int32_t g_cf_table[4] = {3, 5, 7, 11};

__attribute__((noipa)) int32_t cf_leaf(int32_t x)
{
    g_cf_sink = x;
    return x * 3 + 1;
}

static inline __attribute__((always_inline)) int32_t cf_inner(int32_t v)
{
    int32_t t = v * 5;
    t += cf_leaf(t);
    return t - 2;
}

static inline __attribute__((always_inline)) int32_t cf_outer(int32_t v)
{
    int32_t s = v + g_cf_table[v & 3];
    s = cf_inner(s) ^ 0x55;
    return s;
}

__attribute__((noipa)) int32_t cf_caller(int32_t a)
{
    int32_t r = a * 2 + g_cf_table[1];
    g_cf_sink = r;
    r += cf_outer(a);
    g_cf_sink = r;
    return r;
}

__attribute__((noipa)) int32_t cf_half(int32_t hi)
{
    g_cf_sink = hi;
    return hi + 1;
}

/* m's high word is passed in r0, its low word stays in a saved register:
 * in the function itself and in an expansion of the same code. */
__attribute__((noipa)) int32_t cf_half_mix(int32_t hi)
{
    g_cf_sink = hi;
    return hi - 1;
}

static inline __attribute__((always_inline)) int32_t cf_pair_mix(int64_t w, int32_t k)
{
    int64_t m = w * k;
    int32_t r = cf_half_mix((int32_t)(m >> 32));
    return r + (int32_t)m;
}

__attribute__((noipa)) int32_t cf_pair(int64_t w, int32_t k)
{
    int64_t m = w * k;
    int32_t r = cf_half((int32_t)(m >> 32));
    return r + (int32_t)m + cf_pair_mix(w + r, k + 1);
}

__attribute__((noipa)) float cf_fleaf(float x)
{
    g_cf_fsink = x;
    return x * 0.5f;
}

__attribute__((noipa)) float cf_fmid(float x)
{
    float a = x * 2.0f + g_cf_fsink;
    float b = cf_fleaf(a);
    return a * b;
}

__attribute__((noipa)) float cf_fouter(float x)
{
    float keep = x * 3.0f - 1.0f;
    float c = cf_fmid(x + 1.0f);
    return keep + c;
}

__attribute__((constructor)) static void cf_enable_fpu(void)
{
#if defined(__ARM_FP)
    /* CPACR: full access to CP10 and CP11. */
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
}

int main(void)
{
    int32_t n = 1;
    for (;;) {
        g_cf_sink = cf_caller(n) + cf_pair(0x1122334455667788LL + n, n + 2);
        g_cf_fsink = cf_fouter((float)n);
        ++n;
    }
}
