/* Shared declarations of the test firmware. The names here are what the
 * debugger tests look for, so keep them stable. */
#ifndef QUELT_FIRMWARE_H
#define QUELT_FIRMWARE_H

#include <stdint.h>

/* Only with -g3 does this reach the debug information (.debug_macro). */
#define QUELT_TEST_MACRO(x) ((x) * 3)

#define WORK_ITEMS_PER_PASS 1000u
/* The initialiser of g_array lists exactly 16 values; a smaller length would not fit them, a
   larger one would add zeros. */
#define ARRAY_LEN 16u

struct point {
    int16_t x;
    int16_t y;
};

/* The members pack without padding: 4 + 4 + 8 + 16 + 4 gives 36 bytes, with checksum at offset 32. */
struct state {
    uint32_t id;
    struct point origin;
    uint8_t bytes[8];
    struct point path[4];
    uint32_t checksum;
};

/* All members share the same four bytes. With 0x11223344 in u32, a little-endian target reads
   u16[0] as 0x3344 and u8[0] as 0x44. */
union word {
    uint32_t u32;
    uint16_t u16[2];
    uint8_t u8[4];
    float f;
};

/* The values jump from 2 to 7, so 3 to 6 have no name. */
enum mode {
    MODE_IDLE = 0,
    MODE_RUN = 1,
    MODE_STEP = 2,
    MODE_HALT = 7
};

/* The widths add up to 32 bits. The mode field reaches 7, just enough for MODE_HALT, and delta
   covers -16 to 15. */
struct flags {
    unsigned ready : 1;
    unsigned mode : 3;
    unsigned count : 12;
    signed delta : 5;
    unsigned spare : 11;
};

typedef int (*op_fn)(int a, int b);

/* Globals (data.c) */
extern volatile uint32_t g_counter;
extern volatile uint32_t g_itm_enabled;
extern volatile uint32_t g_semihost_enabled;
extern struct state g_state;
extern union word g_word;
extern enum mode g_mode;
extern struct flags g_flags;
extern int g_array[ARRAY_LEN];
/* Initially points at g_state, so a write through it changes that same object. */
extern struct state *g_state_ptr;
extern const uint16_t g_const_table[8];
extern op_fn g_op;
extern volatile uint32_t g_work_sum;
extern volatile uint32_t g_fact_last;
extern volatile uint32_t g_result;
extern volatile uint32_t g_chain_result;
extern volatile uint32_t g_switch_result;
extern volatile uint32_t g_nonzero_count;
extern volatile uint32_t g_scb_base;

/* Functions (work.c) */
void work_item(uint32_t index);
uint32_t level1(uint32_t v);
uint32_t level2(uint32_t v);
uint32_t level3(uint32_t v);
uint32_t fact(uint32_t n);
int op_add(int a, int b);
int op_mul(int a, int b);
uint32_t dispatch(uint32_t selector);
uint32_t count_nonzero(const int *values, uint32_t n);
uint32_t read_scb_base(void);
uint32_t bump_static(void);

/* Target output (io.c) */
void itm_write(const char *text);
void semihost_write(const char *text);

#ifdef __cplusplus
extern "C" {
#endif
/* C linkage keeps the symbol unmangled, so C and C++ code link to the same name. */
void cpp_unit_step(void);
#ifdef __cplusplus
}
#endif

#endif
