#include "target/StackUsage.h"

#include "foundation/AllOnes.h"
#include "target/CoreModule.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/SymbolHandle.h"
#include "platform/core/InstInfoFlags.h"

#include <utility>

U32 FunctionStackUsage(U32 symbolIndex)
{
    const ElfFile* file = Core::GetProgramFile();
    U64 start = ELF_RelocateStartAddr(ELF_GetSymAddrByIndex(file, symbolIndex));
    const U64 size = ELF_GetSymSize(ELF_GetSymHandle(file, symbolIndex));
    if (start == U64_ALL_ONES || size == 0)
        return 0;
    const U32 step = Core::GetInstAlignment();
    const U64 end = start + size;
    start -= start % step;
    I64 sum = 0;
    I64 highest = 0;
    bool completesSp = false;
    for (U64 a = start; a < end; a += step) {
        INST_INFO info{};
        if (!Core::IsInstructionAt(a) || Core::GetInstInfo(a, &info) != 0)
            continue;
        // A stack pointer set from elsewhere starts a new stack: nothing of
        // this frame is on it, and the adjustment right behind it (the low
        // half of `la sp, top`) belongs to the value set.
        if (info.Flags & INST_FLAG_SETS_SP) {
            sum = 0;
            completesSp = true;
            continue;
        }
        if (std::exchange(completesSp, false) && info.StackAdjust != 0)
            continue;
        // A push has a negative stack change and raises the sum.
        sum -= info.StackAdjust;
        if (info.StackAdjust != 0 && sum >= highest)
            highest = sum;
    }
    return highest > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<U32>(highest);
}
