/* Second unit of the inline test program: the same helpers inlined again. */
#include "src/inline_helpers.h"

__attribute__((noinline)) uint32_t unit_hash(const uint32_t *values, unsigned n)
{
    uint32_t h = 0;
    for (unsigned i = 0; i < n; ++i)
        h = scramble(h + values[i]);
    return h;
}

__attribute__((noinline)) int32_t unit_total(const int32_t *values, unsigned n)
{
    int32_t total = 0;
    for (unsigned i = 0; i < n; ++i)
        total = clamp_sum(total, values[i], 1000);
    return total;
}
