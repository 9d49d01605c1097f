/* The assembler-source export program: shared declarations. */
#ifndef ASMX_H
#define ASMX_H
#include <stdint.h>

typedef int (*asmx_op)(int);

extern volatile uint32_t g_asmx_counter;
extern uint32_t g_asmx_seed;
extern const asmx_op g_asmx_ops[4];
extern int32_t g_asmx_table[8];
/* Indexed modulo 10 in main, so the array must keep at least ten elements. */
extern const char g_asmx_name[];

int asmx_a_step(int v);
int asmx_b_step(int v);
/* Any v above 9 returns -1; main's counter % 11 reaches that case with 10. */
int asmx_dispatch_byte(unsigned v);
int asmx_dispatch_half(unsigned v);
uint32_t asmx_wide_address(void);
uint32_t asmx_pool_constants(uint32_t v);
#endif
