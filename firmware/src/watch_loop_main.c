/* Data events in register-heavy code, for comparing the simulated target's
 * halts with gdb's watchpoints on QEMU:
 *   watch_loop_mix: rounds of register arithmetic with a store in the middle
 *     of the loop's one basic block (g_watch_loop_word), so that a halt after
 *     the store lands inside a long translated block with ALU work on both
 *     sides of the access;
 *   watch_loop_unaligned: one word store at an odd address, over the bytes
 *     1-4 of g_watch_loop_bytes (so it overlaps the word at offset 4).
 * main() then stops at watch_loop_done, a break instruction. */
#include <stdint.h>

#define KEEP __attribute__((noipa))

volatile uint32_t g_watch_loop_word;
__attribute__((aligned(8))) uint8_t g_watch_loop_bytes[8];
uint32_t g_watch_loop_sum;

KEEP void watch_loop_done(void)
{
    __asm__ volatile("bkpt #1");
    for (;;) {
    }
}

KEEP uint32_t watch_loop_mix(uint32_t a, unsigned rounds)
{
    uint32_t b = a ^ 0x9E3779B9u;
    uint32_t c = a * 3u + 1u;
    uint32_t d = ~a;
    for (unsigned n = 0; n < rounds; ++n) {
        a += b; d ^= a; d = (d << 16) | (d >> 16);
        c += d; b ^= c; b = (b << 12) | (b >> 20);
        g_watch_loop_word = a ^ c;
        a += b; d ^= a; d = (d << 8) | (d >> 24);
        c += d; b ^= c; b = (b << 7) | (b >> 25);
    }
    return a ^ b ^ c ^ d;
}

KEEP void watch_loop_unaligned(uint32_t value)
{
    __asm__ volatile("str %0, [%1]" : : "r"(value), "r"(&g_watch_loop_bytes[1]) : "memory");
}

int main(void)
{
    uint32_t sum = 0;
    for (unsigned pass = 0; pass < 3; ++pass)
        sum += watch_loop_mix(sum + pass, 40u);
    g_watch_loop_sum = sum;
    watch_loop_unaligned(0xA1B2C3D4u);
    watch_loop_done();
    return 0;
}
