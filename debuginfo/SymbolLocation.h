#pragma once
// Symbol locations: a DWARF location description (one expression or a
// location list) or an ELF symbol turned into an ELF_SYM_LOC. Evaluation is
// symbolic; registers, the frame base and the canonical frame address are
// resolved later against a call frame.
#include "debuginfo/DwarfLoc.h"
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/SymbolHandle.h"

struct DebugInfoEntry;
struct DwarfUnit;
struct ElfFile;

// pc 0 or all ones: no program counter (the first description applies).
ELF_SYM_LOC ELF_GetSymLocs(ELF_SYM_HANDLE handle, U64 pc);
ELF_SYM_LOC ELF_GetEntryLocs(DebugInfoEntry* entry, U64 pc);
ELF_SYM_LOC ELF_EvalLocAttr(DebugInfoEntry* entry, U64 pc, U32 attribute);
bool ELF_HasFixedAddress(DebugInfoEntry* entry);
// A quick look at the entry's own DW_AT_location without evaluating it:
// false only when ELF_HasFixedAddress is certainly false (no expression the
// evaluation would pick holds an address operation), true when only the
// evaluation can tell. Reports nothing and caches nothing, so the unit walk
// can skip the evaluation of almost every local variable.
bool ELF_MayHaveFixedAddress(DebugInfoEntry* entry);
// Whether the entry's own DW_AT_location is a location list: a location that
// changes with the PC, which is never a fixed address.
bool ELF_HasLocationList(DebugInfoEntry* entry);

// The index of the description that applies at pc with the unit's base
// address, -1 when none does.
I64 ELF_SelectLocDesc(DwarfLocDesc* const* descs, I64 count, U64 pc, U64 base);
// Evaluates one description for an attribute into loc; false when it yields
// no piece. file gives the CFA rule for DW_OP_call_frame_cfa (may be null);
// unit the base types of typed operations in an object's location that is
// computed (may be null).
bool ELF_EvalLocDesc(ElfFile* file, DwarfContext* context, const DwarfLocDesc* desc, U32 attribute, U64 pc,
                     ELF_SYM_LOC* loc, const DwarfUnit* unit = nullptr);

// What the caller passed in the register at the call that returns to
// returnAddress, as its call site in the caller's function entry records
// it: a computed piece to run in the caller's frame, or no piece when the
// call site does not record it.
ELF_SYM_LOC ELF_CallSiteValue(DebugInfoEntry* function, U64 returnAddress, U32 reg);
