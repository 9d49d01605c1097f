#pragma once
// One section of the core module's program image: the bytes of the loaded
// program at an address. Also the input of LoadDataBlocksFromMemory.
#include "foundation/Types.h"

struct ProgramSection {
    U64 loadAddress = 0; // where the bytes are downloaded (ELF physical address)
    U64 runAddress = 0;  // where the program sees them (ELF virtual address)
    U64 size = 0;
    U32 machine = 0;     // ELF machine number of the program file
    U32 fileClass = 0;   // 1 32-bit, 2 64-bit
    const U8* bytes = nullptr;
};
