/* Code with line rows but no function: no .type, so neither the symbol table
 * nor the debug information names a function here. */
    .syntax unified
    .thumb
    .section .text.lone_code, "ax"
    .globl lone_code
lone_code:
    nop
    nop
    bx lr
