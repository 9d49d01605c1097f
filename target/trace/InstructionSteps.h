#pragma once
// The step sizes of the core description that every walk over code
// addresses uses: the instruction alignment (2 until a core support plug-in
// says otherwise) and the minimum instruction length (1 until then).
#include "foundation/AllOnes.h"
#include "foundation/Types.h"
#include "target/CoreModule.h"

inline U32 CodeInstAlignment()
{
    const U32 a = Core::IsInitialized() ? Core::GetInstAlignment() : 0;
    return a ? a : 2;
}

inline U32 CodeMinInstLength()
{
    const U32 m = Core::IsInitialized() ? Core::GetMinInstLength() : 0;
    return m ? m : 1;
}

// All ones stays all ones.
inline U64 AlignDownToInstruction(U64 address)
{
    return address == U64_ALL_ONES ? address : address - address % CodeInstAlignment();
}

// start + size, all ones when that overflows.
inline U64 SaturatedRangeEnd(U64 start, U64 size)
{
    return size > U64_ALL_ONES - start ? U64_ALL_ONES : start + size;
}
