/* Declarations of the expression test data (expr_data.c). */
#ifndef QUELT_EXPR_DATA_H
#define QUELT_EXPR_DATA_H

#include <stdint.h>

/* Declares values whose types exercise expression evaluation: signed and unsigned integers of
   several widths, floats, bit-fields, nested structs and a linked list. */
enum e_color { E_RED = 0, E_GREEN = 2, E_BLUE = 5 };

/* The fields take 21 bits: low holds 0 to 15, delta -32 to 31 and count 0 to 1023. */
struct e_bits {
    uint32_t low : 4;
    uint32_t flag : 1;
    int32_t delta : 6;
    uint32_t count : 10;
};

struct e_inner2 {
    int32_t b;
    int32_t c;
};

struct e_inner {
    int32_t a;
    struct e_inner2 in;
};

struct e_outer {
    int32_t first;
    struct e_inner mid;
    int32_t last;
};

/* A null next ends the list, as in the third element of e_nodes. */
struct e_node {
    int32_t v;
    struct e_node *next;
};

#ifdef __cplusplus
extern "C" {
#endif
extern int32_t e_i, e_j, e_zero, e_idx;
extern uint32_t e_u, e_big;
extern int16_t e_s;
extern uint16_t e_us;
extern int8_t e_c;
extern uint8_t e_uc;
extern int64_t e_ll;
extern uint64_t e_ull;
extern float e_f, e_g;
extern double e_d, e_e;
extern int32_t e_arr[6];
extern enum e_color e_col;
extern struct e_bits e_bf;
extern struct e_outer e_outer_v;
extern struct e_node e_nodes[3];
extern struct e_node *e_head;
extern struct e_node *e_null;
/* Starts at e_arr[1], so *e_ptr is -20 and e_ptr[-1] is 10. */
extern int32_t *e_ptr;
#ifdef __cplusplus
}
#endif

#endif
