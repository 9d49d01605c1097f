#pragma once
// Call-frame information of the database: the frame tables loaded with the
// program, the register rules of a program counter as locations (one per
// DWARF register column), the canonical-frame-address rule that location
// expressions use, the largest CFA offset of a function's frame program, the
// return-address register and the address ranges of the FDEs.
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfSymLoc.h"

constexpr U32 ELF_MaxRegisterRules = 16400;

int ELF_LoadFrameInfo(ElfFile* file);

// Rules of columns 0 .. count - 1 at pc of the current program file; the
// number of records written, 0 on failure.
U32 ELF_GetFrameRegisterRules(U64 pc, U32 count, ELF_SYM_LOC* locs);
U32 ELF_ComputeRegisterRules(ElfFile* file, U64 pc, U32 count, ELF_SYM_LOC* locs);

ELF_SYM_LOC ELF_GetCfaRule(ElfFile* file, U64 pc);
ELF_SYM_LOC ELF_MakeRegisterRuleLoc(const ElfFile* file, U8 valueType, U8 offsetRelevant, U32 column, I64 offset,
                                    U32 reg);
I64 ELF_GetMaxCfaOffset(ElfFile* file, U64 pc);
I64 ELF_GetReturnAddrRegister();
I64 ELF_GetFdeStartAddr(U32 n);
I64 ELF_GetFdeEndAddr(U32 n);
