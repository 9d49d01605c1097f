/* The C half of the edge-value program. The packed structures make GCC
 * place bit-fields across the 4-byte and 8-byte units their types declare
 * (a negative bit offset in the debug information); the nested blocks of
 * edges_shadow declare v three times. The functions at the end are called
 * by no one: a build with -ffunction-sections and --gc-sections drops
 * their code, and their line rows start at address 0. */
#include "edges.h"

struct __attribute__((packed)) cross32 {
    uint32_t lo : 14;
    int32_t mid : 21;     /* bits 14..34: over the first 4-byte unit */
    uint32_t top : 29;
};

struct __attribute__((packed)) cross64 {
    uint64_t head : 46;
    int64_t wide : 37;    /* bits 46..82: over the first 8-byte unit */
    uint64_t tail : 45;
};

struct __attribute__((packed)) odd_bytes {
    uint8_t tag;
    uint32_t val : 20;    /* starts at byte 1 */
    int32_t neg : 12;
};

enum __attribute__((packed)) tiny_e { TINY_A = 1, TINY_B = 200 };
enum wide_e { WIDE_A = 1, WIDE_TOP = 0x100000000ull };

typedef enum { ANON_RED, ANON_GREEN, ANON_BLUE } anon_t;

struct fam {
    int32_t len;
    int16_t body[];
};

struct cross32 g_c32 = {0x2ABC, -987654, 0x1234567};
struct cross64 g_c64 = {0x2ABCDEF01234ull, -0x123456789ll, 0x1FEDCBA98765ull};
struct odd_bytes g_odd = {0x5A, 0xABCDE, -1000};
enum tiny_e g_tiny = TINY_B;
enum wide_e g_wide_e = WIDE_TOP;
anon_t g_anon = ANON_GREEN;
int32_t g_m[4][5] = {{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}, {20, 21, 22, 23, 24}, {30, 31, 32, 33, 34}};
int32_t g_a[6] = {5, 6, 7, 8, 9, 10};
int32_t* g_p = &g_a[4];
struct fam g_fam = {3, {100, -200, 300}};
struct fam* g_fam_ptr = &g_fam;
double g_d = 2.5;
double g_tiny_d = 1e-310;
double g_big_d = 1e300;
double g_zero_d = 0.0;
float g_f = 1.5f;
float g_zero_f = 0.0f;
int8_t g_i8 = -100;
int32_t g_int = -3;
uint32_t g_u32 = 4000000000u;
int64_t g_i64 = -5000000000ll;
char g_chars[7] = "edges!";
volatile int32_t g_c_sink;
volatile double g_fp_sink;
volatile float g_fp_single_sink;

__attribute__((noipa)) int32_t edges_c_step(int32_t n)
{
    g_c_sink = g_i8 + g_c32.mid + (int32_t)g_c64.wide + g_odd.neg + (int32_t)g_tiny + (int32_t)g_wide_e + (int32_t)g_anon;
    /* Copies only: the program links no floating-point library. */
    g_fp_sink = g_d;
    g_fp_sink = g_tiny_d;
    g_fp_sink = g_big_d;
    g_fp_sink = g_zero_d;
    g_fp_single_sink = g_f;
    g_fp_single_sink = g_zero_f;
    g_c_sink = g_m[n & 3][2] + g_a[n & 3] + *g_p + g_fam_ptr->body[n & 1] + g_int + (int32_t)g_u32
        + (int32_t)g_i64 + g_chars[1];
    return g_c_sink;
}

__attribute__((noipa)) int32_t edges_shadow(int32_t v)
{
    int32_t total = v + 1;
    {
        int32_t v = total * 3;
        {
            int32_t v = total + 700;
            g_c_sink = v + 1;
        }
        g_c_sink = v + 2;
    }
    return total + v;
}

struct two_words {
    int32_t a;
    int32_t b;
};

__attribute__((noipa)) int32_t edges_touch(int32_t v)
{
    return v + 1;
}

/* At -O2 the first part of each aggregate is gone after the call: its
 * location has a piece with nothing before it. */
__attribute__((noipa)) int32_t edges_pieces(int32_t x)
{
    struct two_words t = {g_c_sink, 6001};
    int16_t arr[2] = {(int16_t)g_c_sink, 353};
    g_c_sink = t.a;
    g_c_sink = arr[0];
    edges_touch(x);
    g_c_sink = t.b;
    g_c_sink = arr[1];
    return x;
}

int32_t (*volatile g_touch_fn)(int32_t) = edges_touch;

/* A call through a 16-bit "blx rN" right after a 32-bit load whose second
 * halfword reads like the first half of a 32-bit instruction. */
__attribute__((noipa)) int32_t edges_through(int32_t x)
{
    int32_t (*fn)(int32_t) = g_touch_fn;
    register int32_t arg __asm__("r0") = x;
    __asm__ volatile("ldr.w lr, [%1, #0x800]\n\t"
                     "blx %2"
                     : "+r"(arg)
                     : "r"((uintptr_t)&g_m[0][0] - 0x800u), "r"(fn)
                     : "r1", "r2", "r3", "r12", "lr", "memory", "cc");
    g_c_sink = arg;
    return arg + x;
}

/* Cortex-M4 with hardware floating point: CP10 and CP11 full access. */
void edges_enable_fpu(void)
{
#if defined(__ARM_FP)
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
}

int32_t edges_unused_scale(int32_t v)
{
    int32_t r = v * 3;
    r -= 2;
    r ^= 0x55;
    return r;
}

/* Longer than the vector table: its rows would reach over it into the
 * kept code. */
int32_t edges_unused_mix(int32_t a, int32_t b)
{
    int32_t r = a * b;
    r += a - b;
    r <<= 2;
    r ^= a;
    r -= b * 3;
    r |= 0x40;
    r += r >> 3;
    r *= 5;
    r &= 0x7FFFFF;
    r += a;
    r -= 7;
    r += a - b;
    r <<= 2;
    r ^= a;
    r -= b * 3;
    r |= 0x40;
    r += r >> 3;
    r *= 5;
    r &= 0x7FFFFF;
    r += a;
    r -= 7;
    r += a - b;
    r <<= 2;
    r ^= a;
    r -= b * 3;
    r |= 0x40;
    r += r >> 3;
    r *= 5;
    r &= 0x7FFFFF;
    r += a;
    r -= 7;
    return r;
}
