// The C++ half of the edge-value program: scoped enumerations of one and
// eight bytes and a structure inside a namespace.
#include "edges.h"

enum class Small : int8_t { Low = -5, High = 100 };
enum class Huge : uint64_t { One = 1, Top = 0xF000000000000000ull };

namespace ns {
struct T {
    int32_t a;
    int16_t b;
    double c;
};
} // namespace ns

Small g_small = Small::Low;
Huge g_huge = Huge::Top;
ns::T g_t = {7, -8, 0.125};
volatile int32_t g_sink;

int main(void)
{
    edges_enable_fpu();
    int32_t count = 1;
    for (;;) {
        g_sink = edges_c_step(count) + edges_shadow(count) + edges_pieces(count) + edges_through(count) + static_cast<int32_t>(g_small)
            + static_cast<int32_t>(g_huge == Huge::Top) + g_t.a;
        ++count;
    }
}
