// Shared code of the optimised C++ test program: small templates that every
// unit instantiates and inlines, a class template, a class hierarchy with
// virtual calls and the types of the pointer-to-member globals.
#ifndef QUELT_OPT_H
#define QUELT_OPT_H

#include <stdint.h>

namespace opt {

template <typename T>
inline T square(T v)
{
    return v * v;
}

template <typename T>
inline T clamp_add(T a, T b, T limit)
{
    T s = a + b;
    if (s > limit)
        s = limit;
    return s;
}

template <typename T, unsigned N>
class Ring {
public:
    void push(T v)
    {
        m_items[m_next] = v;
        m_next = (m_next + 1u) % N;
        if (m_count < N)
            ++m_count;
    }
    T sum() const
    {
        T total = T();
        for (unsigned i = 0; i < m_count; ++i)
            total += square(m_items[i]);
        return total;
    }

private:
    T m_items[N] = {};
    unsigned m_next = 0;
    unsigned m_count = 0;
};

struct Point {
    int16_t x;
    int16_t y;
};

class Counter {
public:
    int add(int by)
    {
        m_total += by;
        return m_total;
    }
    int twice(int by)
    {
        m_total += 2 * by;
        return m_total;
    }
    int m_total = 0;
};

class Shape {
public:
    constexpr explicit Shape(int32_t side) : m_side(side) {}
    virtual int32_t area() const;
    virtual int32_t scaled(int32_t by) const { return area() * by; }

protected:
    int32_t m_side;
};

class Rect : public Shape {
public:
    constexpr Rect(int32_t w, int32_t h) : Shape(w), m_height(h) {}
    int32_t area() const override;

private:
    int32_t m_height;
};

// A checksum step with a rarely taken branch: inlined into a loop, its
// cold part lands apart from the rest, so the expansion has several
// address ranges.
inline uint32_t mix_step(uint32_t acc, uint32_t v)
{
    acc = (acc << 5) ^ (acc >> 27) ^ v;
    if (__builtin_expect(v == 0xDEADu, 0)) {
        for (int i = 0; i < 8; ++i)
            acc = square(acc + static_cast<uint32_t>(i)) ^ v;
    }
    return acc;
}

int unit_work(int seed);
uint32_t unit_checksum(const uint32_t* values, unsigned n);

} // namespace opt

#endif
