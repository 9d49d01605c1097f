// The second unit: instantiates and inlines the same templates as the main
// unit, and defines the out-of-line virtual functions.
#include "opt.h"

namespace opt {

int32_t Shape::area() const
{
    return square(m_side);
}

int32_t Rect::area() const
{
    return m_side * m_height;
}

static Ring<int, 4> s_ring;

__attribute__((noinline)) int unit_work(int seed)
{
    s_ring.push(seed);
    s_ring.push(square(seed + 1));
    const short narrow = static_cast<short>(seed);
    const int limited = clamp_add(s_ring.sum(), static_cast<int>(square(narrow)), 100000);
    auto scale = [seed](int v) { return v * seed + 3; };
    return scale(limited) + scale(seed);
}

__attribute__((noinline)) uint32_t unit_checksum(const uint32_t* values, unsigned n)
{
    uint32_t acc = 0x811C9DC5u;
    for (unsigned i = 0; i < n; ++i)
        acc = mix_step(acc, values[i]);
    return acc;
}

} // namespace opt
