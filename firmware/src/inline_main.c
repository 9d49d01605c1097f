/* Inline test program (RV32 at -O2): helpers from a header inlined into
 * main and into a second unit, with pointer arrays and a struct to read. */
#include "src/inline_helpers.h"

struct sample {
    int16_t level;
    uint8_t flags[3];
    const char *name;
};

volatile uint32_t g_hash;
volatile int32_t g_total;
uint32_t g_inputs[5] = {1, 2, 3, 4, 5};
int32_t g_levels[4] = {400, 300, 500, 2};
const char *const g_labels[2] = {"low", "high"};
struct sample g_sample = {7, {1, 2, 3}, "s"};

int main(void)
{
    for (;;) {
        g_hash = unit_hash(g_inputs, 5) ^ scramble(g_hash);
        g_total = unit_total(g_levels, 4) + clamp_sum(g_total, g_sample.level, 9000);
        g_sample.level = (int16_t)(g_sample.level + g_labels[g_total & 1][0]);
    }
}
