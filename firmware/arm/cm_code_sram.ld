/* Cortex-M test firmware with a second RAM in the code region, as some
 * parts have (on QEMU's mps2 boards SSRAM1 spans 0x0-0x3FFFFF): flash at
 * 0x0, RAM at 0x20000000, and the section .code_sram at 0x00300000. */
MEMORY
{
    FLASH     (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    CODE_SRAM (rwx) : ORIGIN = 0x00300000, LENGTH = 64K
    RAM       (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

ENTRY(Reset_Handler)

_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .isr_vector :
    {
        KEEP(*(.isr_vector))
    } > FLASH

    .text :
    {
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > FLASH

    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    _sidata = LOADADDR(.data);

    .data :
    {
        . = ALIGN(4);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    .code_sram (NOLOAD) :
    {
        . = ALIGN(8);
        *(.code_sram .code_sram.*)
    } > CODE_SRAM

    /DISCARD/ : { *(.comment) *(.note.*) }
}
