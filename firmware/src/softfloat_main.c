/* Soft-float arithmetic at -O2: the compiler's helpers for double and float
 * addition, multiplication, division, comparison and conversion are linked
 * from libgcc, whose Thumb-2 code is full of IT blocks. */
#include <stdint.h>

volatile double g_sf_double_in[4] = {1.5, -2.25, 1e300, 3.0e-310};
volatile float g_sf_float_in[4] = {0.5f, -7.75f, 3.0e38f, 1.0e-40f};
volatile double g_sf_double_out;
volatile float g_sf_float_out;
volatile int32_t g_sf_int_out;

__attribute__((noinline)) static double sf_mix_double(double a, double b)
{
    double r = a + b;
    r = r * (a - b);
    if (b != 0.0)
        r = r / b;
    return r > a ? r : a;
}

__attribute__((noinline)) static float sf_mix_float(float a, float b)
{
    float r = a + b;
    r = r * (a - b);
    if (b != 0.0f)
        r = r / b;
    return r < a ? r : a;
}

/* Branch-free selections the compiler writes with IT blocks. */
__attribute__((noinline)) static int32_t sf_clamp(int32_t v, int32_t lo, int32_t hi)
{
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    return v == 0 ? 1 : v;
}

int main(void)
{
    for (unsigned i = 0;; i = (i + 1) & 3) {
        const double d = sf_mix_double(g_sf_double_in[i], g_sf_double_in[(i + 1) & 3]);
        const float f = sf_mix_float(g_sf_float_in[i], (float)d);
        g_sf_double_out = d + (double)f;
        g_sf_float_out = (float)d + f;
        g_sf_int_out = sf_clamp((int32_t)f, -100, 100) + (int32_t)d;
    }
}
