#pragma once
// Address and line probes over the line table that the database build and
// the lookup helpers use, with the same answers as the public address and
// source-line queries (which take the lock and relocate; these do neither).
// Caller holds SymbolLayerMutex.
#include "debuginfo/symbollayer/SymbolLayer.h"

// Whether line rows exist exactly at the address.
bool HasLineRowsAt(U64 address);
// The smallest line address above the address; all ones when none.
U64 LineStartAfter(U64 address);
// The largest line address below the address; all ones when none.
U64 LineStartBefore(U64 address);
// The file of the line row at the address, or of the nearest one below it,
// when the address lies within that file's line addresses; else all ones.
SourceFileId SourceFileOfAddr(U64 address);
// The innermost inline expansion at the address, or with outermost set the
// outermost subprogram; else the first covering entry, or 0.
ELF_SYM_HANDLE FunctionAtAddr(U64 address, bool outermost);
// The cleaned path of a registered file; empty when unknown.
QString SourcePathOf(SourceFileId file);
