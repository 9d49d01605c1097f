// C++ part of the test firmware: a namespace, a class with a virtual call,
// a template and a static constructor. The types land in .debug_types
// (-fdebug-types-section).
#include "src/firmware.h"

namespace quelt_fw {

class Shape {
public:
    explicit Shape(int32_t side) : m_side(side) {}
    virtual int32_t area() const { return m_side * m_side; }
    void grow(int32_t by) { m_side += by; }
    int32_t side() const { return m_side; }

protected:
    int32_t m_side;
};

class Rect : public Shape {
public:
    Rect(int32_t w, int32_t h) : Shape(w), m_height(h) {}
    int32_t area() const override { return m_side * m_height; }

private:
    int32_t m_height;
};

template <typename T, unsigned N>
class Ring {
public:
    void push(T v)
    {
        m_items[m_next] = v;
        m_next = (m_next + 1u) % N;
        // The count stops at N while m_next keeps wrapping, so once the ring is full each push
        // replaces the oldest item.
        if (m_count < N)
            ++m_count;
    }
    T sum() const
    {
        // The total has the item type, so a uint16_t ring sums modulo 65536: eight items of 10000
        // give 14464.
        T total = T();
        for (unsigned i = 0; i < m_count; ++i)
            total += m_items[i];
        return total;
    }

private:
    T m_items[N] = {};
    unsigned m_next = 0;
    unsigned m_count = 0;
};

} // namespace quelt_fw

quelt_fw::Shape g_square(3);
quelt_fw::Rect g_rect(2, 5);
quelt_fw::Ring<uint16_t, 8> g_ring;
volatile int32_t g_area_sum;

// The references keep area() a virtual call: sides 4 and 2 by 5 give 16 + 10 = 26.
__attribute__((noipa)) static int32_t total_area(const quelt_fw::Shape& a, const quelt_fw::Shape& b)
{
    return a.area() + b.area();
}

extern "C" void cpp_unit_step(void)
{
    // The side climbs by 1 per step up to 51, then drops by 48 back to 3, which bounds the area.
    g_square.grow(g_square.side() > 50 ? -48 : 1);
    g_ring.push(static_cast<uint16_t>(g_counter));
    g_area_sum = total_area(g_square, g_rect) + static_cast<int32_t>(g_ring.sum());
}
