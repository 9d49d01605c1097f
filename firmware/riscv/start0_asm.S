/* RV32 start-up written by hand at address 0, assembled with -g: _start is
 * a bare label (no function symbol, no size), as start-up files are. Before
 * start0_init it runs two hand-written routines, each followed by constants
 * in the code section: asm_count, a function symbol without a size, and
 * asm_bare, a bare label. Neither the routines nor their constants have a
 * size, and RISC-V code has no data mapping symbols the debugger reads.
 * start0_init (C) calls asm_tail, a function symbol without a size that
 * ends its section: the constant pool after it, in a section of its own,
 * has no symbol and no line rows. */
    .option norelax

    .section .text.init, "ax"
    .globl _start
_start:
    la gp, __global_pointer$
    la sp, _stack_top
    li s0, 30
1:  li a0, 5
    call asm_count
    addi s0, s0, -1
    bnez s0, 1b
    li s0, 20
2:  mv a0, s0
    call asm_bare
    addi s0, s0, -1
    bnez s0, 2b
    call start0_init
3:  j 3b

    .text
    .globl asm_count
    .type asm_count, @function
asm_count:
    addi a0, a0, 1
    addi a0, a0, 2
    ret
    .type asm_count_text, @object
asm_count_text:
    .asciz "counted by a routine without a size; these bytes are no code"

    .balign 4, 0
    .globl asm_bare
asm_bare:
    slli a0, a0, 1
    ret
    .balign 4, 0
    .type asm_bare_words, @object
asm_bare_words:
    .word 0x00000013, 0x00a50533, 0xfff00793, 0x12345678

    .section .text.asm_tail, "ax"
    .option push
    .option norvc
    .balign 4
    .globl asm_tail
    .type asm_tail, @function
asm_tail:
    lla a1, .Ltail_pool
    lw a1, 4(a1)
    add a0, a0, a1
    ret
    .option pop

    .section .text.asm_tail_pool, "a"
    .balign 4
.Ltail_pool:
    .word 0x00000013, 0x00000007, 0x00a50533, 0xfff00793
