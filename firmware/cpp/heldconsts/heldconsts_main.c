/* Values the optimised builds hold as constants and in parts of a
 * register: locals that are a constant over part of their function (each
 * of the constant operations the compiler picks by the value's size and
 * sign), a structure with one member constant and the other in a
 * register, a local dropped whole, a union kept in one register whose
 * members are edited, bit-fields of a word in memory and an enumeration. */
#include <stdint.h>

volatile int32_t g_hc_sink;

__attribute__((noipa)) void hc_touch(int32_t v)
{
    g_hc_sink = v;
}

__attribute__((noipa)) int32_t hc_next(int32_t v)
{
    return v * 3 + g_hc_sink;
}

__attribute__((noipa)) void hc_use8(uint32_t a, int32_t b, uint32_t c, int32_t d, uint32_t e, int32_t f,
                                    uint32_t g, int32_t h)
{
    g_hc_sink = (int32_t)(a + (uint32_t)b + c + (uint32_t)d + e + (uint32_t)f + g + (uint32_t)h);
}

/* Each local is a constant until hc_use8 returns, then what hc_next makes
 * of it: its location list starts with the constant alone. */
__attribute__((noipa)) int32_t hc_constants(int32_t seed)
{
    uint8_t c1u = 100;
    int8_t c1s = -1;
    uint16_t c2u = 500;
    int16_t c2s = -300;
    uint32_t c4u = 2147483647u;
    int32_t c4s = -2147483647;
    uint32_t cu = 100000u;
    int32_t cs = -100000;
    hc_use8(c1u, c1s, c2u, c2s, c4u, c4s, cu, cs);
    c1u = (uint8_t)hc_next(c1u + seed);
    c1s = (int8_t)hc_next(c1s);
    c2u = (uint16_t)hc_next(c2u);
    c2s = (int16_t)hc_next(c2s);
    c4u = (uint32_t)hc_next((int32_t)c4u);
    c4s = hc_next(c4s);
    cu = (uint32_t)hc_next((int32_t)cu);
    cs = hc_next(cs);
    hc_use8(c1u, c1s, c2u, c2s, c4u, c4s, cu, cs);
    return seed;
}

/* A character and an unsigned short the compiler writes as negative
 * constants, a negative int in one byte, and 64-bit numbers, held as
 * constants. */
__attribute__((noipa)) int32_t hc_narrow_wide(int32_t seed)
{
    unsigned char uc = 200;
    uint16_t half = 40000;
    int32_t neg = -5;
    int64_t big = -5000000000LL;
    uint64_t ubig = 0x123456789ULL;
    hc_touch(uc + half + neg + (int32_t)big + (int32_t)ubig);
    uc = (unsigned char)hc_next(uc + seed);
    half = (uint16_t)hc_next(half);
    neg = hc_next(neg);
    big = hc_next((int32_t)big) * 7LL;
    ubig = (uint64_t)hc_next((int32_t)ubig) << 3;
    hc_touch(uc + half + neg + (int32_t)(big >> 32) + (int32_t)(ubig >> 32));
    return seed;
}

int32_t g_hc_table[8] = {3, 1, 4, 1, 5, 9, 2, 6};

/* One member is a constant, the other lives in a register; "gone" is
 * dropped whole. */
struct HcPair {
    int32_t live;
    int32_t fixed;
};

__attribute__((noipa)) int32_t hc_pair(int32_t seed)
{
    struct HcPair p;
    int32_t gone = g_hc_table[seed & 7] * seed;
    p.live = hc_next(seed);
    p.fixed = 500;
    hc_touch(p.live + p.fixed);
    p.live = hc_next(p.live);
    hc_touch(p.live);
    (void)gone;
    return p.live;
}

/* A union of one word, returned in r0 and kept in a register across a
 * call. */
union HcWord {
    uint32_t u;
    int16_t h[2];
    uint8_t b[4];
};

__attribute__((noipa)) union HcWord hc_make_word(uint32_t seed)
{
    union HcWord w;
    w.u = 0x600000C0u + seed;
    return w;
}

__attribute__((noipa)) int32_t hc_use_word(uint32_t seed)
{
    union HcWord o = hc_make_word(seed);
    hc_touch(o.h[1]);
    hc_touch(o.b[0]);
    return (int32_t)o.u;
}

/* Bit-fields of one word, and an enumeration, in memory. */
struct HcFlags {
    uint32_t mode : 3;
    uint32_t level : 8;
    int32_t delta : 5;
    uint32_t on : 1;
    uint32_t rest : 15;
};

enum HcMode { MODE_IDLE, MODE_RUN, MODE_STOP = 7, MODE_FAULT = -2 };

struct HcFlags g_hc_flags = {5, 200, -3, 1, 0x5A5A};
enum HcMode g_hc_mode = MODE_RUN;

__attribute__((noipa)) int32_t hc_flags(int32_t seed)
{
    g_hc_flags.level = (uint32_t)(g_hc_flags.level + (uint32_t)seed);
    return g_hc_flags.mode + g_hc_flags.delta + (int32_t)g_hc_mode;
}

/* Before main, whose prologue may already save FPU registers. */
__attribute__((constructor)) static void hc_enable_fpu(void)
{
#if defined(__ARM_FP)
    /* CPACR: full access to CP10 and CP11. */
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
}

int main(void)
{
    int32_t count = 1;
    for (;;) {
        g_hc_sink = hc_constants(count) + hc_narrow_wide(count) + hc_pair(count)
                    + hc_use_word((uint32_t)count) + hc_flags(count);
        ++count;
    }
}
