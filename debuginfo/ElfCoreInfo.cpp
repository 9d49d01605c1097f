#include "debuginfo/ElfCoreInfo.h"

#include <atomic>

namespace {
// The core module may fill these from its own thread; readers take each
// number on its own, so three atomics are enough.
std::atomic<U32> g_alignment{1};
std::atomic<U32> g_spIndex{0};
std::atomic<U32> g_pcIndex{0};
} // namespace

void ELF_SetCoreInfo(const ElfCoreInfo& info)
{
    g_alignment = info.instructionAlignment ? info.instructionAlignment : 1;
    g_spIndex = info.spRegisterIndex;
    g_pcIndex = info.pcRegisterIndex;
}

ElfCoreInfo ELF_GetCoreInfo()
{
    ElfCoreInfo info;
    info.instructionAlignment = g_alignment;
    info.spRegisterIndex = g_spIndex;
    info.pcRegisterIndex = g_pcIndex;
    return info;
}

void ELF_ResetCoreInfo()
{
    ELF_SetCoreInfo(ElfCoreInfo{});
}
