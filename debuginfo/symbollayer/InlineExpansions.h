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

// The call-site position of an inline expansion (the query layer's
// GetCallSiteLoc, with its cache).
using CallSiteLocFunction = CSrcLoc (*)(ELF_SYM_HANDLE handle);

// Walks InlineExpansionList in reader order, then empties it. Needs the line
// table (BuildLineTable), which adds each expansion's call-site rows when it
// reads the rows of the expansion's code.
void BuildInlineExpansions(CallSiteLocFunction callSiteLoc);

// The call-site rows of one expansion: call-site rows go only to addresses
// that already have a line row, so LineAddrList and the file address bounds
// do not change.
void AddCallSiteRows(ELF_SYM_HANDLE handle, CallSiteLocFunction callSiteLoc);

// For the close.
void ClearInlineExpansionTables();
