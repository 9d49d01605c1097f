/* Small helpers that the optimiser inlines into both units of the inline
 * test program; clamp_sum's rare branch makes some expansions split. */
#ifndef QUELT_INLINE_HELPERS_H
#define QUELT_INLINE_HELPERS_H

#include <stdint.h>

static inline uint32_t rotl(uint32_t v, unsigned by)
{
    return (v << (by & 31u)) | (v >> ((32u - by) & 31u));
}

static inline uint32_t scramble(uint32_t v)
{
    v ^= rotl(v, 7);
    v *= 0x9E3779B1u;
    return v ^ (v >> 15);
}

static inline int32_t clamp_sum(int32_t a, int32_t b, int32_t limit)
{
    int32_t s = a + b;
    if (__builtin_expect(s > limit, 0)) {
        for (int i = 0; i < 4; ++i)
            s = (s >> 1) + (int32_t)scramble((uint32_t)i);
    }
    return s;
}

uint32_t unit_hash(const uint32_t *values, unsigned n);
int32_t unit_total(const int32_t *values, unsigned n);

#endif
