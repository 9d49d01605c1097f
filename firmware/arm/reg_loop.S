@ A loop of register arithmetic and no memory traffic, then a store to an
@ address nothing backs in the middle of the block after it, between loads. The trace
@ tests run it on the simulated target and on QEMU and compare what each
@ executed, up to and with the faulting store. Linked at 0 by
@ line_rows.ld: the vector table comes first.
    .syntax unified
    .thumb
    .text
    .word 0x20001000
    .word reset
    .word reg_loop_hang
    .word reg_loop_fault
    .word reg_loop_fault
    .word reg_loop_fault
    .word reg_loop_fault
    .org 0x40

    .global reset
    .type reset, %function
    .thumb_func
reset:
    movs r0, #1
    movw r1, #0x79B9
    movt r1, #0x9E37
    movs r2, #3
    movs r3, #200
@ One translated block, two- and four-byte instructions, run 200 times.
    .global reg_loop
reg_loop:
    add r0, r1
    eors r2, r0
    add.w r2, r2, r2, ror #16
    eor.w r1, r1, r2, ror #20
    adds r0, r0, r1
    eor.w r2, r2, r0, ror #24
    add.w r1, r1, r2, ror #25
    subs r3, #1
    bne reg_loop
@ The store faults after five instructions of its block, the second of
@ its three accesses (a word load before it, a byte load after it).
    adds r0, #1
    eors r1, r0
    ldr r5, reg_loop_literal
    movw r4, #0x0000
    movt r4, #0xF000
    .global reg_loop_store
reg_loop_store:
    str r0, [r4]
    adds r0, #5
    ldrb r6, reg_loop_literal
    b .
    .balign 4
reg_loop_literal:
    .word 0x5A5A5A5A
    .size reset, . - reset

    .global reg_loop_hang
    .type reg_loop_hang, %function
    .thumb_func
reg_loop_hang:
    b reg_loop_hang
    .size reg_loop_hang, . - reg_loop_hang

    .global reg_loop_fault
    .type reg_loop_fault, %function
    .thumb_func
reg_loop_fault:
    b reg_loop_fault
    .size reg_loop_fault, . - reg_loop_fault
