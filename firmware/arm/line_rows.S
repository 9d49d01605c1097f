/* Line rows at chosen addresses, for the line-table queries. The code is
   Thumb no-ops; every row comes from a .loc directive, so each address and
   line below is exactly what the line table holds. Linked at 0 by
   line_rows.ld. Built twice: with function symbols, and with
   ROWS_NO_FUNCTIONS, where no function symbol is kept. */
    .syntax unified
    .thumb
    .text
    .file 1 "below.c"
    .file 2 "runs.c"
    .file 3 "near.c"
    .file 4 "far.c"
    .file 5 "next.c"

#ifdef ROWS_NO_FUNCTIONS
#define FUNCTION(name) .globl name; name:
#else
#define FUNCTION(name) .globl name; .type name, %function; .thumb_func; name:
#endif

/* 0x80: a row below the lowest function. */
    .org 0x80
    .loc 1 5 1
    nop
    nop

/* 0x100: line 10 runs from 0x100, goes on at 0x104, starts again at 0x110
   after line 11; line 12 runs from 0x118 and shares 0x120 with line 13. */
    .org 0x100
FUNCTION(runs)
    .loc 2 10 1
    nop
    nop
    .loc 2 10 1
    nop
    nop
    .loc 2 11 1
    nop
    nop
    nop
    nop
    .loc 2 10 1
    nop
    nop
    nop
    nop
    .loc 2 12 1
    nop
    nop
    nop
    nop
    .loc 2 12 1
    .loc 2 13 1
    nop
    nop
    nop
    nop
    .size runs, . - runs

/* 0x200: three lines of one file, 8 bytes each. */
    .org 0x200
FUNCTION(near)
    .loc 3 10 1
    nop
    nop
    nop
    nop
    .loc 3 11 1
    nop
    nop
    nop
    nop
    .loc 3 12 1
    nop
    nop
    nop
    nop
    .size near, . - near

/* 0x300: far.c has lines 10 and 1011 only (more than 1000 lines apart);
   next.c has 10, 1010 and 1011. (The assembler drops a row of line 0.) */
    .org 0x300
FUNCTION(spread)
    .loc 4 10 1
    nop
    nop
    .loc 4 1011 1
    nop
    nop
    .loc 5 10 1
    nop
    nop
    .loc 5 1010 1
    nop
    nop
    .loc 5 1011 1
    nop
    nop
    .size spread, . - spread
