/* A long, deterministic run: loops, calls, recursion, a jump table, bit
 * twiddling with short conditional sequences, and memory traffic through
 * tables in RAM. main() runs g_long_passes passes (a word in flash that a
 * loader may patch before the download) and then stops at long_done, a
 * break instruction; the RAM and registers it leaves are the same on any
 * correct emulator of the core. */
#include <stdint.h>

#define KEEP __attribute__((noipa))

const uint32_t g_long_passes = 400;

uint32_t g_long_table[256];
uint8_t g_long_bytes[1024];
uint8_t g_long_copy[1024];
uint32_t g_long_sorted[64];
uint32_t g_long_crc;
uint32_t g_long_fib;
uint32_t g_long_mix;
uint32_t g_long_select[8];
uint32_t g_long_pass;
volatile uint32_t g_long_watch;

KEEP void long_done(void)
{
#if defined(__arm__)
    __asm__ volatile("bkpt #1");
#else
    __asm__ volatile("ebreak");
#endif
    for (;;) {
    }
}

KEEP uint32_t long_random(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

KEEP void long_fill(uint32_t seed)
{
    uint32_t s = seed;
    for (unsigned i = 0; i < 256; ++i)
        g_long_table[i] = long_random(&s);
    for (unsigned i = 0; i < 1024; i += 4) {
        const uint32_t v = long_random(&s);
        g_long_bytes[i] = (uint8_t)v;
        g_long_bytes[i + 1] = (uint8_t)(v >> 8);
        g_long_bytes[i + 2] = (uint8_t)(v >> 16);
        g_long_bytes[i + 3] = (uint8_t)(v >> 24);
    }
}

/* Bit by bit: a conditional exclusive-or in every step. */
KEEP uint32_t long_crc(const uint8_t* data, unsigned count, uint32_t crc)
{
    for (unsigned i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

KEEP void long_copy(uint8_t* to, const uint8_t* from, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        to[i] = (uint8_t)(from[i] + (uint8_t)i);
}

KEEP uint32_t long_fib(uint32_t n)
{
    return n < 2u ? n : long_fib(n - 1u) + long_fib(n - 2u);
}

KEEP void long_sort(uint32_t* v, unsigned count)
{
    for (unsigned i = 1; i < count; ++i) {
        const uint32_t x = v[i];
        unsigned j = i;
        while (j > 0 && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

KEEP uint32_t long_clamp(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return (uint32_t)v;
}

KEEP uint32_t long_dispatch(uint32_t selector, uint32_t v)
{
    switch (selector & 7u) {
    case 0: return v + 1u;
    case 1: return v ^ 0x5A5A5A5Au;
    case 2: return v << 3;
    case 3: return v >> 2;
    case 4: return v * 9u;
    case 5: return ~v;
    case 6: return v - 77u;
    default: return v | 0x80000000u;
    }
}

int main(void)
{
    uint32_t state = 12345u;
    /* Read through a volatile access: the compiler must not fold it. */
    const uint32_t passes = *(const volatile uint32_t*)&g_long_passes;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        g_long_pass = pass;
        long_fill(pass * 2654435761u);
        g_long_crc = long_crc(g_long_bytes, 256, g_long_crc);
        long_copy(g_long_copy, g_long_bytes, sizeof g_long_copy);
        g_long_fib += long_fib(12u + (pass & 3u));
        for (unsigned i = 0; i < 64; ++i)
            g_long_sorted[i] = g_long_table[(i * 7u + pass) & 255u];
        long_sort(g_long_sorted, 64);
        uint32_t mix = g_long_mix;
        for (unsigned i = 0; i < 256; ++i) {
            mix = long_dispatch(long_random(&state), mix) + g_long_table[i];
            g_long_select[i & 7u] += long_clamp((int32_t)(mix >> 16) - 30000, -1000, 1000);
        }
        g_long_mix = mix;
        g_long_watch = mix ^ pass;
    }
    long_done();
    return 0;
}
