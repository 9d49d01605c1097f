#pragma once
// One request to the target: the record a poster fills and the job rings
// hold. Its layout is fixed (152 bytes) because plug-ins and scripts hand
// records across as raw memory.
#include "foundation/Types.h"

#include <cstddef>

struct DEVICE_JOB {
    I32 Type;             // JOB_TYPES; 0 marks a free ring slot
    U32 Ring;             // ring the job was queued in (set by ScheduleJob)
    U64 SeqNo;            // sequence number (set by ScheduleJob)
    I32 Status;           // JOB_STATUS_*; set at completion
    U32 Flags;            // JOB_FLAG_*
    I64 Result[4];        // results of the operation, per type
    U64 Arg[5];           // arguments, per type; 32-bit ones sign-extended
    void* DynParam[4];    // heap buffers owned by the record
    U32 DynParamSize[4];  // allocated size (requested length + 1), 0 when absent
    U64 Reserved;         // keeps the record at its fixed size
};

static_assert(sizeof(DEVICE_JOB) == 152, "DEVICE_JOB is a fixed 152-byte record");
static_assert(offsetof(DEVICE_JOB, Type) == 0);
static_assert(offsetof(DEVICE_JOB, Ring) == 4);
static_assert(offsetof(DEVICE_JOB, SeqNo) == 8);
static_assert(offsetof(DEVICE_JOB, Status) == 16);
static_assert(offsetof(DEVICE_JOB, Flags) == 20);
static_assert(offsetof(DEVICE_JOB, Result) == 24);
static_assert(offsetof(DEVICE_JOB, Arg) == 56);
static_assert(offsetof(DEVICE_JOB, DynParam) == 96);
static_assert(offsetof(DEVICE_JOB, DynParamSize) == 128);

enum : I32 {
    JOB_STATUS_DONE = 0,
    JOB_STATUS_FAILED = 1,
    JOB_STATUS_DISCARDED = 2,
};

enum : U32 {
    // Queued and not yet completed or cancelled.
    JOB_FLAG_PENDING = 0x01,
    // Cancelling leaves the job alone.
    JOB_FLAG_NO_CANCEL = 0x02,
    // Bookkeeping of the rings themselves; posters leave these clear. A
    // taken job is never taken again, and its slot is released by whichever
    // side finishes last: the device thread handing it over or the event
    // dispatch delivering it.
    JOB_FLAG_TAKEN = 0x100,
    JOB_FLAG_DEVICE_DONE = 0x200,
    JOB_FLAG_DISPATCHED = 0x400,
    JOB_FLAGS_INTERNAL = JOB_FLAG_TAKEN | JOB_FLAG_DEVICE_DONE | JOB_FLAG_DISPATCHED,
};

constexpr int JOB_RING_COUNT = 3;
constexpr U32 JOB_RING_SIZE = 10000;
constexpr int JOB_PARAM_COUNT = 4;
// Largest dynamic parameter a job may carry, in bytes.
constexpr U32 JOB_PARAM_MAX_LENGTH = 1000000000u;
