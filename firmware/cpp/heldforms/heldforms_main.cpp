// Values the optimised builds keep where a plain read misses them: a
// loop's value in LR, doubles and 64-bit numbers in register pairs, a
// union in a register, captures at an offset from their closure, a member
// function's object pointer in its out-of-line copy, and class constants
// that live only in the debug information.
#include <stdint.h>

volatile int32_t g_held_sink;

extern "C" __attribute__((noipa)) void held_touch(int32_t v)
{
    g_held_sink = v;
}

int32_t g_held_table[8] = {3, 1, 4, 1, 5, 9, 2, 6};

static inline __attribute__((always_inline)) int32_t held_lr_step(int32_t v, int32_t k)
{
    const int32_t t = v * k;
    return t ^ (t >> 3);
}

// More values live across the loop than the other registers hold: GCC,
// having saved LR in the prologue, keeps one of them in LR.
static inline __attribute__((always_inline)) int32_t held_lr_mix(const int32_t* table, int32_t n, int32_t seed)
{
    int32_t s0 = seed, s1 = seed ^ 5, s2 = seed + 9, s3 = seed * 3, s4 = seed - 1, s5 = seed | 17;
    int32_t s6 = seed ^ 0x55, s7 = seed + 100, s8 = seed * 7, s9 = seed - 33;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = table[i];
        s0 += v;
        s1 ^= v * 3;
        s2 += v << 2;
        s3 -= v;
        s4 += held_lr_step(v, s0);
        s5 ^= v + s1;
        s6 += s2 ^ v;
        s7 -= s3 + v;
        s8 += s4 >> 1;
        s9 ^= s5 - v;
        __asm__ volatile("" ::: "memory");
    }
    return s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7 + s8 + s9;
}

__attribute__((noipa)) int32_t held_lr_loop(const int32_t* table, int32_t n, int32_t seed)
{
    const int32_t bias = seed * 5 + n;
    const int32_t mixed = held_lr_mix(table, n, seed);
    return mixed ^ bias;
}

// Double arithmetic through the compiler's library: the running values
// stay in callee-saved register pairs across the calls.
__attribute__((noipa)) double held_scale(double x, double k)
{
    return x * k + 0.25;
}

__attribute__((noipa)) double held_double_sum(const int32_t* xs, int32_t n, double scale)
{
    double acc = 0.5;
    int64_t wide = 1;
    for (int32_t i = 0; i < n; ++i) {
        acc = held_scale(acc, scale) + (double)xs[i];
        wide = wide * 3 + xs[i];
        // Nothing keeps these: their values are computed from the pairs.
        const double half = acc * 0.5;
        const int64_t wider = wide + 1000;
        (void)half;
        (void)wider;
        held_touch(i);
    }
    held_touch((int32_t)wide);
    return acc;
}

// A union of one word, returned in r0 and read there.
union HeldWord {
    float f;
    uint32_t u;
    int16_t h[2];
    uint8_t b[4];
};

__attribute__((noipa)) HeldWord held_make_word(uint32_t seed)
{
    HeldWord w;
    w.u = seed * 2654435761u;
    return w;
}

__attribute__((noipa)) int32_t held_use_word(uint32_t seed)
{
    HeldWord w = held_make_word(seed);
    held_touch(w.h[1] + w.b[3]);
    return (int32_t)w.u;
}

// Three captures: each is its closure's address plus its offset.
__attribute__((noipa)) int32_t held_lambda(int32_t a, int32_t b, int32_t c)
{
    auto f = [a, &b, c](int32_t x) __attribute__((noinline)) {
        held_touch(a * x);
        held_touch(b - c);
        return a * x + b - c;
    };
    b += 2;
    return f(3) + f(4);
}

// Inlined into held_read_twice and called out of line through a pointer
// to it; its constants live only in the class's debug information.
struct Gauge {
    static constexpr int32_t kMax = 4000;
    static constexpr uint8_t kSteps = 12;
    static const int16_t kFloor = -40;
    int32_t level;
    int32_t gain;
    int32_t Read(int32_t v);
    int16_t peak() const { return static_cast<int16_t>(level); }
};

int32_t Gauge::Read(int32_t v)
{
    int32_t scaled = v * gain + level;
    held_touch(scaled);
    if (scaled > kMax)
        scaled = kMax;
    level = scaled;
    return scaled + kFloor;
}

Gauge g_gauge = {7, 3};
Gauge g_other = {1, 2};
int32_t (Gauge::*volatile g_read_of)(int32_t) = &Gauge::Read;

__attribute__((noipa)) int32_t held_read_twice(Gauge* g, int32_t v)
{
    return g->Read(v) + (g_other.*g_read_of)(v + 1);
}

// A local named as a member function of a class in scope, which the
// compiler drops whole (it has no location at all).
__attribute__((noipa)) int32_t held_peak(int32_t v)
{
    int32_t peak;
    (void)peak;
    held_touch(v);
    return g_gauge.peak() + v;
}

// Before main, whose prologue already saves FPU registers.
__attribute__((constructor)) static void held_enable_fpu()
{
#if defined(__ARM_FP)
    // CPACR: full access to CP10 and CP11.
    *reinterpret_cast<volatile uint32_t*>(0xE000ED88u) |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
}

int main()
{
    int32_t count = 1;
    for (;;) {
        g_held_sink = held_lr_loop(g_held_table, 8, count) + static_cast<int32_t>(held_double_sum(g_held_table, 6, 1.5))
                      + held_use_word(static_cast<uint32_t>(count)) + held_lambda(count, 5, 9)
                      + held_read_twice(&g_gauge, count) + held_peak(count);
        ++count;
    }
}
