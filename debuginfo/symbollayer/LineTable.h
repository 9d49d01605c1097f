#pragma once
// The line table of the open program: every kept line record keyed both by
// address and by (file, line), each side one sorted array searched by halves
// (SortedMultiMap.h), and the ascending list of line addresses for
// nearest-line searches.
//
// The rows at one address come back most recently inserted first: after the
// inline expansions are added (InlineExpansions.h) the call sites of the
// expansions covering the address lead, innermost first, and the line
// record's own row is last.
//
// Everything runs with SymbolLayerMutex held.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QVector>

// Built by OpenProgramSymbols; needs ProgramFile open and ElfFunctionAddrMin
// set (BuildElfSymbolList).
// Records below the lowest ELF function address, or relocating to all ones,
// are only counted in DroppedLineCount; of several records for one address
// the first in reader order wins.
void BuildLineTable();

// Plain probes of the tables for the layer's own helpers (no lock, no
// relocation): the first row at an address (zero location when none), and
// the lowest address of a (file, line) (all ones when none).
CSrcLoc FirstLineRowAt(U64 address);
U64 LowestLineAddrOf(SourceFileId file, U32 line);

// For the close.
void ClearLineTables();
