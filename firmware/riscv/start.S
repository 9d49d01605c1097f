/* RV32 start-up. The vector table sits at 0x0: the reset entry _start (a
 * jump to the start-up code), then the handler address of each interrupt as
 * table-driven interrupt controllers read it; unexpected interrupts and
 * exceptions all end in trap_entry. The start-up code sets the stack and
 * global pointer, copies and clears RAM and installs the trap vector. */
    .section .vectors, "a"
    .globl vector_table
    .type vector_table, @object
    /* A plain label: no function of the debug information starts in a
     * section without line rows. */
    .globl _start
vector_table:
_start:
    j reset_handler
    .balign 4
    .rept 15
    .word trap_entry
    .endr
    .size vector_table, . - vector_table

    .section .text.init, "ax"
    /* No linker relaxation here: the assembler's debug information gives
     * each function the length it had before relaxing, and relaxed address
     * loads would leave it longer than the code. The calls are plain jal,
     * as relaxing would have made them. */
    .option norelax
    .type reset_handler, @function
reset_handler:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, _stack_top
    la t0, trap_entry
    csrw mtvec, t0

    la t0, _sidata
    la t1, _sdata
    la t2, _edata
1:  bgeu t1, t2, 2f
    lw t3, 0(t0)
    sw t3, 0(t1)
    addi t0, t0, 4
    addi t1, t1, 4
    j 1b
2:  la t1, _sbss
    la t2, _ebss
3:  bgeu t1, t2, 4f
    sw zero, 0(t1)
    addi t1, t1, 4
    j 3b
4:  jal main
5:  j 5b
    .size reset_handler, . - reset_handler

    /* Direct-mode mtvec needs 4-byte alignment. */
    .balign 4
    .globl trap_entry
    .type trap_entry, @function
trap_entry:
    csrr a0, mcause
    csrr a1, mepc
    jal trap_handler
6:  j 6b
    .size trap_entry, . - trap_entry
