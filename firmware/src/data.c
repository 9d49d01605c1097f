/* Globals of every shape the variable views and expression tests need. */
#include "firmware.h"

volatile uint32_t g_counter;
volatile uint32_t g_itm_enabled = 1;
volatile uint32_t g_semihost_enabled = 0;

struct state g_state = {
    .id = 0x51u,
    .origin = { .x = -3, .y = 4 },
    .bytes = { 1, 2, 3, 4, 5, 6, 7, 8 },
    .path = { { 0, 0 }, { 1, 1 }, { 2, 4 }, { 3, 9 } },
    .checksum = 0,
};

union word g_word = { .u32 = 0x11223344u };

enum mode g_mode = MODE_RUN;

struct flags g_flags = { .ready = 1, .mode = 5, .count = 100, .delta = -2, .spare = 0 };

/* Zeros in it make count_nonzero's conditional add fail part of the time. */
int g_array[ARRAY_LEN] = { 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, -1 };

struct state *g_state_ptr = &g_state;

const uint16_t g_const_table[8] = { 0x0001, 0x0010, 0x0100, 0x1000, 0xAAAA, 0x5555, 0xFFFF, 0x1234 };

op_fn g_op = op_add;

volatile uint32_t g_work_sum;
volatile uint32_t g_fact_last;
volatile uint32_t g_result;
volatile uint32_t g_chain_result;
volatile uint32_t g_switch_result;
volatile uint32_t g_nonzero_count;
volatile uint32_t g_scb_base;
