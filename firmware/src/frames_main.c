/* Main loop of the call-frame program: the shapes of call that a debugger
 * has to unwind. The 3-deep chain and the recursion come from work.c; here
 * an inlined function that calls out, and a tail call. */
#include "firmware.h"

#define KEEP __attribute__((noipa))

volatile uint32_t g_frames_leaf_arg;
volatile uint32_t g_frames_total;
/* A one-letter name, which a location text could also read as a number. */
volatile uint32_t a;

KEEP uint32_t frames_leaf(uint32_t v)
{
    g_frames_leaf_arg = v;
    return v * 3u + 1u;
}

/* Inlined into frames_outer at every optimisation level, with a real call
 * inside it. */
static inline __attribute__((always_inline)) uint32_t frames_inlined(uint32_t v)
{
    uint32_t r = frames_leaf(v + 2u);
    g_frames_total += r;
    return r ^ v;
}

/* At -O2 the call becomes a branch: frames_leaf returns straight into
 * frames_outer. */
KEEP uint32_t frames_tail(uint32_t v)
{
    return frames_leaf(v ^ 5u);
}

KEEP uint32_t frames_outer(uint32_t v)
{
    /* Lives across both calls. */
    uint32_t keep = v * 11u;
    uint32_t r = frames_inlined(v);
    r += frames_tail(r);
    return r + keep;
}

int main(void)
{
    for (;;) {
        g_counter++;
        g_chain_result = level1(g_counter);
        g_result = fact(5u);
        g_frames_total += frames_outer(g_counter);
        a = g_counter;
    }
}
