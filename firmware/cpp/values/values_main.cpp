// Value-check program: members of anonymous unions and structures, a class
// with two bases, a two-dimensional array, an enumeration with an unsigned
// underlying type, a lambda, a block-scoped loop variable, pointers to a
// const member function and to a function in a namespace, typedefs of
// anonymous aggregates and a global with a static initialiser.
#include "values.h"

struct Packet {
    uint8_t kind;
    union {
        uint32_t word;
        uint8_t bytes[4];
    };
    struct {
        int16_t lo;
        int16_t hi;
    };
    uint32_t tail;
};

struct Board {
    int8_t tag;
    int16_t cells[2][3];
};

typedef union {
    uint32_t u32;
    uint16_t u16[2];
} word_t;

typedef struct {
    int32_t a;
    int32_t b;
} pair_t;

enum class Level : uint8_t { Low = 1, High = 200 };

volatile int32_t g_bias = 5;
volatile int32_t g_sink;
Packet g_packet = {7, {0x11223344u}, {-3, 9}, 0xCAFEu};
geo::Circle g_circle = {{1, 6}, {30, 40}, 5};
geo::Circle* g_circle_ptr = &g_circle;
void* g_opaque = &g_circle;
int32_t g_grid[3][4] = {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}};
Board g_board = {4, {{-1, -2, -3}, {7, 8, 9}}};
Level g_level = Level::High;
word_t g_word = {0xA1B2C3D4u};
pair_t g_pair = {-1, 2};
int32_t (geo::Circle::*g_area_of)() const = &geo::Circle::area;
int32_t (*g_scaler)(int32_t) = &geo::scale;
geo::Box<int16_t> g_box = {12, 34};
uint16_t g_u16 = 65000;
int32_t g_neg = -2;
Seeded g_seeded(21);

namespace geo {

__attribute__((noipa)) int32_t Circle::area() const
{
    return 3 * radius * radius;
}

__attribute__((noipa)) int32_t Circle::grow(int32_t by)
{
    radius += by;
    return radius;
}

__attribute__((noipa)) int32_t scale(int32_t v)
{
    return v * 4;
}

} // namespace geo

namespace calc {

__attribute__((noipa)) int32_t apply(int32_t x)
{
    auto mul_add = [x](int32_t a, int32_t b) __attribute__((noinline)) {
        return a * b + x;
    };
    return mul_add(x, 3);
}

__attribute__((noipa)) int32_t sum_squares(int32_t n)
{
    int32_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t sq = i * i;
        total += sq;
    }
    return total;
}

static inline int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

static inline int32_t weigh(int32_t v)
{
    return clamp(v * 3, -50, 50) + clamp(v, 0, 9);
}

__attribute__((noipa)) int32_t blend(int32_t a, int32_t b)
{
    int32_t r = weigh(a);
    g_sink = r;
    r += geo::scale(b);
    return r + weigh(b);
}

} // namespace calc

int main(void)
{
    for (;;) {
        const int32_t b = g_bias;
        g_sink = calc::sum_squares(b);
        g_sink = calc::apply(b) + g_circle.grow(1) + (g_circle.*g_area_of)() + g_scaler(b);
        g_sink = calc::blend(b, g_pair.b);
        g_sink = static_cast<int32_t>(g_level) + g_packet.lo + g_grid[1][2] + g_board.cells[1][0] + g_box.value
            + g_seeded.twice;
        g_circle.radius = 5;
    }
}
