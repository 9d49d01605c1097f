#pragma once
// The database's copy of the core's static description: the instruction
// alignment and the stack-pointer and program-counter register indices. The
// core module sets them when the program file is handed to it; until then the
// alignment is 1 and both indices are 0.
#include "foundation/Types.h"

struct ElfCoreInfo {
    U32 instructionAlignment = 1;
    U32 spRegisterIndex = 0;
    U32 pcRegisterIndex = 0;
};

void ELF_SetCoreInfo(const ElfCoreInfo& info);
ElfCoreInfo ELF_GetCoreInfo();
// Back to the values before the first copy.
void ELF_ResetCoreInfo();
