// The C++ half of the value-form program: an rvalue reference parameter,
// comparisons and shifts whose result types follow C++'s rules.
#include "valueforms.h"

struct Meter {
    uint32_t faults;
    float level;
    int16_t id;
};

volatile int32_t g_meter_sink;
int64_t g_wide_shift = -3;
int32_t g_narrow = 5;
uint8_t g_octet = 200;

// The object a "&&" parameter refers to lives in the caller's frame; the
// parameter holds its address.
__attribute__((noipa)) int32_t take_meter(Meter&& m)
{
    g_meter_sink = static_cast<int32_t>(m.faults);
    m.faults += 1;
    g_meter_sink = m.id;
    return static_cast<int32_t>(m.faults) + m.id;
}

__attribute__((noipa)) int32_t take_count(int32_t&& n)
{
    g_meter_sink = n;
    return n + 1;
}

int main(void)
{
    forms_enable_fpu();
    int32_t count = 1;
    for (;;) {
        g_meter_sink = take_meter(Meter{2147483649u, 1234.5f, -7}) + take_count(count * 2) + forms_filter(805, -1699)
                       + forms_pieces(count) + forms_far() + forms_edit_step(count)
                       + static_cast<int32_t>(g_wide_shift << 2) + (g_narrow < 3) + (g_octet << 1);
        ++count;
    }
}
