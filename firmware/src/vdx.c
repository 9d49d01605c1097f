/* Target-side real-time transfer: the control block and its two rings.
 * Each side writes only its own ring index, and moves it only after the
 * bytes are in place, so the debugger never sees half-written data. */
#include "vdx.h"

#include "platform/probe/VdxLayout.h"

struct vdx_block {
    VdxHeader header;
    VdxRing rings[2]; /* up 0, then down 0 */
};

/* The debugger finds the block by this name or by its signature. */
struct vdx_block _MORVIK_VDX __attribute__((aligned(4), used));

static uint8_t s_up[VDX_UP_SIZE];
static uint8_t s_down[VDX_DOWN_SIZE];

#define BARRIER() __asm__ volatile("" ::: "memory")

void vdx_init(int block_when_full)
{
    volatile uint8_t *raw = (volatile uint8_t *)&_MORVIK_VDX;
    for (uint32_t i = 0; i < sizeof _MORVIK_VDX; ++i)
        raw[i] = 0;
    _MORVIK_VDX.rings[0].buffer = (uint32_t)(uintptr_t)s_up;
    _MORVIK_VDX.rings[0].size = VDX_UP_SIZE;
    _MORVIK_VDX.rings[1].buffer = (uint32_t)(uintptr_t)s_down;
    _MORVIK_VDX.rings[1].size = VDX_DOWN_SIZE;
    _MORVIK_VDX.header.version = VDX_LAYOUT_VERSION;
    _MORVIK_VDX.header.upCount = 1;
    _MORVIK_VDX.header.downCount = 1;
    _MORVIK_VDX.header.flags = block_when_full ? VDX_FLAG_UP_BLOCKS : 0u;
    BARRIER();
    /* The signature goes in last: until then no probe takes the block. */
    static const char signature[VDX_SIGNATURE_SIZE] = VDX_SIGNATURE;
    for (uint32_t i = 0; i < VDX_SIGNATURE_SIZE; ++i)
        raw[i] = (uint8_t)signature[i];
}

uint32_t vdx_write(const void *data, uint32_t n)
{
    volatile VdxRing *ring = &_MORVIK_VDX.rings[0];
    const uint8_t *bytes = data;
    const int blocks = (_MORVIK_VDX.header.flags & VDX_FLAG_UP_BLOCKS) != 0;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t head = ring->head;
        const uint32_t next = head + 1u == VDX_UP_SIZE ? 0u : head + 1u;
        if (next == ring->tail) {
            if (blocks)
                continue;
            break;
        }
        s_up[head] = bytes[done++];
        BARRIER();
        ring->head = next;
    }
    return done;
}

uint32_t vdx_write_text(const char *text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return vdx_write(text, n);
}

uint32_t vdx_read(void *data, uint32_t n)
{
    volatile VdxRing *ring = &_MORVIK_VDX.rings[1];
    uint8_t *bytes = data;
    uint32_t done = 0;
    while (done < n && ring->tail != ring->head) {
        const uint32_t tail = ring->tail;
        bytes[done++] = s_down[tail];
        BARRIER();
        ring->tail = tail + 1u == VDX_DOWN_SIZE ? 0u : tail + 1u;
    }
    return done;
}
