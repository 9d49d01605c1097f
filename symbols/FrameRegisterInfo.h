#pragma once
// What call frames and the call stack read of the core: the numbers of its
// stack pointer and program counter, and its instruction alignment (1 while
// the core module has none).
#include "foundation/Types.h"
#include "target/CoreModule.h"

namespace frame_registers {

inline U32 SpIndex()
{
    return Core::GetStaticInfo().SPRegIndex;
}

inline U32 PcIndex()
{
    return Core::GetStaticInfo().PCRegIndex;
}

inline U32 SpSize()
{
    return Core::GetStaticInfo().SPRegSize;
}

inline U32 Alignment()
{
    const U32 alignment = Core::GetInstAlignment();
    return alignment ? alignment : 1;
}

inline U64 AlignDown(U64 value, U32 alignment)
{
    return alignment > 1 ? value - value % alignment : value;
}

} // namespace frame_registers
