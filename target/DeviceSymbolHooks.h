#pragma once
// The line-table and function questions the device asks while it steps and
// refreshes its execution state: the symbol database's queries, which a test
// may replace one by one with a made-up program.
#include "foundation/CAddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

struct DeviceSymbolHooks {
    // Whether the address has line rows, or lies shortly after one in the
    // same function.
    bool (*IsSourceLineAddr)(U64 address) = nullptr;
    // The location with the smallest line among those at the address; the
    // zero location when none.
    CSrcLoc (*GetSourceLocAtAddr)(U64 address) = nullptr;
    // Every location at the address (inline call sites included).
    QList<CSrcLoc> (*GetSourceLocsAtAddr)(U64 address) = nullptr;
    // The innermost inline expansion (or, with outermost, the subprogram) at
    // the address; 0 when none.
    U64 (*GetFunctionAtAddr)(U64 address, bool outermost) = nullptr;
    CAddrRange (*GetSymAddrRange)(U64 handle) = nullptr;
    // 0xFFFF when unknown.
    U32 (*GetSymbolTag)(U64 handle) = nullptr;
    bool (*RangeHasSourceLines)(const CAddrRange& range) = nullptr;
    // The next line of the file with code, at most 1000 lines on; the zero
    // location when none.
    CSrcLoc (*GetNextSourceLine)(const CSrcLoc& location) = nullptr;
    // The lowest address of the line; all ones when none.
    U64 (*GetSourceLineAddr)(const CSrcLoc& location) = nullptr;
    // 0 with *end the first address after the address's line; -1 when none.
    int (*GetSourceLineEndAddr)(U64 address, U64* end) = nullptr;
};

// The symbol database's answers.
DeviceSymbolHooks SymbolLayerDeviceHooks();
// Installs a set of answers; members left null keep the symbol database's.
// Installing an all-null set restores them all.
void SetDeviceSymbolHooks(const DeviceSymbolHooks& hooks);
// The installed set with every member filled (the symbol database's where
// none was given). A copy, so a concurrent install cannot tear a caller's view.
DeviceSymbolHooks GetDeviceSymbolHooks();
