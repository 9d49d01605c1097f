#pragma once
// What a file is read with: the core's static description (the instruction
// alignment, which also rounds function addresses, and the stack-pointer and
// program-counter register indices) and the reader's configuration word.
// Whoever opens a file passes them to ELF_Open and the file keeps its own
// copy; the core module updates the copy of the program file it is handed.
// Without a core description the alignment is 1 and both indices are 0.
#include "foundation/Types.h"

#include <atomic>

struct ElfFile;

struct ElfCoreInfo {
    U32 instructionAlignment = 1;
    U32 spRegisterIndex = 0;
    U32 pcRegisterIndex = 0;
};

// Bits of the configuration word (the Elf.SetConfig script command's value).
// ELF_BIT_OFFSET_CORRECTION switches ELF_GetBitOffset to its alternative
// computation.
enum : U32 { ELF_BIT_OFFSET_CORRECTION = 1 };

struct ElfReaderSettings {
    ElfCoreInfo core;
    U32 configWord = 0;
};

// A file's copy. The core module may fill it from its own thread while
// queries read it; readers take each number on its own, so atomics are
// enough.
struct ElfFileSettings {
    std::atomic<U32> instructionAlignment{1};
    std::atomic<U32> spRegisterIndex{0};
    std::atomic<U32> pcRegisterIndex{0};
    std::atomic<U32> configWord{0};
};

// A null file reads as the defaults and ignores a change.
void ELF_SetCoreInfo(const ElfFile* file, const ElfCoreInfo& info);
ElfCoreInfo ELF_GetCoreInfo(const ElfFile* file);
void ELF_SetConfigWord(const ElfFile* file, U32 word);
U32 ELF_GetConfigWord(const ElfFile* file);
