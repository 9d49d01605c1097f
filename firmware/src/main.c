/* Main loop of the test firmware: runs forever so a debugger can halt,
 * step and watch it at any time. */
#include "firmware.h"

static inline __attribute__((always_inline)) uint32_t mix(uint32_t a, uint32_t b)
{
    return (a << 3) ^ (b + (uint32_t)QUELT_TEST_MACRO(1));
}

int main(void)
{
    for (;;) {
        g_counter++;

        for (uint32_t i = 0; i < WORK_ITEMS_PER_PASS; ++i)
            work_item(i);

        g_chain_result = level1(g_counter);
        g_result = fact(5u);

        g_op = (g_counter & 1u) ? op_mul : op_add;
        g_state_ptr->origin.y = (int16_t)g_op((int)g_counter, 2);

        g_switch_result = dispatch(g_counter % 13u);
        g_nonzero_count = count_nonzero(g_array, ARRAY_LEN);
        g_scb_base = read_scb_base();
        g_word.u32 = mix(g_word.u32, bump_static());
        g_state.checksum += g_const_table[g_counter & 7u];

#if defined(QUELT_FW_CPP)
        cpp_unit_step();
#endif
        if (g_itm_enabled)
            itm_write("hello");
        if (g_semihost_enabled)
            semihost_write("hello\n");
    }
}
