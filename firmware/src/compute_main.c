/* Compute runs of other shapes than long_main.c, for measuring the
 * simulated core: g_compute_shape (a word in flash a loader may patch, as
 * g_compute_passes) picks one.
 *   0: hashing and sorting in RAM with deep stack traffic: a byte-wise hash
 *      of a key table, a recursive quicksort, and a recursion whose frames
 *      hold arrays that are filled and summed.
 *   1: many short basic blocks: a state machine whose states are a few
 *      instructions each, ending in branches that depend on the data.
 *   2: tight register arithmetic: rounds of additions, exclusive ors and
 *      rotations on four words held in registers, no memory traffic.
 *   3: tight loops of ALU operations: loops of two to four instructions
 *      (a bit count, a multiply-accumulate, a shift-and-add).
 *   4: calls: small functions called in a loop, with and without frames.
 *   5: table look-ups: a table-driven CRC over a buffer (a table in flash)
 *      and a substitution through a table in RAM.
 *   6: stores: records copied whole and field by field, strings built byte
 *      by byte into RAM, and a word copy unrolled as memcpy-like code is.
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

/* Four words in registers, mixed as a stream cipher's quarter rounds. */
KEEP uint32_t compute_registers(uint32_t a, unsigned rounds)
{
    uint32_t b = a ^ 0x9E3779B9u;
    uint32_t c = a * 3u + 1u;
    uint32_t d = ~a;
    for (unsigned n = 0; n < rounds; ++n) {
        a += b; d ^= a; d = (d << 16) | (d >> 16);
        c += d; b ^= c; b = (b << 12) | (b >> 20);
        a += b; d ^= a; d = (d << 8) | (d >> 24);
        c += d; b ^= c; b = (b << 7) | (b >> 25);
    }
    return a ^ b ^ c ^ d;
}

/* Loops of a few instructions each. */
KEEP uint32_t compute_alu(uint32_t x, unsigned count)
{
    uint32_t bits = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t v = x + i;
        while (v != 0u) {
            v &= v - 1u;
            ++bits;
        }
    }
    uint32_t acc = bits;
    for (unsigned i = 0; i < count; ++i)
        acc = acc * 17u + i;
    uint32_t y = acc;
    for (unsigned i = 0; i < count; ++i)
        y += y << 1;
    return acc ^ y;
}

KEEP uint32_t compute_leaf_add(uint32_t a, uint32_t b)
{
    return a + b * 3u;
}

KEEP uint32_t compute_leaf_mix(uint32_t a)
{
    return (a >> 7) ^ (a << 9) ^ 0x5bd1e995u;
}

KEEP uint32_t compute_framed(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t x = compute_leaf_add(a, b);
    x = compute_leaf_mix(x ^ c);
    return compute_leaf_add(x, c);
}

/* Calls in a loop: leaves without a frame and a function that calls two. */
KEEP uint32_t compute_calls(uint32_t x, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        x = compute_leaf_add(x, i);
        x = compute_leaf_mix(x);
        x = compute_framed(x, i, x >> 3);
    }
    return x;
}

/* The reflected CRC-32 table, in flash. */
#define CRC_T(n) ((((n) & 1u) ? 0xEDB88320u : 0u) ^ ((n) >> 1))
#define CRC_T2(n) CRC_T(CRC_T(n))
#define CRC_T4(n) CRC_T2(CRC_T2(n))
#define CRC_T8(n) CRC_T4(CRC_T4(n))
#define CRC_ROW(n) CRC_T8(n), CRC_T8(n + 1u), CRC_T8(n + 2u), CRC_T8(n + 3u)
#define CRC_ROW16(n) CRC_ROW(n), CRC_ROW(n + 4u), CRC_ROW(n + 8u), CRC_ROW(n + 12u)
#define CRC_ROW64(n) CRC_ROW16(n), CRC_ROW16(n + 16u), CRC_ROW16(n + 32u), CRC_ROW16(n + 48u)
static const uint32_t s_crc_table[256] = {CRC_ROW64(0u), CRC_ROW64(64u), CRC_ROW64(128u), CRC_ROW64(192u)};

uint8_t g_compute_sbox[256];

/* A table-driven CRC over the key table's bytes, then a substitution of
 * each byte through a table in RAM. */
KEEP uint32_t compute_tables(uint32_t seed)
{
    const uint8_t* bytes = (const uint8_t*)g_compute_keys;
    uint32_t crc = ~seed;
    for (unsigned i = 0; i < sizeof g_compute_keys; ++i)
        crc = s_crc_table[(crc ^ bytes[i]) & 255u] ^ (crc >> 8);
    uint32_t sum = 0;
    for (unsigned i = 0; i < 1024u; ++i)
        sum += g_compute_sbox[(bytes[i] + crc + i) & 255u];
    return ~crc + sum;
}

struct compute_record {
    uint32_t id;
    uint16_t kind;
    uint16_t flags;
    uint32_t stamp;
    char name[12];
};

struct compute_record g_compute_records[32];
struct compute_record g_compute_copies[32];
char g_compute_text[512];
uint32_t g_compute_words[256];
uint32_t g_compute_mirror[256];

/* Words copied four at a time, then the rest one by one. */
KEEP void compute_copy_words(uint32_t* to, const uint32_t* from, unsigned count)
{
    for (; count >= 4u; count -= 4u, to += 4, from += 4) {
        const uint32_t a = from[0], b = from[1], c = from[2], d = from[3];
        to[0] = a;
        to[1] = b;
        to[2] = c;
        to[3] = d;
    }
    while (count--)
        *to++ = *from++;
}

/* A record's name and a line of text built a character at a time. */
KEEP char* compute_put_text(char* to, const char* text, uint32_t number)
{
    while (*text)
        *to++ = *text++;
    char digits[10];
    unsigned n = 0;
    do {
        digits[n++] = (char)('0' + number % 10u);
        number /= 10u;
    } while (number != 0u);
    while (n)
        *to++ = digits[--n];
    *to++ = ';';
    return to;
}

KEEP uint32_t compute_stores(uint32_t seed)
{
    for (unsigned i = 0; i < 32u; ++i) {
        struct compute_record* r = &g_compute_records[i];
        r->id = seed + i;
        r->kind = (uint16_t)(i & 7u);
        r->flags = (uint16_t)(seed >> 3);
        r->stamp = seed * 2654435761u + i;
        char* end = compute_put_text(r->name, "rec", i);
        *end = 0;
    }
    for (unsigned i = 0; i < 32u; ++i)
        g_compute_copies[31u - i] = g_compute_records[i];
    char* text = g_compute_text;
    for (unsigned i = 0; i < 24u; ++i)
        text = compute_put_text(text, g_compute_copies[i].name, g_compute_copies[i].stamp);
    for (unsigned i = 0; i < 256u; ++i)
        g_compute_words[i] = seed ^ (i * 0x01010101u);
    compute_copy_words(g_compute_mirror, g_compute_words, 256u);
    compute_copy_words(g_compute_words + 1, g_compute_mirror, 255u);
    return g_compute_mirror[seed & 255u] + (uint32_t)(text - g_compute_text);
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
        } else if (shape == 1) {
            result = compute_machine(result + pass, 4000u);
        } else if (shape == 2) {
            result += compute_registers(result + pass, 3000u);
        } else if (shape == 3) {
            result += compute_alu(result + pass, 1000u);
        } else if (shape == 4) {
            result = compute_calls(result + pass, 2000u);
        } else if (shape == 6) {
            result += compute_stores(result + pass);
        } else {
            if (pass == 0) {
                compute_fill(12345u);
                for (unsigned i = 0; i < 256u; ++i)
                    g_compute_sbox[i] = (uint8_t)(i * 167u + 13u);
            }
            result += compute_tables(result + pass);
        }
    }
    g_compute_result = result;
    compute_done();
    return 0;
}
