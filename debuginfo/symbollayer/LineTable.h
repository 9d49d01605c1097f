#pragma once
// The line table of the open program: every kept line record keyed both by
// address and by (file, line), each side one sorted array searched by halves
// (SortedMultiMap.h), and the ascending list of line addresses for
// nearest-line searches.
//
// The rows at one address come back most recently inserted first: after the
// inline expansions are added (InlineExpansions.h) the call sites of the
// expansions covering the address lead, innermost first, and the line
// record's own row is last. A line's addresses come in no particular order.
//
// The tables are filled unit by unit, when a query first needs a unit's
// rows: the open only notes which code each compilation unit covers and
// which files its line program names. Every probe of the tables first makes
// sure the units it could reach are in (EnsureLines...); a unit's rows are
// read once, under SymbolLayerMutex like every query, so threads asking at
// once see the same tables.
//
// Everything runs with SymbolLayerMutex held.
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QHash>
#include <QMultiHash>
#include <QVector>

#include <vector>

// Which units' rows the tables hold, and where each unit could have rows.
// Units whose code overlaps are read together as one group, so that the
// rows of one address always meet in one pass.
struct LineTableUnits {
    // Code of a group, from a unit's address ranges (last included).
    struct Span {
        U64 start = 0;
        U64 last = 0;
        U32 group = 0;
    };
    std::vector<Span> spans;    // ascending starts
    std::vector<U64> lastUpTo;  // the highest last of spans[0..i]
    std::vector<std::vector<U32>> groupUnits; // ascending unit numbers
    std::vector<bool> groupRead;
    // Inline expansions whose call-site rows wait for their group.
    std::vector<std::vector<ELF_SYM_HANDLE>> groupCallSites;
    QHash<SourceFileId, std::vector<U32>> groupsByFile;
    std::vector<U32> unitGroup; // all ones: the unit has no line program
    // Rows a group read outside its own code (left over from code the
    // linker dropped): address -> group.
    QMultiHash<U64, U32> strayGroups;
    // The group of the units whose code is not known (read before any
    // probe), or all ones.
    U32 unplacedGroup = ~U32(0);
    U32 groupsLeft = 0;
    CSrcLoc (*callSiteLoc)(ELF_SYM_HANDLE) = nullptr;
};

// Built by OpenProgramSymbols; needs ProgramFile open and LineAddrMin set
// (BuildElfSymbolList). Notes the units; no row is read.
// Records below LineAddrMin (the lowest ELF function address, or a code
// label's below it), or relocating to all ones,
// are only counted in DroppedLineCount (as their units are read); of several
// records for one address the first in reader order wins, and a record of
// line 0 takes the line of the record before it in the same file of its unit.
void BuildLineTable();

// Inline expansion handle's call-site rows are added when the group holding
// its code is read (InlineExpansions.h).
void DeferCallSiteRows(ELF_SYM_HANDLE handle, U64 start);
// The same in two steps: the group whose code holds start, which only reads
// the table (so the load threads may find it while nothing writes), and the
// deferring to that group.
U32 CallSiteGroupAt(U64 start);
void DeferCallSiteRowsIn(ELF_SYM_HANDLE handle, U32 group);

// Make sure the rows a probe could reach are in the tables: those at the
// address, those in [from, to), those of the file, every row.
void EnsureLinesAt(U64 address);
void EnsureLinesIn(U64 from, U64 to);
void EnsureLinesOfFile(SourceFileId file);
void EnsureAllLines();
// Whether the program has no line row at all, reading the rows at the
// address first; false while units are left to read.
bool LineTableIsEmpty(U64 address);
// Reads the unread group nearest to the bound among those with code in
// [from, to) (the lowest when upward is set, else the highest): false when
// there is none.
bool ReadNearestLineGroup(U64 from, U64 to, bool upward);

// Plain probes of the tables for the layer's own helpers (no lock, no
// relocation): the first row at an address (zero location when none), and
// the lowest address of a (file, line) (all ones when none).
CSrcLoc FirstLineRowAt(U64 address);
U64 LowestLineAddrOf(SourceFileId file, U32 line);

// Where the code the line table covers from the address ends: the end of
// the line sequence that holds it (the nearest when several do); all ones
// when none does. Reads the line programs of the units that could hold it.
U64 LineCodeEndAt(U64 address);

// For the close.
void ClearLineTables();
