#pragma once
// Probe command texts of the trace port set-up and the trace cache.
#include "foundation/Types.h"

#include <QByteArray>

// "TraceSampleAdjust" with the data line delays (ps) of the first portWidth
// lines: one "TD = <delay>" when they are all equal, else "TD0 = <d0> TD1 = ..."
// in line order. At most 255 characters.
QByteArray FormatTraceSampleAdjustCmd(const I32 delays[4], int portWidth);

// "ReadIntoTraceCache 0x<address> 0x<size>": the address with twice
// addressSize digits (as many as needed for size 0), the size with as many
// as it needs. At most 63 characters.
QByteArray BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addressSize);
