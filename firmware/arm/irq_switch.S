@ The task switch: PendSV saves r4-r11 on the running task's process
@ stack, keeps its stack pointer, takes the other task's and returns into
@ it through the exception return in LR.
    .syntax unified
    .thumb
    .text

    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    mrs r0, psp
    stmdb r0!, {r4-r11}
    ldr r1, =g_irq_current
    ldr r2, [r1]
    ldr r3, =g_irq_tasks
    str r0, [r3, r2, lsl #3]
    eor r2, r2, #1
    str r2, [r1]
    ldr r0, [r3, r2, lsl #3]
    ldmia r0!, {r4-r11}
    msr psp, r0
    ldr r1, =g_irq_switches
    ldr r2, [r1]
    adds r2, #1
    str r2, [r1]
    bx lr
    .size PendSV_Handler, . - PendSV_Handler
    .pool
