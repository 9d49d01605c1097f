/* Locals a user edits in the locals and watch windows: a scalar, a
 * structure with padding between its members and a union passed by value,
 * in a leaf (edit_leaf) and in its caller (edit_caller), all on the stack
 * at -O0. Every pass starts from the same values, so two targets halted at
 * the same pass hold the same bytes. */
#include <stdint.h>

#define KEEP __attribute__((noipa, noinline))

struct edit_pair {
    uint8_t tag;
    int16_t level;
    uint32_t count;
};

union edit_word {
    uint32_t u32;
    uint16_t u16[2];
    uint8_t u8[4];
};

volatile uint32_t g_edit_sink;

KEEP uint32_t edit_leaf(union edit_word word, uint32_t scale)
{
    uint16_t leaf_scalar = (uint16_t)(scale + 0x1230u);
    struct edit_pair leaf_pair = {.tag = 0x11, .level = -2, .count = scale * 3u};
    g_edit_sink = leaf_pair.count;
    return word.u32 + leaf_scalar + leaf_pair.tag + (uint32_t)leaf_pair.level + leaf_pair.count;
}

KEEP uint32_t edit_caller(uint32_t seed)
{
    int32_t caller_scalar = -7;
    struct edit_pair caller_pair = {.tag = 0x22, .level = 300, .count = seed};
    union edit_word caller_word = {.u32 = 0x11223344u};
    uint32_t r = edit_leaf(caller_word, seed);
    return r + (uint32_t)caller_scalar + caller_pair.tag + (uint32_t)caller_pair.level + caller_pair.count
        + caller_word.u8[1];
}

int main(void)
{
    for (uint32_t pass = 1;; ++pass)
        g_edit_sink += edit_caller(pass);
}
