/* Compute runs of other shapes than long_main.c, for measuring the
 * simulated core: g_compute_shape (a word in flash a loader may patch, as
 * g_compute_passes) picks one.
 *   0: hashing and sorting in RAM with deep stack traffic: a byte-wise hash
 *      of a key table, a recursive quicksort, and a recursion whose frames
 *      hold arrays that are filled and summed.
 *   1: many short basic blocks: a state machine whose states are a few
 *      instructions each, ending in branches that depend on the data.
 * main() runs g_compute_passes passes and then stops at compute_done, a
 * break instruction. g_compute_quiet fills a page of its own that nothing
 * touches, for data events on RAM the run never reaches. */
#include <stdint.h>

#define KEEP __attribute__((noipa))

const uint32_t g_compute_passes = 40;
const uint32_t g_compute_shape = 0;

uint32_t g_compute_keys[512];
uint32_t g_compute_hash[256];
uint32_t g_compute_result;
uint32_t g_compute_pass;
uint32_t g_compute_states[16];
__attribute__((aligned(1024))) uint32_t g_compute_quiet[256];

KEEP void compute_done(void)
{
#if defined(__arm__)
    __asm__ volatile("bkpt #1");
#else
    __asm__ volatile("ebreak");
#endif
    for (;;) {
    }
}

KEEP void compute_fill(uint32_t seed)
{
    uint32_t s = seed;
    for (unsigned i = 0; i < 512; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        g_compute_keys[i] = s;
    }
}

/* FNV-1a over the bytes of each key, into a table of buckets. */
KEEP void compute_hash(const uint32_t* keys, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* bytes = (const uint8_t*)&keys[i];
        uint32_t h = 2166136261u;
        for (unsigned b = 0; b < 4; ++b)
            h = (h ^ bytes[b]) * 16777619u;
        g_compute_hash[h & 255u] += h >> 8;
    }
}

KEEP void compute_sort(uint32_t* v, int lo, int hi)
{
    while (lo < hi) {
        const uint32_t pivot = v[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (v[i] < pivot)
                ++i;
            while (v[j] > pivot)
                --j;
            if (i <= j) {
                const uint32_t t = v[i];
                v[i] = v[j];
                v[j] = t;
                ++i;
                --j;
            }
        }
        /* The smaller side recursively: the stack stays bounded. */
        if (j - lo < hi - i) {
            compute_sort(v, lo, j);
            lo = i;
        } else {
            compute_sort(v, i, hi);
            hi = j;
        }
    }
}

/* Frames of 16 words each, filled on the way down and summed on the way up. */
KEEP uint32_t compute_descend(unsigned depth, uint32_t x)
{
    volatile uint32_t frame[16];
    for (unsigned i = 0; i < 16; ++i)
        frame[i] = x + i * depth;
    const uint32_t below = depth == 0 ? x : compute_descend(depth - 1u, x * 33u + depth);
    uint32_t sum = below;
    for (unsigned i = 0; i < 16; ++i)
        sum += frame[i] ^ (sum >> 3);
    return sum;
}

/* Each state a few instructions and a branch on the data. */
KEEP uint32_t compute_machine(uint32_t x, unsigned steps)
{
    unsigned state = 0;
    for (unsigned n = 0; n < steps; ++n) {
        switch (state) {
        case 0: x += 3u; state = (x & 1u) ? 1u : 2u; break;
        case 1: x ^= x >> 3; state = (x & 2u) ? 3u : 4u; break;
        case 2: x -= 7u; state = (x & 4u) ? 5u : 0u; break;
        case 3: x *= 5u; state = x > 0x80000000u ? 6u : 1u; break;
        case 4: x = (x << 1) | (x >> 31); state = 7u; break;
        case 5: x += x >> 5; state = (x & 8u) ? 2u : 6u; break;
        case 6: x ^= 0x9E3779B9u; state = (x & 16u) ? 7u : 0u; break;
        default: x -= x >> 2; state = (x & 32u) ? 3u : 5u; break;
        }
        g_compute_states[state] += 1u;
    }
    return x;
}

int main(void)
{
    /* Read through volatile accesses: the compiler must not fold them. */
    const uint32_t passes = *(const volatile uint32_t*)&g_compute_passes;
    const uint32_t shape = *(const volatile uint32_t*)&g_compute_shape;
    uint32_t result = 0;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        g_compute_pass = pass;
        if (shape == 0) {
            compute_fill(pass * 2654435761u + 1u);
            compute_hash(g_compute_keys, 512);
            compute_sort(g_compute_keys, 0, 511);
            result += g_compute_keys[pass & 511u] + compute_descend(24u, pass);
        } else {
            result = compute_machine(result + pass, 4000u);
        }
    }
    g_compute_result = result;
    compute_done();
    return 0;
}
