#pragma once
// Helpers that turn debug information and the line table into source
// positions and code pieces for the query layer: the declaration or call
// site of an entry, the code (not data) parts of an address range, and the
// per-line pieces the code-profile counts are built from.
//
// All run with SymbolLayerMutex held by the caller. The analyses walk a
// range instruction slot by instruction slot, so ranges above
// CodeAnalysisSizeLimit are not analysed, and they answer nothing while no
// core support plug-in is loaded.
#include "debuginfo/symbollayer/SymbolLayer.h"

constexpr U64 CodeAnalysisSizeLimit = 10000000;

enum DeclOrCallKind { DECL_LOC = 0, CALL_SITE_LOC = 1 };
// From DW_AT_decl_* (kind 0) or DW_AT_call_* (kind 1); the zero position
// when the entry has no such line.
CSrcLoc GetDeclOrCallLoc(ELF_SYM_HANDLE handle, int kind);

// The call site of an inline expansion without call attributes: the last
// of the rows at its address that lies in the enclosing function's file and
// line span; the zero position when none does.
CSrcLoc DeriveCallSiteLoc(ELF_SYM_HANDLE handle);
// The rows at an address (sorted by line, column, file), or those of the
// nearest line start below it when that lies at most 256 bytes below in the
// same innermost function; empty otherwise.
QList<CSrcLoc> GetSourceLocsNearAddr(U64 address);

enum CodeAddrClass { CODE_ADDR_OTHER = -1, CODE_ADDR_LINE_START = 0, CODE_ADDR_DATA = 1 };
int ClassifyCodeAddr(U64 address);

// The code pieces of a range, split at ELF symbol addresses that switch
// between code and data.
QAddrRanges SplitCodeRanges(const CAddrRange& range);
// One piece per source line with code in the range: from the line's first
// address to the end of its last run.
QAddrRanges BuildLineCodePieces(const CAddrRange& range);
// The pieces of every range, sorted by start.
QAddrRanges BuildLineCodePiecesList(const QAddrRanges& ranges);
// The runs of one source line inside the range; for an invalid position the
// start of every line run.
QAddrRanges BuildLineInstPieces(const CSrcLoc& position, const CAddrRange& range);

// The register name a data location's register number is shown with: the
// first of the names the installed services give its probe register index;
// without one, a register is "R" and its number.
// Text in a buffer shared by every caller: copy it before the next call.
const char* GetLocRegisterText(U32 registerNumber);
