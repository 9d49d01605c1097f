/* The Cortex-M33 port of the test kernel without TrustZone, as FreeRTOS's
 * ARM_CM33_NTZ port saves a task: PendSV stores s16-s31 when the task's
 * exception return value says it used the FPU (bit 4 clear), then PSPLIM,
 * that value and r4-r11, below the basic or extended frame the processor
 * stacked. The program runs in the secure state QEMU's mps2-an505 starts
 * in. vPortSetupFPU grants the FPU access; fpu_spin loads every
 * single-precision register and spins with the stack pointer 4 mod 8, so
 * that the tick stacks a padded extended frame. */
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .fpu fpv5-sp-d16
    .text

    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    mrs r0, psp
    tst lr, #0x10
    it eq
    vstmdbeq r0!, {s16-s31}
    mrs r2, psplim
    mov r3, lr
    stmdb r0!, {r2-r11}
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    str r0, [r1]
    cpsid i
    bl vTaskSwitchContext
    cpsie i
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    ldr r0, [r1]
    ldmia r0!, {r2-r11}
    tst r3, #0x10
    it eq
    vldmiaeq r0!, {s16-s31}
    msr psplim, r2
    msr psp, r0
    bx r3
    .size PendSV_Handler, . - PendSV_Handler

    .global SVC_Handler
    .type SVC_Handler, %function
    .thumb_func
SVC_Handler:
    ldr r2, =pxCurrentTCB
    ldr r1, [r2]
    ldr r0, [r1]
    ldmia r0!, {r2-r11}
    msr psplim, r2
    msr psp, r0
    isb
    mov r0, #0
    msr basepri, r0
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

    .global vPortSetupFPU
    .type vPortSetupFPU, %function
    .thumb_func
vPortSetupFPU:
    ldr r0, =0xE000ED88
    ldr r1, [r0]
    orr r1, r1, #(0xF << 20)
    str r1, [r0]
    dsb
    isb
    bx lr
    .size vPortSetupFPU, . - vPortSetupFPU

    .global fpu_spin
    .type fpu_spin, %function
    .thumb_func
fpu_spin:
    .cfi_startproc
    push {r4}
    .cfi_def_cfa_offset 4
    .cfi_offset r4, -4
    vldmia r0, {s0-s31}
2:
    ldr r4, [r1]
    adds r4, r4, #1
    str r4, [r1]
    b 2b
    .cfi_endproc
    .size fpu_spin, . - fpu_spin
    .ltorg
