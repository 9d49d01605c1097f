/* The line-row program at address 0, so that its rows lie where its source
   says. */
SECTIONS
{
    .text 0 : { *(.text*) }
}
