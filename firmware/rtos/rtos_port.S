/* The Cortex-M3 port of the test kernel: the switch in PendSV saves r4-r11
 * on the task's stack below the frame the processor stacked, SVC starts the
 * first task, and busy_spin is a leaf that keeps the stack pointer 4 mod 8,
 * so that an exception taken in it stacks a padded frame. */
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .text

    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    mrs r0, psp
    isb
    ldr r3, =pxCurrentTCB
    ldr r2, [r3]
    stmdb r0!, {r4-r11}
    str r0, [r2]
    push {r3, lr}
    cpsid i
    bl vTaskSwitchContext
    cpsie i
    pop {r3, lr}
    ldr r1, [r3]
    ldr r0, [r1]
    ldmia r0!, {r4-r11}
    msr psp, r0
    isb
    bx lr
    .size PendSV_Handler, . - PendSV_Handler

    .global SVC_Handler
    .type SVC_Handler, %function
    .thumb_func
SVC_Handler:
    ldr r3, =pxCurrentTCB
    ldr r1, [r3]
    ldr r0, [r1]
    ldmia r0!, {r4-r11}
    msr psp, r0
    isb
    mov r0, #0
    msr basepri, r0
    ldr lr, =0xFFFFFFFD
    bx lr
    .size SVC_Handler, . - SVC_Handler

    .global vPortStartFirstTask
    .type vPortStartFirstTask, %function
    .thumb_func
vPortStartFirstTask:
    cpsie i
    dsb
    isb
    svc 0
    nop
    .size vPortStartFirstTask, . - vPortStartFirstTask

    .global busy_spin
    .type busy_spin, %function
    .thumb_func
busy_spin:
    .cfi_startproc
    push {r4}
    .cfi_def_cfa_offset 4
    .cfi_offset r4, -4
1:
    ldr r4, [r0]
    adds r4, r4, #1
    str r4, [r0]
    b 1b
    .cfi_endproc
    .size busy_spin, . - busy_spin
    .ltorg
