/* Target-side real-time transfer (VDX): one up ring (target to debugger)
 * and one down ring (debugger to target) in the control block _MORVIK_VDX,
 * laid out as platform/probe/VdxLayout.h describes. */
#ifndef QUELT_FIRMWARE_VDX_H
#define QUELT_FIRMWARE_VDX_H

#include <stdint.h>

#define VDX_UP_SIZE 128u
#define VDX_DOWN_SIZE 32u

/* Sets up the control block; with block_when_full the writer waits for the
 * debugger while the up ring is full, else it drops what does not fit. */
void vdx_init(int block_when_full);
/* Writes bytes into the up ring; returns how many went in. */
uint32_t vdx_write(const void *data, uint32_t n);
uint32_t vdx_write_text(const char *text);
/* Takes up to n bytes from the down ring; returns how many. */
uint32_t vdx_read(void *data, uint32_t n);

#endif
