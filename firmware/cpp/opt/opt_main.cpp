// Optimised C++ test program (-O2): inlined templates from several units,
// lambdas, a class template, virtual calls, pointers to members and a
// constant array of pointers.
#include "opt.h"

namespace {
opt::Ring<long, 8> g_main_ring;
}

// Neither member pointer is const, so run_members goes through whatever these globals hold when it
// is called.
int16_t opt::Point::*g_member_ptr = &opt::Point::y;
int (opt::Counter::*g_method_ptr)(int) = &opt::Counter::add;
const char* const g_names[3] = {"one", "two", "three"};
const char* g_loose_names[2] = {"a", "b"};
opt::Point g_point = {3, 4};
opt::Counter g_count;
volatile int g_sink;
volatile uint32_t g_check;
uint32_t g_values[6] = {1, 2, 0xDEADu, 4, 5, 6};

static opt::Rect s_rect(3, 5);
static opt::Shape s_square(4);
// The pointers themselves are volatile, so run_shapes reloads each one and its calls stay virtual.
opt::Shape* volatile g_shapes[2] = {&s_rect, &s_square};

__attribute__((noinline)) static int run_lambdas(int base)
{
    int total = 0;
    auto add = [&total](int v) { total += opt::square(v); };
    // For base 1, the four passes pick 1, 0, 2 and 3, whose squares add up to 14.
    auto pick = [base](int a, int b) { return a > base ? a : b; };
    for (int i = 0; i < 4; ++i)
        add(pick(i, base - i));
    return total;
}

// The 3 by 5 Rect adds 30 + 15 and the side-4 Shape 32 + 16, so the result is 93.
__attribute__((noinline)) static int run_shapes()
{
    int sum = 0;
    for (opt::Shape* s : g_shapes)
        sum += s->scaled(2) + s->area();
    return sum;
}

// State carries over between calls: by = 1 on the initial values raises y from 4 to 5 and m_total
// from 0 to 1, returning 6.
__attribute__((noinline)) static int run_members(int by)
{
    g_point.*g_member_ptr += static_cast<int16_t>(by);
    return (g_count.*g_method_ptr)(by) + g_point.*g_member_ptr;
}

int main(void)
{
    for (;;) {
        // One volatile read per pass gives every use below the same seed: zero at first, then the
        // previous pass's last store.
        const int seed = g_sink;
        g_main_ring.push(opt::square(static_cast<long>(seed)));
        g_sink = static_cast<int>(g_main_ring.sum()) + opt::clamp_add(seed, 7, 50);
        g_sink = run_lambdas(seed) + opt::unit_work(seed);
        g_sink = run_shapes() + run_members(seed);
        g_check = opt::unit_checksum(g_values, 6);
        uint32_t local = 0;
        for (unsigned i = 0; i < 6; ++i)
            local = opt::mix_step(local, g_values[i] + static_cast<uint32_t>(seed));
        // The mask keeps the index at 0 or 1, even for a negative seed.
        g_check = local + static_cast<uint32_t>(g_names[seed & 1][0]) + static_cast<uint32_t>(g_loose_names[0][0]);
    }
}
