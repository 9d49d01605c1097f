// Locations the compiler computes: variables a lambda captures (read
// through its closure), values derived from registers or from what a
// parameter held on entry (-O2), arguments the caller's call site records,
// constant arrays folded away, and a function's static variable.
#include <stdint.h>

volatile int32_t g_sink;
volatile int32_t g_in = 37;

extern "C" __attribute__((noipa)) void barrier(void)
{
    g_sink = 0;
}

struct Counter {
    int32_t base;
    int32_t step;
    int32_t Run(int32_t n);
};

int32_t Counter::Run(int32_t n)
{
    int32_t total = 0;
    int32_t scale = n * 3;
    auto add = [this, scale, &total](int32_t k) {
        total += base + step * k + scale;
        barrier();
        return total;
    };
    return add(n + 1) + add(2);
}

Counter g_counter = {100, 7};

__attribute__((noipa)) int32_t tenth(int32_t x)
{
    int32_t part = x / 10;
    int32_t twice = x * 2 + 1;
    barrier();
    g_sink = part;
    barrier();
    return twice + x;
}

__attribute__((noipa)) int32_t entry(int32_t a, int32_t b)
{
    g_sink = a + b;
    barrier();
    return 5;
}

static const int32_t k_table[4] = {11, 22, 33, 44};

__attribute__((noipa)) int32_t pick(int32_t i)
{
    static int32_t calls;
    static const int16_t k_local[3] = {-5, 6, -7};
    ++calls;
    barrier();
    return k_table[i & 3] + k_local[1] + calls;
}

// A member function inlined at the start of another: the caller's frame of
// the chain runs at the expansion's PC, with locals and an object of its
// own.
struct Meter {
    int32_t level;
    int32_t gain;
    int32_t Measure(int32_t v);
    inline __attribute__((always_inline)) int32_t Boost(int32_t v)
    {
        int32_t scaled = v * gain;
        return scaled + g_in;
    }
};

__attribute__((noinline)) int32_t Meter::Measure(int32_t v)
{
    int32_t boosted = Boost(v + 1);
    level = boosted;
    return boosted - v;
}

Meter g_meter = {3, 5};

int main(void)
{
    for (;;) {
        g_sink = g_counter.Run(g_in);
        g_sink = tenth(45);
        g_sink = entry(g_in, 9);
        g_sink = pick(g_in);
        g_sink = g_meter.Measure(g_in);
    }
}
