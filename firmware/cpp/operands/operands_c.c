/* The C half of the operand-check program: one-byte signed types, a small
 * enumeration with a negative enumerator (one byte with the Arm EABI's
 * short enumerations), signed bit-fields, pointers to structures and to
 * array rows, mixed signed and unsigned operands, a 64-bit shift, a float
 * cast to int and sizes of a typedef and a structure tag. The functions
 * at the end are called by no one: a build with -ffunction-sections and
 * --gc-sections drops their code but keeps their line rows, starting at
 * address 0, long enough to reach over the vector table into kept code. */
#include "operands.h"

enum small_e { SM_NEG = -2, SM_ZERO = 0, SM_POS = 3 };
enum big_u { BIG_LOW = 1, BIG_TOP = 0x80000000u };

struct cbits {
    signed int s3 : 3;
    signed char sc : 4;
    unsigned int u4 : 4;
};

struct rec {
    int32_t a;
    int16_t b;
    int8_t c;
};

typedef struct rec rec_t;

signed char g_sc = -7;
int8_t g_i8 = -100;
uint8_t g_u8 = 250;
enum small_e g_small = SM_NEG;
enum big_u g_big = BIG_TOP;
struct cbits g_cbits = {-3, -5, 9};
struct rec g_recs[4] = {{1, -1, -1}, {2, -2, -2}, {3, -3, -3}, {4, -4, -4}};
struct rec* g_rec_ptr = &g_recs[1];
int16_t g_rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
int16_t (*g_row_ptr)[3] = g_rows;
const int g_cints[3] = {1, -2, 3};
unsigned int g_uint = 7;
int g_int = -3;
unsigned short g_ushort = 40000;
uint64_t g_u64 = 0xF000000000000000ull;
float g_float = 2.75f;
const char* g_msg = "hello, world";
volatile int32_t g_c_sink;

__attribute__((noipa)) int32_t operands_c_step(int32_t n)
{
    rec_t local = g_recs[n & 3];
    g_c_sink = local.a + g_sc + g_i8 + g_u8 + (int32_t)g_small + g_cbits.s3 + g_cbits.sc;
    g_c_sink = g_rec_ptr->b + g_row_ptr[1][2] + g_cints[1] + (int32_t)g_uint + g_int + g_msg[5];
    return g_c_sink + (int32_t)(g_u64 >> 60) + (int32_t)g_big + g_ushort;
}

int32_t unused_twice(int32_t v)
{
    int32_t r = v * 2;
    r += 1;
    return r;
}

int32_t unused_mix(const int32_t* in, int32_t count)
{
    int32_t a = 0;
    int32_t b = 1;
    for (int32_t i = 0; i < count; ++i) {
        a += in[i] * 3;
        b ^= in[i] << (i & 7);
        a -= b >> 2;
        b += a & 0x55;
        if (a > 1000)
            a = a / 3;
        if (b < -1000)
            b = -b;
        a = a * 5 + b;
        b = b * 7 - a;
        a ^= b;
        b |= a & 0xF0;
        a += unused_twice(b);
        b -= unused_twice(a);
        a = (a << 1) | (b & 1);
        b = (b >> 1) ^ a;
        a += i;
        b -= i;
    }
    return a + b;
}
