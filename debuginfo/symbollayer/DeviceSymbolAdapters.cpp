// The symbol layer's answers to the device's line-table and function
// questions, installed once at start-up (the device sits below this layer
// and cannot call it directly).
#include "debuginfo/symbollayer/DeviceSymbolAdapters.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/DeviceSymbolHooks.h"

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

void InstallDeviceSymbolHooks()
{
    SetDeviceSymbolHooks(SymbolLayerDeviceHooks());
}
