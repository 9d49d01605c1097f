/* Data of the expression test program. Plain C with fixed-size types only,
 * so that the same file compiles for the target and for the host: a host
 * program built from it prints what C makes of an expression over the very
 * values the target holds. */
#include "src/expr_data.h"

int32_t e_i = -7;
int32_t e_j = 3;
uint32_t e_u = 7u;
uint32_t e_big = 0xF0000001u;
int16_t e_s = -300;
uint16_t e_us = 65000u;
int8_t e_c = -5;
uint8_t e_uc = 200u;
int64_t e_ll = -1234567890123ll;
uint64_t e_ull = 0x8000000000000001ull;
float e_f = 2.5f;
float e_g = -0.75f;
double e_d = 1.0e10;
double e_e = -3.25;
int32_t e_zero = 0;
int32_t e_arr[6] = { 10, -20, 30, -40, 50, -60 };
int32_t e_idx = 2;
enum e_color e_col = E_GREEN;
struct e_bits e_bf = { 5, 1, -3, 100 };

struct e_outer e_outer_v = { 11, { 22, { 33, 44 } }, 55 };
struct e_node e_nodes[3] = {
    { 1, &e_nodes[1] },
    { 2, &e_nodes[2] },
    { 3, 0 },
};
struct e_node *e_head = &e_nodes[0];
struct e_node *e_null = 0;
int32_t *e_ptr = &e_arr[1];
