#pragma once
// The unit walk: every type unit and compilation unit is walked once at
// load, entry by entry in section order; collectors decide which entries
// the database keeps and which lists they go to.
#include "debuginfo/EntryStore.h"

struct ElfFile;
struct UnitWalkStep;

using ELF_Collector = bool (*)(ElfFile* file, DebugInfoEntry* entry, U16 tag, int sectionFlag,
                               U64 parentOffset, U64 functionOffset, int depth);

int ELF_ParseUnit(ElfFile* file, DebugInfoEntry* root);
int ELF_WalkUnit(ElfFile* file, DebugInfoEntry* root, const ELF_Collector* collectors, int count);
DebugInfoEntry* ELF_NextEntryInUnit(DebugInfoEntry* entry, int* depth);
// The same step read straight from the entry's own unit, touching neither
// the context's current unit nor the file's tables, so that a worker thread
// may take it while the walk goes on.
DebugInfoEntry* ELF_NextEntryInOwnUnit(DebugInfoEntry* entry, int* depth);
// The name-index key the walk gives an entry (ELF_EntryNameKey with its own
// declaration flag) when reading it raises no report, touches nothing but
// the entry and the walk indexes it; else 0. For the read-ahead's workers.
U64 ELF_EntryNameKeyQuietly(DebugInfoEntry* entry);
// What the open's walk of a compilation unit it leaves unplaced may do with
// a step without asking the store, as the read-ahead's workers plan it.
enum UnitWalkStepPlan : U8 {
    WALK_STEP_ASK = 0, // the whole walk: collectors, records, name index
    // No collector keeps the entry and the name index does not hold it.
    WALK_STEP_DROP = 1,
    // A local, counted and marked for its unit's placing, whose name key
    // (if named) the step holds: no collector lists it, and it has a record
    // only if an ask made one before the walk reached it (ELF_NoteWalkRecord
    // then sets the step back to WALK_STEP_ASK).
    WALK_STEP_LOCAL = 2,
};
// What the collectors of such a walk do with an entry whose record was not
// visited before, as far as the entry alone tells it: the file's lists it
// goes to, and whether the member collector must look at it (it asks the
// store). Without WALK_VERDICT_KNOWN the walk asks the collectors.
enum UnitWalkStepVerdict : U8 {
    WALK_VERDICT_GLOBAL = 1,
    WALK_VERDICT_FUNCTION = 2,
    WALK_VERDICT_INLINE = 4,
    WALK_VERDICT_TYPE = 8,
    WALK_VERDICT_NAMESPACE = 16,
    WALK_VERDICT_EXTENSION = 32,
    WALK_VERDICT_MEMBER = 64,
    WALK_VERDICT_KNOWN = 128,
};
// Plans the steps that follow a compilation unit's root (ELF_NextEntryInOwnUnit's
// order). Reads nothing but the entries, and a plan whose reading raised a
// report is WALK_STEP_ASK (the report is taken back: the walk raises it).
// For the read-ahead's workers.
void ELF_PlanUnitSteps(DebugInfoEntry* root, UnitWalkStep* steps, size_t count);
// The store made the record of a table index while the open watches the
// walk's records (ElfFile::watchingWalkRecords): a planned local of a unit
// the walk has not passed yet is planned WALK_STEP_ASK again.
void ELF_NoteWalkRecord(ElfFile* file, I64 index);
// 0 unknown, 1 C, 2 C++.
int ELF_GetUnitLanguage(DebugInfoEntry* root);
DebugInfoEntry* ELF_FindMainEntry(ElfFile* file);
U64 ELF_GetMainFunc(ElfFile* file);

// Creates the file's lists (empty): 0, or -1.
int ELF_CreateSymbolLists(ElfFile* file);
void ELF_FreeSymbolLists(ElfFile* file);
// Walks every type unit, then every compilation unit (reported statistics
// and the line step are the loader's). Times in milliseconds.
struct ELF_WalkTimes {
    I64 typesMs = 0;
    I64 infoMs = 0;
};
int ELF_WalkAllUnits(ElfFile* file, ELF_WalkTimes* times);
// Places the entries of the compilation unit holding a .debug_info offset
// when the open left it unplaced (ElfFile::lazyUnits): every entry's record
// gets its parent and tag, each function its locals list, each local its
// registration, as a walk that placed every entry would have made them.
// True when it placed the unit now.
bool ELF_PlaceUnitOf(ElfFile* file, U64 offset);

// A list by number; out-of-range indices give 0 or null.
U64 ELF_GetNumCompileUnits(ElfFile* file);
U64 ELF_GetCompileUnitHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetCompileUnitDie(ElfFile* file, U64 n);
U64 ELF_GetNumGlobals(ElfFile* file);
U64 ELF_GetGlobalHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetGlobalDie(ElfFile* file, U64 n);
U64 ELF_GetNumTypes(ElfFile* file);
U64 ELF_GetTypeHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetTypeDie(ElfFile* file, U64 n);
U64 ELF_GetNumNamespaces(ElfFile* file);
U64 ELF_GetNamespaceHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetNamespaceDie(ElfFile* file, U64 n);
U64 ELF_GetNumFuncs(ElfFile* file);
U64 ELF_GetFuncHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetFuncDie(ElfFile* file, U64 n);
U64 ELF_GetNumInlineFuncs(ElfFile* file);
U64 ELF_GetInlineFuncHandle(ElfFile* file, U64 n);
DebugInfoEntry* ELF_GetInlineFuncDie(ElfFile* file, U64 n);
U64 ELF_GetNumNamespaceExtensions(ElfFile* file);

// Per-entry lists by number (null beyond the count).
DebugInfoEntry* ELF_MemberEntry(DebugInfoEntry* entry, int n);
DebugInfoEntry* ELF_BaseEntry(DebugInfoEntry* entry, int n);
DebugInfoEntry* ELF_LocalEntry(DebugInfoEntry* entry, int n);
U64 ELF_GetNumMembers(DebugInfoEntry* entry);
U64 ELF_GetNumLocals(DebugInfoEntry* entry);
U64 ELF_GetNumBases(DebugInfoEntry* entry);
