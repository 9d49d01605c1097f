/*
 * Keeps the one process-wide set of symbol questions the device asks, starting from the symbol
 * database's own functions. An install fills the gaps of the given set from those functions and
 * replaces the stored set under a mutex, and a reader copies it out under the same mutex. So a
 * reader gets the old set or the new one whole, and can call its hooks after the lock is released.
 */
#include "target/DeviceSymbolHooks.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <mutex>

namespace {

std::mutex& HooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

DeviceSymbolHooks& Installed()
{
    // Filled on first use, so a question asked before any install gets the database's answers.
    // Callers hold HooksMutex.
    static DeviceSymbolHooks hooks = SymbolLayerDeviceHooks();
    return hooks;
}

template <typename F>
void Take(F& slot, F given, F fallback)
{
    slot = given ? given : fallback;
}

} // namespace

DeviceSymbolHooks SymbolLayerDeviceHooks()
{
    DeviceSymbolHooks hooks;
    hooks.IsSourceLineAddr = &IsSourceLineAddr;
    hooks.GetSourceLocAtAddr = &GetSourceLocAtAddr;
    hooks.GetSourceLocsAtAddr = &GetSourceLocsAtAddr;
    hooks.GetFunctionAtAddr = &GetFunctionAtAddr;
    hooks.GetSymAddrRange = &GetSymAddrRange;
    hooks.GetSymbolTag = &GetSymbolTag;
    hooks.RangeHasSourceLines = &RangeHasSourceLines;
    hooks.GetNextSourceLine = &GetNextSourceLine;
    hooks.GetSourceLineAddr = &GetSourceLineAddr;
    hooks.GetSourceLineEndAddr = &GetSourceLineEndAddr;
    return hooks;
}

void SetDeviceSymbolHooks(const DeviceSymbolHooks& hooks)
{
    // Merges with the defaults, not with the installed set: a hook replaced by an earlier install
    // goes back to the database's when left null now.
    const DeviceSymbolHooks d = SymbolLayerDeviceHooks();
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
