/* The Cortex-M0 port of the test kernel, as FreeRTOS's newer ARM_CM0 port
 * saves a task: PendSV keeps the task's exception return value, r4-r7 and
 * r8-r11 below the frame the processor stacked, in that order; ARMv6-M
 * has no stmdb, so the space is made first and filled upwards. With
 * RTOS_PORT_CM0_CLASSIC as the older port does: r4-r7 and r8-r11 only,
 * every task returning to thread mode on its process stack. SVC starts
 * the first task, and busy_spin is a leaf that keeps the stack pointer
 * 4 mod 8, so that an exception taken in it stacks a padded frame. */
#ifdef RTOS_PORT_CM0_CLASSIC
#define SAVED_BYTES 32
#define HIGH_AT 16
#else
#define SAVED_BYTES 36
#define HIGH_AT 20
#endif
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .text

    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    mrs r0, psp
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    subs r0, r0, #SAVED_BYTES
    str r0, [r1]
    mov r3, lr
#ifdef RTOS_PORT_CM0_CLASSIC
    stmia r0!, {r4-r7}
#else
    stmia r0!, {r3-r7}
#endif
    mov r4, r8
    mov r5, r9
    mov r6, r10
    mov r7, r11
    stmia r0!, {r4-r7}
    push {r2, r3}
    cpsid i
    bl vTaskSwitchContext
    cpsie i
    pop {r2, r3}
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    ldr r0, [r1]
    adds r0, r0, #HIGH_AT
    ldmia r0!, {r4-r7}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    msr psp, r0
    subs r0, r0, #SAVED_BYTES
#ifdef RTOS_PORT_CM0_CLASSIC
    ldmia r0!, {r4-r7}
#else
    ldmia r0!, {r3-r7}
#endif
    bx r3
    .size PendSV_Handler, . - PendSV_Handler

    .global SVC_Handler
    .type SVC_Handler, %function
    .thumb_func
SVC_Handler:
    ldr r3, =0xFFFFFFFD
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    ldr r0, [r1]
    adds r0, r0, #HIGH_AT
    ldmia r0!, {r4-r7}
    mov r8, r4
    mov r9, r5
    mov r10, r6
    mov r11, r7
    msr psp, r0
    subs r0, r0, #SAVED_BYTES
#ifdef RTOS_PORT_CM0_CLASSIC
    ldmia r0!, {r4-r7}
#else
    ldmia r0!, {r3-r7}
#endif
    bx r3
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
