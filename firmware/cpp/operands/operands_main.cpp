// The C++ half of the operand-check program: references to objects, a class
// with a second base and one with a virtual base, a scoped enumeration of
// one byte, an enumerator in a namespace, a class template and pointers to
// virtual and plain member functions.
#include "operands.h"

struct Pt {
    int32_t x;
    int32_t y;
};

struct First {
    int32_t f1;
    int32_t f2;
};

struct Second {
    int32_t s1;
    int16_t s2;
};

struct Both : First, Second {
    int32_t own;
};

struct Root {
    int32_t vb_member;
};

struct Leaf : virtual Root {
    int32_t leaf_member;
};

enum class Tone : int8_t { Low = -1, High = 2 };

enum class Wide : uint64_t { One = 1, Top = 0x8000000000000001ull };
enum class Deep : int64_t { Bottom = -0x7FFFFFFFFFFFFFF0ll, Zero = 0 };

namespace ns {
enum Kind { KA = 3, KB = 4 };
}

template <typename T>
struct Box {
    T value;
    T spare;
};

struct Gauge {
    virtual int32_t read() const;
    virtual int32_t scaled(int32_t by) const;
    int32_t plain() const;
    int32_t level;
};

struct Lamp {
    virtual int32_t glow() const;
    int32_t watts;
};

// Gauge is the second base: a pointer to one of its members taken as a
// pointer to a Dial member carries the adjustment of "this"; Dial's own
// read takes a slot of the first base's table.
struct Dial : Lamp, Gauge {
    int32_t read() const override;
};

typedef Pt pt_t;

Pt g_pt = {11, -22};
pt_t g_pt_copy = {5, 6};
Pt& g_ref = g_pt;
Both g_both = {{1, 2}, {3, -4}, 5};
Both* g_both_ptr = &g_both;
Leaf g_leaf;
Tone g_tone = Tone::Low;
Wide g_wide = Wide::Top;
Deep g_deep = Deep::Bottom;
ns::Kind g_kind = ns::KB;
Box<int16_t> g_box = {12, 34};
Gauge g_gauge;
Dial g_dial;
int32_t (Gauge::*g_read_of)() const = &Gauge::read;
int32_t (Gauge::*g_scaled_of)(int32_t) const = &Gauge::scaled;
int32_t (Gauge::*g_plain_of)() const = &Gauge::plain;
int32_t (Gauge::*g_no_method)() const = nullptr;
int32_t (Dial::*g_dial_scaled_of)(int32_t) const = &Dial::scaled;
int32_t (Dial::*g_dial_plain_of)() const = &Dial::plain;
int32_t (Dial::*g_dial_read_of)() const = &Dial::read;
int32_t (Dial::*g_dial_glow_of)() const = &Dial::glow;
volatile int32_t g_sink;

__attribute__((noipa)) int32_t Gauge::read() const
{
    return level;
}

__attribute__((noipa)) int32_t Gauge::scaled(int32_t by) const
{
    return level * by;
}

__attribute__((noipa)) int32_t Gauge::plain() const
{
    return level + 1;
}

__attribute__((noipa)) int32_t Lamp::glow() const
{
    return watts;
}

__attribute__((noipa)) int32_t Dial::read() const
{
    return level + watts;
}

__attribute__((noipa)) int32_t touch(Pt& r, int32_t& n)
{
    n += r.x;
    return r.y + n;
}

int main(void)
{
    g_leaf.vb_member = 77;
    g_leaf.leaf_member = 88;
    int32_t count = 1;
    for (;;) {
        g_sink = touch(g_ref, count);
        g_sink = operands_c_step(g_sink) + g_both_ptr->s2 + g_leaf.vb_member + static_cast<int32_t>(g_tone)
            + g_kind + g_box.value + g_pt_copy.y + (g_gauge.*g_read_of)() + (g_gauge.*g_scaled_of)(2)
            + (g_gauge.*g_plain_of)() + (g_dial.*g_dial_scaled_of)(3) + (g_dial.*g_dial_plain_of)()
            + (g_dial.*g_dial_read_of)() + (g_dial.*g_dial_glow_of)() + (g_no_method ? 1 : 0)
            + static_cast<int32_t>(g_wide == Wide::Top) + static_cast<int32_t>(g_deep == Deep::Bottom);
    }
}
