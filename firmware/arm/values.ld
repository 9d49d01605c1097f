/* The Cortex-M test layout with an absolute symbol of its own. */
INCLUDE cm.ld

quelt_abs_marker = 0x00C0FFEE;
