// Types of the value-check program: a class with two bases and a class
// template in a namespace, and a type whose constructor is inlined into the
// compiler's static-initialiser function.
#ifndef QUELT_VALUES_H
#define QUELT_VALUES_H

#include <stdint.h>

extern volatile int32_t g_bias;

namespace geo {

struct Named {
    int32_t name_id;
    int16_t name_len;
};

struct Sized {
    int32_t width;
    int32_t height;
};

class Circle : public Named, public Sized {
public:
    int32_t area() const;
    int32_t grow(int32_t by);

    int32_t radius;
};

template <typename T>
struct Box {
    T value;
    T spare;
};

int32_t scale(int32_t v);

} // namespace geo

// Not constant: the global of this type is set up by a static initialiser.
struct Seeded {
    explicit Seeded(int32_t v) : seed(v), twice(v * 2 + g_bias) {}
    int32_t seed;
    int32_t twice;
};

#endif
