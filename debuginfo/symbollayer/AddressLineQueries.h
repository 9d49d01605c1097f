#pragma once
// Translation between instruction addresses and source lines, and the
// function at an address: what the source and disassembly views, line
// breakpoints, stepping, the call stack and the code profile ask.
//
// Each query takes SymbolLayerMutex for its whole run and answers with its
// none value (the zero location, an empty list, all ones, 0, false, -1)
// when the line table is empty, the address is all ones or nothing
// matches. Addresses are target addresses: the line table and the function
// ranges are already relocated when the database is built.
//
// Rows at an address come back most recently added first: the call sites
// of the inline expansions covering it (innermost first), then the line
// record's own row. Only the file id and line of a CSrcLoc argument are
// used.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <utility>

// ---------------------------------------------------------------- by address
// The first row at the address (an inline call site when one covers it).
CSrcLoc GetLineInfoAtAddr(U64 address);
// The last row at the address (the line record's own row).
CSrcLoc GetLastSourceLocAtAddr(U64 address);
// The rows at the address, or those of the nearest line start below it in
// the same function and at most 256 bytes away; sorted by line, column and
// file id.
QList<CSrcLoc> GetSourceLocsAtAddr(U64 address);
// The innermost location: the line record's own row at the address (inside
// inlined code the inlined body's line, as addr2line gives it), or that of
// the nearest line start GetSourceLocsAtAddr falls back to.
CSrcLoc GetSourceLocAtAddr(U64 address);
CSrcLoc GetSourceLocOfAddr(U64 address);
// File id of the address's source file; all ones when none.
SourceFileId GetSourceFileOfAddr(U64 address);
bool IsSourceLineAddr(U64 address);
// Whether the code of a line starts at the address (not a continuation of
// a line that started below it).
bool IsLineStartAddr(U64 address);
bool RangeHasSourceLines(const CAddrRange& range);
// The largest line address below / smallest above the address; all ones
// when none.
U64 FindLineStartBefore(U64 address);
U64 FindLineStartAfter(U64 address);
// 0 and *end = the first address after the address's line; -1 (end
// untouched) when none is found within 1000 bytes, or end is null.
int GetSourceLineEndAddr(U64 address, U64* end);
// The innermost inline expansion at the address, or with outermost set the
// outermost subprogram; else the first covering entry; 0 when none.
ELF_SYM_HANDLE GetFunctionAtAddr(U64 address, bool outermost);
// The first ELF symbol at the address (a function symbol when it has one).
ELF_SYM_HANDLE FindElfSymbolByAddr(U64 address);
// The core's mapping-symbol text of the data item at the address; with
// onlyAtStart only when the item starts there.
QString GetMappingSymbolText(U64 address, bool onlyAtStart);

// ---------------------------------------------------------------- by source line
// Every line address of (file, line), ascending.
QList<U64> GetSourceLineAddrs(const CSrcLoc& loc);
// The lowest line address of (file, line); all ones when none.
U64 GetSourceLineAddr(const CSrcLoc& loc);
// The addresses at which the line has a statement row of the line table,
// ascending. The line table marks the others with this fourth word.
constexpr U32 LINE_ENTRY_NOT_STATEMENT = 1;
QList<U64> GetSourceLineStmtAddrs(const CSrcLoc& loc);
// {file, n, 0, 0} of the nearest line with code after (at most 1000 lines
// on) / before the line; the zero location when none.
CSrcLoc GetNextSourceLine(const CSrcLoc& loc);
CSrcLoc GetPrevSourceLine(const CSrcLoc& loc);
// False when the line shares a code address with the next line with code.
bool IsLineCodeDistinct(const CSrcLoc& loc);
// The instruction addresses of the line's first code block.
QList<U64> GetSourceLineInstAddrs(const CSrcLoc& loc);
// The instruction addresses of every code block of the line.
QList<U64> GetSourceLineAllInstAddrs(const CSrcLoc& loc);
// Instruction addresses from start (at most 256 bytes on) while they belong
// to the line; empty without a core support plug-in.
QList<U64> CollectLineInstAddrs(const CSrcLoc& loc, U64 start);
// The innermost function at the line's lowest address (or that of the
// nearest line above with code).
ELF_SYM_HANDLE GetFunctionAtSourceLoc(const CSrcLoc& loc);
// The symbols in scope just above the line.
SymbolHandleList GetSymbolsAtSourceLine(const CSrcLoc& loc);
// Start and end position of a function in its source; both zero when
// unknown.
std::pair<CSrcLoc, CSrcLoc> GetFunctionSourceSpan(ELF_SYM_HANDLE handle);
