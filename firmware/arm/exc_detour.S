@ A function that returns into another function instead of its caller:
@ exc_detour keeps its return address in r12 and returns to the start of
@ exc_landing, which counts the landing and goes on to that address.
@ And a veneer: exc_veneer goes on to exc_far by loading the PC from a
@ literal, leaving the link register alone, so exc_far returns straight to
@ exc_veneer's caller.
    .syntax unified
    .thumb
    .text

    .global exc_landing
    .type exc_landing, %function
    .thumb_func
exc_landing:
    ldr r0, =g_exc_landed
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx r12
    .size exc_landing, . - exc_landing
    .pool

    .global exc_detour
    .type exc_detour, %function
    .thumb_func
exc_detour:
    mov r12, lr
    ldr r0, =exc_landing
    mov lr, r0
    bx lr
    .size exc_detour, . - exc_detour
    .pool

    .global exc_veneer
    .type exc_veneer, %function
    .thumb_func
exc_veneer:
    ldr pc, =exc_far
    .size exc_veneer, . - exc_veneer
    .pool

    .global exc_far
    .type exc_far, %function
    .thumb_func
exc_far:
    ldr r0, =g_exc_far
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr
    .size exc_far, . - exc_far
    .pool
