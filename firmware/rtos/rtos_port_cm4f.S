/* The Cortex-M4F port of the test kernel, as FreeRTOS's ARM_CM4F port saves
 * a task: PendSV stores s16-s31 when the task's exception return value says
 * it used the FPU (bit 4 clear), then r4-r11 and that value (r14), below
 * the basic or extended frame the processor stacked. vPortEnableVFP grants
 * the FPU access; fpu_spin loads every single-precision register and spins
 * with the stack pointer 4 mod 8, so that the tick stacks a padded extended
 * frame. */
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .fpu fpv4-sp-d16
    .text

    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    mrs r0, psp
    isb
    ldr r3, =pxCurrentTCB
    ldr r2, [r3]
    tst r14, #0x10
    it eq
    vstmdbeq r0!, {s16-s31}
    stmdb r0!, {r4-r11, r14}
    str r0, [r2]
    stmdb sp!, {r0, r3}
    cpsid i
    bl vTaskSwitchContext
    cpsie i
    ldmia sp!, {r0, r3}
    ldr r1, [r3]
    ldr r0, [r1]
    ldmia r0!, {r4-r11, r14}
    tst r14, #0x10
    it eq
    vldmiaeq r0!, {s16-s31}
    msr psp, r0
    isb
    bx r14
    .size PendSV_Handler, . - PendSV_Handler

    .global SVC_Handler
    .type SVC_Handler, %function
    .thumb_func
SVC_Handler:
    ldr r3, =pxCurrentTCB
    ldr r1, [r3]
    ldr r0, [r1]
    ldmia r0!, {r4-r11, r14}
    msr psp, r0
    isb
    mov r0, #0
    msr basepri, r0
    bx r14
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

    .global vPortEnableVFP
    .type vPortEnableVFP, %function
    .thumb_func
vPortEnableVFP:
    ldr r0, =0xE000ED88
    ldr r1, [r0]
    orr r1, r1, #(0xF << 20)
    str r1, [r0]
    dsb
    isb
    bx lr
    .size vPortEnableVFP, . - vPortEnableVFP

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
