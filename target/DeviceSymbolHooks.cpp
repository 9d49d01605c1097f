#include "target/DeviceSymbolHooks.h"

#include <mutex>

namespace {

constexpr U64 kAllOnes = ~U64(0);

bool NoSourceLineAddr(U64)
{
    return false;
}
CSrcLoc NoSourceLoc(U64)
{
    return {};
}
QList<CSrcLoc> NoSourceLocs(U64)
{
    return {};
}
U64 NoFunction(U64, bool)
{
    return 0;
}
CAddrRange NoRange(U64)
{
    return {};
}
U32 NoTag(U64)
{
    return 0xFFFF;
}
bool NoLinesInRange(const CAddrRange&)
{
    return false;
}
CSrcLoc NoNextLine(const CSrcLoc&)
{
    return {};
}
U64 NoLineAddr(const CSrcLoc&)
{
    return kAllOnes;
}
int NoLineEnd(U64, U64*)
{
    return -1;
}

DeviceSymbolHooks Defaults()
{
    DeviceSymbolHooks hooks;
    hooks.IsSourceLineAddr = &NoSourceLineAddr;
    hooks.GetSourceLocAtAddr = &NoSourceLoc;
    hooks.GetSourceLocsAtAddr = &NoSourceLocs;
    hooks.GetFunctionAtAddr = &NoFunction;
    hooks.GetSymAddrRange = &NoRange;
    hooks.GetSymbolTag = &NoTag;
    hooks.RangeHasSourceLines = &NoLinesInRange;
    hooks.GetNextSourceLine = &NoNextLine;
    hooks.GetSourceLineAddr = &NoLineAddr;
    hooks.GetSourceLineEndAddr = &NoLineEnd;
    return hooks;
}

std::mutex& HooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

DeviceSymbolHooks& Installed()
{
    static DeviceSymbolHooks hooks = Defaults();
    return hooks;
}

template <typename F>
void Take(F& slot, F given, F fallback)
{
    slot = given ? given : fallback;
}

} // namespace

void SetDeviceSymbolHooks(const DeviceSymbolHooks& hooks)
{
    const DeviceSymbolHooks d = Defaults();
    DeviceSymbolHooks merged;
    Take(merged.IsSourceLineAddr, hooks.IsSourceLineAddr, d.IsSourceLineAddr);
    Take(merged.GetSourceLocAtAddr, hooks.GetSourceLocAtAddr, d.GetSourceLocAtAddr);
    Take(merged.GetSourceLocsAtAddr, hooks.GetSourceLocsAtAddr, d.GetSourceLocsAtAddr);
    Take(merged.GetFunctionAtAddr, hooks.GetFunctionAtAddr, d.GetFunctionAtAddr);
    Take(merged.GetSymAddrRange, hooks.GetSymAddrRange, d.GetSymAddrRange);
    Take(merged.GetSymbolTag, hooks.GetSymbolTag, d.GetSymbolTag);
    Take(merged.RangeHasSourceLines, hooks.RangeHasSourceLines, d.RangeHasSourceLines);
    Take(merged.GetNextSourceLine, hooks.GetNextSourceLine, d.GetNextSourceLine);
    Take(merged.GetSourceLineAddr, hooks.GetSourceLineAddr, d.GetSourceLineAddr);
    Take(merged.GetSourceLineEndAddr, hooks.GetSourceLineEndAddr, d.GetSourceLineEndAddr);
    std::lock_guard<std::mutex> lock(HooksMutex());
    Installed() = merged;
}

DeviceSymbolHooks GetDeviceSymbolHooks()
{
    std::lock_guard<std::mutex> lock(HooksMutex());
    return Installed();
}
