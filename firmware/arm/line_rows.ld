/* Programs at address 0: the line-row program, so that its rows lie where
   its source says; the register loop, whose vector table comes first. */
SECTIONS
{
    .text 0 : { *(.text*) }
}
