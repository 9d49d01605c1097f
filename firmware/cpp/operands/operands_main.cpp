// The C++ half of the operand-check program: references to objects, a class
// with a second base and one with a virtual base, a scoped enumeration of
// one byte, an enumerator in a namespace and a class template.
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

namespace ns {
enum Kind { KA = 3, KB = 4 };
}

template <typename T>
struct Box {
    T value;
    T spare;
};

typedef Pt pt_t;

Pt g_pt = {11, -22};
pt_t g_pt_copy = {5, 6};
Pt& g_ref = g_pt;
Both g_both = {{1, 2}, {3, -4}, 5};
Both* g_both_ptr = &g_both;
Leaf g_leaf;
Tone g_tone = Tone::Low;
ns::Kind g_kind = ns::KB;
Box<int16_t> g_box = {12, 34};
volatile int32_t g_sink;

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
            + g_kind + g_box.value + g_pt_copy.y;
    }
}
