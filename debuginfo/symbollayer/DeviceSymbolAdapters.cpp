// The symbol layer's answers to the device's line-table and function
// questions, installed once at start-up (the device sits below this layer
// and cannot call it directly).
#include "debuginfo/symbollayer/DeviceSymbolAdapters.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/DeviceSymbolHooks.h"

namespace {

bool AdaptIsSourceLineAddr(U64 address)
{
    return IsSourceLineAddr(address);
}
CSrcLoc AdaptGetSourceLocAtAddr(U64 address)
{
    return GetSourceLocAtAddr(address);
}
QList<CSrcLoc> AdaptGetSourceLocsAtAddr(U64 address)
{
    return GetSourceLocsAtAddr(address);
}
U64 AdaptGetFunctionAtAddr(U64 address, bool outermost)
{
    return GetFunctionAtAddr(address, outermost);
}
CAddrRange AdaptGetSymAddrRange(U64 handle)
{
    return GetSymAddrRange(handle);
}
U32 AdaptGetSymbolTag(U64 handle)
{
    return GetSymbolTag(handle);
}
bool AdaptRangeHasSourceLines(CAddrRange range)
{
    return RangeHasSourceLines(range);
}
CSrcLoc AdaptGetNextSourceLine(CSrcLoc location)
{
    return GetNextSourceLine(location);
}
U64 AdaptGetSourceLineAddr(CSrcLoc location)
{
    return GetSourceLineAddr(location);
}
int AdaptGetSourceLineEndAddr(U64 address, U64* end)
{
    return GetSourceLineEndAddr(address, end);
}

} // namespace

DeviceSymbolHooks SymbolLayerDeviceHooks()
{
    DeviceSymbolHooks hooks;
    hooks.IsSourceLineAddr = &AdaptIsSourceLineAddr;
    hooks.GetSourceLocAtAddr = &AdaptGetSourceLocAtAddr;
    hooks.GetSourceLocsAtAddr = &AdaptGetSourceLocsAtAddr;
    hooks.GetFunctionAtAddr = &AdaptGetFunctionAtAddr;
    hooks.GetSymAddrRange = &AdaptGetSymAddrRange;
    hooks.GetSymbolTag = &AdaptGetSymbolTag;
    hooks.RangeHasSourceLines = &AdaptRangeHasSourceLines;
    hooks.GetNextSourceLine = &AdaptGetNextSourceLine;
    hooks.GetSourceLineAddr = &AdaptGetSourceLineAddr;
    hooks.GetSourceLineEndAddr = &AdaptGetSourceLineEndAddr;
    return hooks;
}

void InstallDeviceSymbolHooks()
{
    SetDeviceSymbolHooks(SymbolLayerDeviceHooks());
}
