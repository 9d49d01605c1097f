#pragma once
// Probe command texts of the trace port set-up, and the buffer check the
// trace, SWO and streaming job executors share.
#include "foundation/Types.h"
#include "target/DeviceJob.h"

#include <QByteArray>

// "TraceSampleAdjust" with the data line delays (ps) of the first portWidth
// lines: one "TD = <delay>" when they are all equal, else "TD0 = <d0> TD1 = ..."
// in line order. At most 255 characters.
QByteArray FormatTraceSampleAdjustCmd(const I32 delays[4], int portWidth);

// "ReadIntoTraceCache 0x<address> 0x<size>": the address with twice
// addressSize digits (as many as needed for size 0), the size with as many
// as it needs. At most 63 characters.
QByteArray BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addressSize);

// True when dynamic parameter index of the job holds at least bytes bytes
// (its allocation adds one terminator byte to the length asked for).
inline bool JobParamHolds(const DEVICE_JOB* job, int index, U64 bytes)
{
    return job->DynParam[index] && job->DynParamSize[index] > 0 && U64(job->DynParamSize[index]) - 1 >= bytes;
}
