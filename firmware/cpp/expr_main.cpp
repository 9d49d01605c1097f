// Main program of the expression test firmware: names declared at several
// scopes (a function's local, a file static, namespaces nested two deep and
// the global namespace) so that a name resolves to the innermost visible
// declaration.
#include "src/expr_data.h"

volatile int32_t count = 1;
static volatile int32_t level = 10;

namespace outer_ns {
volatile int32_t count = 2;
namespace inner_ns {
volatile int32_t count = 3;

__attribute__((noipa)) int32_t probe(int32_t arg)
{
    volatile int32_t level = 40 + arg;
    return count + level;
}
} // namespace inner_ns
} // namespace outer_ns

volatile int32_t e_sink;

__attribute__((noipa)) static int32_t use_level(int32_t arg)
{
    volatile int32_t count = 100 + arg;
    return count + level;
}

int main(void)
{
    for (;;) {
        e_sink = outer_ns::inner_ns::probe(e_j) + use_level(e_i) + outer_ns::count + ::count;
        e_nodes[0].v += 0;
    }
}
