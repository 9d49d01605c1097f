/* The real-time transfer (VDX) control block as it lies in target memory.
 *
 * This one header is included by the probe library and by the target-side
 * code (firmware/src/vdx.c), so both sides agree on every offset. Plain C,
 * freestanding: fixed-size fields only, every field a 32-bit word of the
 * target (little-endian on the simulated targets), addresses are target
 * addresses held in 32 bits.
 *
 * Memory picture: a header, then the ring descriptors, up rings first (target
 * to probe), then down rings (probe to target). The target names the block
 * _MORVIK_VDX so that a debugger can hand its address to the probe; without
 * it the probe searches its configured ranges (by default all RAM) for the
 * signature at 4-byte aligned addresses.
 *
 * Rings: bytes [0, size) at buffer; the producer writes at head, the
 * consumer reads at tail; head == tail means empty, one byte always stays
 * free, so a ring of size n holds at most n - 1 bytes. Each side writes only
 * its own index, and the producer moves head only after the bytes are in
 * place, so neither side ever sees half-written data.
 *
 * Start-up order on the target: zero the block, fill the ring descriptors
 * and the counts, write the signature last. A probe takes a block only when
 * the signature, the version and every descriptor are sound. */
#ifndef QUELT_VDX_LAYOUT_H
#define QUELT_VDX_LAYOUT_H

#include <stdint.h>

#define VDX_SIGNATURE "MorvikVDX-CB.v1" /* 15 characters and the terminating zero */
#define VDX_SIGNATURE_SIZE 16u
#define VDX_LAYOUT_VERSION 1u
#define VDX_MAX_UP_RINGS 8u
#define VDX_MAX_DOWN_RINGS 8u
/* A ring larger than this is taken as a corrupt descriptor. */
#define VDX_MAX_RING_SIZE (16u * 1024u * 1024u)

/* VdxHeader.flags */
#define VDX_FLAG_UP_BLOCKS 0x1u /* the target waits while an up ring is full */

typedef struct VdxHeader {
    char signature[VDX_SIGNATURE_SIZE]; /* 0: VDX_SIGNATURE */
    uint32_t version;                   /* 16: VDX_LAYOUT_VERSION */
    uint32_t upCount;                   /* 20: rings target -> probe */
    uint32_t downCount;                 /* 24: rings probe -> target */
    uint32_t flags;                     /* 28: VDX_FLAG_* */
} VdxHeader;

typedef struct VdxRing {
    uint32_t buffer; /* 0: target address of the ring's bytes */
    uint32_t size;   /* 4: bytes at buffer */
    uint32_t head;   /* 8: next byte the producer writes */
    uint32_t tail;   /* 12: next byte the consumer reads */
} VdxRing;

#define VDX_HEADER_SIZE 32u
#define VDX_RING_SIZE 16u
/* Offset of ring i (up rings from 0, then down rings) from the block start. */
#define VDX_RING_OFFSET(i) (VDX_HEADER_SIZE + (uint32_t)(i) * VDX_RING_SIZE)
#define VDX_RING_HEAD_OFFSET 8u
#define VDX_RING_TAIL_OFFSET 12u

#if defined(__cplusplus)
static_assert(sizeof(VdxHeader) == VDX_HEADER_SIZE, "VDX header layout");
static_assert(sizeof(VdxRing) == VDX_RING_SIZE, "VDX ring layout");
#else
_Static_assert(sizeof(VdxHeader) == VDX_HEADER_SIZE, "VDX header layout");
_Static_assert(sizeof(VdxRing) == VDX_RING_SIZE, "VDX ring layout");
#endif

#endif
