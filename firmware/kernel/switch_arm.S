/* Cortex-M context switch of the small kernel. The saved context, from the
 * saved stack pointer up: r4-r11, then the return address (9 words). */
    .syntax unified
    .thumb
    .text

    .global qk_switch
    .type qk_switch, %function
    .thumb_func
qk_switch:
    push {r4-r11, lr}
    str sp, [r0]
    mov sp, r1
    pop {r4-r11, pc}
    .size qk_switch, . - qk_switch
