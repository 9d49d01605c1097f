#pragma once
// The inline expansions, built by OpenProgramSymbols after the line table.
// Each kept expansion is indexed under the function it expands, and every
// line row inside its code gets a second row naming the call site, so that an
// address inside inlined code answers both "where was it called" and "which
// line of the inlined body".
//
// Runs with SymbolLayerMutex held and ProgramFile open.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QMultiHash>

#include <utility>
#include <vector>

// The call-site position of an inline expansion (the query layer's
// GetCallSiteLoc, with its cache).
using CallSiteLocFunction = CSrcLoc (*)(ELF_SYM_HANDLE handle);

// The address pieces (ComputeSymAddrPieces) of the expansions the build
// kept, for the range records: read once, while the entry is at hand.
struct ExpansionPieces {
    struct Kept {
        ELF_SYM_HANDLE handle;
        U32 begin;
        U32 end;
        ELF_SYM_HANDLE origin;
    };
    std::vector<Kept> byHandle; // ascending handles
    std::vector<CAddrRange> pieces;

    // The kept expansion's pieces; an empty span for one not kept.
    std::pair<const CAddrRange*, const CAddrRange*> Of(ELF_SYM_HANDLE handle) const;
};

// Walks InlineExpansionList in reader order, then empties it. Needs the line
// table (BuildLineTable), which adds each expansion's call-site rows when it
// reads the rows of the expansion's code. The kept expansions' ranges go
// into the range cache, their pieces into kept.
void BuildInlineExpansions(CallSiteLocFunction callSiteLoc, ExpansionPieces& kept);

// The call-site rows of one expansion: call-site rows go only to addresses
// that already have a line row, so LineAddrList and the file address bounds
// do not change.
void AddCallSiteRows(ELF_SYM_HANDLE handle, CallSiteLocFunction callSiteLoc);

// For the close.
void ClearInlineExpansionTables();
