/* Debug information written by hand, for the open's walk of the units: in
   the first unit an optimised-out variable whose abstract origin is a named
   local further on in the same function, so that following the origin
   reads that local before the walk reaches it. A second unit, so that the
   units are read ahead on several threads. Linked at 0 by line_rows.ld;
   built without -g so that the assembler adds no unit of its own. */
    .syntax unified
    .thumb
    .text
    .globl f
    .type f, %function
    .thumb_func
f:
.Lf:
    nop
    nop
    bx lr
.Lf_end:
    .globl g
    .type g, %function
    .thumb_func
g:
.Lg:
    nop
    bx lr
.Lg_end:

    .section .debug_abbrev,"",%progbits
.Labbrev:
    .uleb128 1          /* compile unit */
    .uleb128 0x11
    .byte 1
    .uleb128 0x03, 0x08 /* name: string */
    .uleb128 0x13, 0x0b /* language: data1 */
    .uleb128 0x11, 0x01 /* low_pc: addr */
    .uleb128 0x12, 0x06 /* high_pc: data4 */
    .uleb128 0, 0
    .uleb128 2          /* base type */
    .uleb128 0x24
    .byte 0
    .uleb128 0x03, 0x08 /* name */
    .uleb128 0x0b, 0x0b /* byte_size: data1 */
    .uleb128 0x3e, 0x0b /* encoding: data1 */
    .uleb128 0, 0
    .uleb128 3          /* function with children */
    .uleb128 0x2e
    .byte 1
    .uleb128 0x03, 0x08 /* name */
    .uleb128 0x11, 0x01 /* low_pc */
    .uleb128 0x12, 0x06 /* high_pc */
    .uleb128 0, 0
    .uleb128 4          /* variable: its origin only */
    .uleb128 0x34
    .byte 0
    .uleb128 0x31, 0x13 /* abstract_origin: ref4 */
    .uleb128 0, 0
    .uleb128 5          /* variable: named, typed, on the stack */
    .uleb128 0x34
    .byte 0
    .uleb128 0x03, 0x08 /* name */
    .uleb128 0x49, 0x13 /* type: ref4 */
    .uleb128 0x02, 0x18 /* location: exprloc */
    .uleb128 0, 0
    .uleb128 6          /* function without children */
    .uleb128 0x2e
    .byte 0
    .uleb128 0x03, 0x08 /* name */
    .uleb128 0x11, 0x01 /* low_pc */
    .uleb128 0x12, 0x06 /* high_pc */
    .uleb128 0, 0
    .uleb128 0

    .section .debug_info,"",%progbits
.Lcu1:
    .4byte .Lcu1_end - .Lcu1_version
.Lcu1_version:
    .2byte 4
    .4byte .Labbrev
    .byte 4
    .uleb128 1
    .asciz "links.c"
    .byte 0x0c          /* C99 */
    .4byte .Lf
    .4byte .Lf_end - .Lf
.Lint:
    .uleb128 2
    .asciz "int"
    .byte 4
    .byte 5             /* signed */
    .uleb128 3
    .asciz "f"
    .4byte .Lf
    .4byte .Lf_end - .Lf
    .uleb128 4          /* origin: the local below */
    .4byte .Lv - .Lcu1
.Lv:
    .uleb128 5
    .asciz "v"
    .4byte .Lint - .Lcu1
    .uleb128 2
    .byte 0x91, 0x7c    /* DW_OP_fbreg -4 */
    .byte 0             /* end of f's children */
    .byte 0             /* end of the unit's children */
.Lcu1_end:
.Lcu2:
    .4byte .Lcu2_end - .Lcu2_version
.Lcu2_version:
    .2byte 4
    .4byte .Labbrev
    .byte 4
    .uleb128 1
    .asciz "other.c"
    .byte 0x0c
    .4byte .Lg
    .4byte .Lg_end - .Lg
    .uleb128 6
    .asciz "g"
    .4byte .Lg
    .4byte .Lg_end - .Lg
    .byte 0
.Lcu2_end:
