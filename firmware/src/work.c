/* The functions main() calls. noipa keeps each one a real, separately
 * callable function with its own name at every optimisation level (no
 * clones, no inlining into the caller). */
#include "firmware.h"

#define KEEP __attribute__((noipa))

KEEP void work_item(uint32_t index)
{
    g_work_sum += index ^ g_counter;
}

KEEP uint32_t level3(uint32_t v)
{
    return v * 7u + (uint32_t)QUELT_TEST_MACRO(2);
}

KEEP uint32_t level2(uint32_t v)
{
    uint32_t r = level3(v + 1u);
    g_state.checksum += r;
    return r;
}

KEEP uint32_t level1(uint32_t v)
{
    uint32_t r = level2(v + 1u);
    g_state.id ^= r;
    return r;
}

/* The store after the recursive call keeps a real call frame per level even
 * at -O2 (no tail-recursion rewrite into a loop). */
KEEP uint32_t fact(uint32_t n)
{
    if (n <= 1u)
        return 1u;
    uint32_t r = n * fact(n - 1u);
    g_fact_last = r;
    return r;
}

KEEP int op_add(int a, int b)
{
    return a + b;
}

KEEP int op_mul(int a, int b)
{
    return a * b;
}

/* Dense cases with different side effects: the compiler has to branch
 * through a table (tbb/tbh on Thumb-2) rather than turn it into a lookup. */
KEEP uint32_t dispatch(uint32_t selector)
{
    uint32_t r = 0;
    switch (selector) {
    case 0:
        g_state.bytes[0]++;
        break;
    case 1:
        g_state.origin.x--;
        break;
    case 2:
        g_word.u16[1] += 3u;
        break;
    case 3:
        g_flags.count++;
        break;
    case 4:
        g_mode = MODE_STEP;
        break;
    case 5:
        g_mode = MODE_RUN;
        r = level3(selector);
        break;
    case 6:
        g_array[selector] = -g_array[selector];
        break;
    case 7:
        g_flags.delta = (signed)(g_flags.delta + 1);
        break;
    case 8:
        g_state.path[2].y ^= 1;
        break;
    case 9:
        r = (uint32_t)g_op(3, 4);
        break;
    case 10:
        g_word.u8[3] = (uint8_t)g_counter;
        break;
    case 11:
        g_flags.ready = !g_flags.ready;
        break;
    default:
        r = 0xFFu;
        break;
    }
    return r;
}

KEEP uint32_t count_nonzero(const int *values, uint32_t n)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
#if defined(__arm__)
        /* A conditional add whose condition fails for every zero entry. */
        __asm__ volatile("cmp %1, #0\n\t"
                         "it ne\n\t"
                         "addne %0, %0, #1"
                         : "+r"(count)
                         : "r"(values[i])
                         : "cc");
#else
        count += values[i] != 0;
#endif
    }
    return count;
}

KEEP uint32_t read_scb_base(void)
{
    uint32_t v;
#if defined(__arm__)
    /* Loaded from a literal pool word, not built with movw/movt. */
    __asm__ volatile("ldr %0, =0xE000ED00" : "=r"(v));
#else
    v = 0xE000ED00u;
    __asm__ volatile("" : "+r"(v));
#endif
    return v;
}

KEEP uint32_t bump_static(void)
{
    static uint32_t s_calls;
    return ++s_calls;
}
