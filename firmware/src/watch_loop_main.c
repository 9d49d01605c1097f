/* Data events in register-heavy code, for comparing the simulated target's
 * halts with gdb's watchpoints on QEMU:
 *   watch_loop_mix: rounds of register arithmetic with a store in the middle
 *     of the loop's one basic block (g_watch_loop_word), so that a halt after
 *     the store lands inside a long translated block with ALU work on both
 *     sides of the access;
 *   watch_loop_unaligned: one word store at an odd address, over the bytes
 *     1-4 of g_watch_loop_bytes (so it overlaps the word at offset 4);
 *   watch_loop_walk: a loop of two blocks, each with one access that is not
 *     its first instruction: a load with post-index writeback from
 *     g_watch_loop_src and a store with post-index to g_watch_loop_dst;
 *   watch_loop_pair: a load of two words into its base register and the
 *     next (its second access finds the base already loaded);
 *   watch_loop_many: a load of two registers with writeback of its base;
 *   watch_loop_table: a loop whose one block holds three accesses of
 *     shapes of their own: a byte load with writeback from g_watch_loop_text,
 *     a word load from g_watch_loop_table it indexes, and a half-word store
 *     with post-index to g_watch_loop_half;
 *   watch_loop_lookup: a loop whose one block holds two byte loads (from
 *     g_watch_loop_keys with writeback, then from g_watch_loop_sbox at the
 *     index it gives) and two half-word stores to g_watch_loop_pairs, so
 *     that no access has a shape of its own.
 * main() then stops at watch_loop_done, a break instruction. */
#include <stdint.h>

#define KEEP __attribute__((noipa))

volatile uint32_t g_watch_loop_word;
__attribute__((aligned(8))) uint8_t g_watch_loop_bytes[8];
uint32_t g_watch_loop_sum;
uint32_t g_watch_loop_src[8] = {0x11u, 0x2200u, 0x330000u, 0x44000000u, 0x55u, 0x6600u, 0x770000u, 0x88000000u};
uint32_t g_watch_loop_dst[6];
uint8_t g_watch_loop_text[6] = {3u, 14u, 1u, 5u, 9u, 2u};
uint32_t g_watch_loop_table[16] = {0x101u, 0x202u, 0x303u, 0x404u, 0x505u, 0x606u, 0x707u, 0x808u,
                                   0x909u, 0xA0Au, 0xB0Bu, 0xC0Cu, 0xD0Du, 0xE0Eu, 0xF0Fu, 0x1010u};
uint16_t g_watch_loop_half[6];
uint8_t g_watch_loop_keys[6] = {7u, 2u, 12u, 4u, 9u, 6u};
uint8_t g_watch_loop_sbox[16] = {5u, 9u, 2u, 14u, 7u, 1u, 12u, 3u, 8u, 15u, 4u, 11u, 6u, 10u, 13u, 1u};
uint16_t g_watch_loop_pairs[12];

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

__attribute__((naked, noinline)) void watch_loop_walk(const uint32_t* src, uint32_t* dst, unsigned count)
{
    __asm__ volatile(
        "    movs r3, #7\n"
        "    b 1f\n"
        /* Room on both sides: no code that needs the per-instruction hook
         * lies close enough for its range to take these blocks in. */
        "    .balign 4\n"
        "    .space 256\n"
        "1:  adds r3, r3, #1\n"
        "    eors r3, r3, r2\n"
        "    ldr r12, [r0], #4\n"
        "    add r3, r3, r12\n"
        "    b 2f\n"
        "2:  ror r3, r3, #3\n"
        "    adds r3, r3, r2\n"
        "    str r3, [r1], #4\n"
        "    subs r2, r2, #1\n"
        "    bne 1b\n"
        "    bx lr\n"
        "    .space 256\n");
}

__attribute__((naked, noinline)) uint32_t watch_loop_pair(const uint32_t* words)
{
    __asm__ volatile(
        "    b 1f\n"
        "    .balign 4\n"
        "    .space 256\n"
        "1:  movs r3, #5\n"
        "    adds r3, r3, r0\n"
        "    ldrd r0, r1, [r0]\n"
        "    .global watch_loop_pair_loaded\n"
        "watch_loop_pair_loaded:\n"
        "    eors r0, r0, r1\n"
        "    adds r0, r0, r3\n"
        "    bx lr\n"
        "    .space 256\n");
}

__attribute__((naked, noinline)) uint32_t watch_loop_many(const uint32_t* words)
{
    __asm__ volatile(
        "    b 1f\n"
        "    .balign 4\n"
        "    .space 256\n"
        "1:  movs r3, #9\n"
        "    adds r3, r3, r0\n"
        "    ldm r0!, {r1, r2}\n"
        "    adds r0, r1, r2\n"
        "    adds r0, r0, r3\n"
        "    bx lr\n"
        "    .space 256\n");
}

/* The loops over a table (r0: the bytes read, r3: how many) keep their one
 * block 256 bytes away from other code, and the running sum in r4, which
 * they return. */
#define TABLE_LOOP_ENTRY                                                                                               \
    "    push {r4, lr}\n"                                                                                              \
    "    movs r4, #0\n"                                                                                                \
    "    subs r0, r0, #1\n"                                                                                            \
    "    b 1f\n"                                                                                                       \
    "    .balign 4\n"                                                                                                  \
    "    .space 256\n"                                                                                                 \
    "1:  adds r4, r4, #1\n"
#define TABLE_LOOP_EXIT                                                                                                \
    "    subs r3, r3, #1\n"                                                                                            \
    "    bne 1b\n"                                                                                                     \
    "    mov r0, r4\n"                                                                                                 \
    "    pop {r4, pc}\n"                                                                                               \
    "    .space 256\n"

__attribute__((naked, noinline)) uint32_t watch_loop_table(const uint8_t* text, const uint32_t* table,
                                                           uint16_t* out, unsigned count)
{
    __asm__ volatile(
        TABLE_LOOP_ENTRY
        "    ldrb r12, [r0, #1]!\n"
        "    eor r12, r12, r4\n"
        "    and r12, r12, #15\n"
        "    ldr r12, [r1, r12, lsl #2]\n"
        "    add r4, r4, r12\n"
        "    strh r4, [r2], #2\n"
        TABLE_LOOP_EXIT);
}

/* Pass n reads keys[n-1] and sbox[(key + count) & 15] (count: the running
 * sum plus n), then stores the sum at pairs[2n-2] and the sbox byte at
 * pairs[2n-1]: sbox[0] is first read in the fourth pass, sbox[11] in the
 * fifth. */
__attribute__((naked, noinline)) uint32_t watch_loop_lookup(const uint8_t* keys, const uint8_t* sbox,
                                                            uint16_t* out, unsigned count)
{
    __asm__ volatile(
        TABLE_LOOP_ENTRY
        "    ldrb r12, [r0, #1]!\n"
        "    add r12, r12, r4\n"
        "    and r12, r12, #15\n"
        "    ldrb r12, [r1, r12]\n"
        "    add r4, r4, r12\n"
        "    strh r4, [r2], #4\n"
        "    strh r12, [r2, #-2]\n"
        TABLE_LOOP_EXIT);
}

int main(void)
{
    uint32_t sum = 0;
    for (unsigned pass = 0; pass < 3; ++pass)
        sum += watch_loop_mix(sum + pass, 40u);
    g_watch_loop_sum = sum;
    watch_loop_unaligned(0xA1B2C3D4u);
    watch_loop_walk(g_watch_loop_src, g_watch_loop_dst, 4u);
    g_watch_loop_sum += watch_loop_pair(&g_watch_loop_src[4]);
    g_watch_loop_sum += watch_loop_many(&g_watch_loop_src[6]);
    g_watch_loop_sum += watch_loop_table(g_watch_loop_text, g_watch_loop_table, g_watch_loop_half, 6u);
    g_watch_loop_sum += watch_loop_lookup(g_watch_loop_keys, g_watch_loop_sbox, g_watch_loop_pairs, 6u);
    watch_loop_done();
    return 0;
}
