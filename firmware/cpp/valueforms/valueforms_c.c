/* The C half of the value-form program. */
#include "valueforms.h"

volatile int32_t g_forms_sink;

__attribute__((noipa)) void forms_touch(int32_t x)
{
    g_forms_sink = x;
}

/* Floating values nothing stores: at -O2 and -Os the compiler describes
 * them by typed operations on the parameters' registers (conversions to
 * float and double, typed constants, multiplication, subtraction). */
__attribute__((noipa)) int32_t forms_filter(int32_t raw, int32_t gain)
{
#if defined(__OPTIMIZE__) || defined(__ARM_FP)
    /* Unoptimised soft-float code would call the compiler's library, which
     * these programs do not link. */
    float scaled = (float)raw * 0.001f;
    float ratio = (float)gain / 4.0f;
    float bias = -(float)raw + 2.5f;
    double wide = (double)raw * 0.25;
    forms_touch(raw);
    forms_touch(gain);
    (void)scaled;
    (void)ratio;
    (void)bias;
    (void)wide;
#else
    forms_touch(raw);
    forms_touch(gain);
#endif
    return raw + gain;
}

struct forms_sample {
    int32_t a;
    int16_t b;
    int16_t c;
    int32_t d;
};

/* A structure passed by value and one built in place: at -O2 their parts
 * are pieces, some computed from registers (a stack value before its
 * piece), some dropped (a piece with nothing before it). */
__attribute__((noipa)) int32_t forms_consume(struct forms_sample s, int32_t k)
{
    struct forms_sample t = s;
    t.b = (int16_t)(k + 99);
    t.d = k * 3;
    forms_touch(t.a);
    forms_touch(k);
    forms_touch(t.b);
    return t.c + t.d;
}

__attribute__((noipa)) int32_t forms_built(int32_t k)
{
    struct forms_sample u = {g_forms_sink, (int16_t)(k + 1), 7, k * 5};
    forms_touch(u.a);
    forms_touch(k);
    return u.b + u.d;
}

int32_t forms_pieces(int32_t k)
{
    struct forms_sample s = {-11, 22, 100, 44};
    return forms_consume(s, k) + forms_built(k + 10);
}

/* A member 0x11190 bytes into its structure: its offset no longer fits
 * two bytes. */
struct forms_far_block {
    uint8_t head;
    uint8_t pad[0x1118f];
    uint32_t tail;
    uint16_t after;
};

const struct forms_far_block g_far = {.head = 3, .tail = 4660, .after = 77};
const struct forms_far_block* volatile g_far_ptr = &g_far;

int32_t forms_far(void)
{
    return (int32_t)(g_far_ptr->tail + g_far_ptr->head + g_far_ptr->after);
}

/* Small integer items side by side, for value edits that must stay in
 * their item. */
struct forms_edit_rec {
    uint8_t u8;
    int8_t i8;
    uint16_t u16;
    uint8_t tail[4];
    char name[4];
};

uint8_t g_edit_bytes[4] = {1, 2, 3, 4};
char g_edit_text[4] = "abc";
int8_t g_edit_small[4] = {-1, 2, -3, 4};
uint16_t g_edit_halves[4] = {0x1111, 0x2222, 0x3333, 0x4444};
struct forms_edit_rec g_edit_rec = {10, -20, 3000, {5, 6, 7, 8}, "xyz"};
const uint8_t* volatile g_quoted = (const uint8_t*)"say \"hi\"\n";

int32_t forms_edit_step(int32_t n)
{
    g_forms_sink = g_edit_bytes[n & 3] + g_edit_text[n & 3] + g_edit_small[n & 3] + g_edit_halves[n & 3]
                   + g_edit_rec.u8 + g_edit_rec.tail[n & 3] + g_quoted[0];
    return g_forms_sink;
}

void forms_enable_fpu(void)
{
#if defined(__ARM_FP)
    /* CPACR: full access to CP10 and CP11. */
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
}
