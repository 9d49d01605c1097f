// The ELF reader on arbitrary bytes: open without debug information, then
// every query over every table, the segment loader, and close.
#include "FuzzInputFile.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/FileWorker.h"

// Each input overwrites one scratch file and is opened through its path; the handle then serves
// the section, segment and symbol loops until it is closed. Query results are discarded, so a run
// shows trouble only by crashing or hanging, and input that cannot be written or opened ends early
// with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process; the cleanup object holds its own copy of the path, so destruction
    // order does not matter.
    static const std::string path = FuzzInputPath(".elf");
    static FuzzInputCleanup cleanup{path};
    if (!WriteFuzzInput(path, data, size))
        return 0;
    ElfFile* file = ELF_Open(path.c_str(), false);
    if (!file)
        return 0;
    const U32 sections = ELF_GetNumSections(file);
    for (U32 i = 0; i < sections; ++i) {
        ELF_GetSectionName(file, i);
        ELF_GetSectionData(file, i);
        ELF_GetSectionSize(file, i);
        ElfRelocEntry entry;
        // Entries 0 and 1 are requested without asking how many the section has.
        ELF_GetRelocEntry(file, i, 0, &entry);
        ELF_GetRelocEntry(file, i, 1, &entry);
    }
    ELF_FindSection(file, ".debug_info");
    const U32 segments = ELF_GetNumSegments(file);
    for (U32 i = 0; i < segments; ++i) {
        ELF_GetSegmentData(file, i);
        ELF_GetSegmentDataOffset(file, i);
    }
    const U32 symbols = ELF_GetSymCount(file);
    for (U32 i = 0; i < symbols; ++i) {
        ELF_GetSymNameByIndex(file, i);
        const U64 address = ELF_GetSymAddrByIndex(file, i);
        ELF_FindSymAtAddr(file, address, true, 16);
        // For the highest 64-bit address, the addition wraps to 0.
        ELF_FindSymAtAddr(file, address + 1, false, 0);
        ELF_FindFuncPos(file, address);
        ELF_FindFileSymPos(file, i);
    }
    ELF_GetEntryPoint(file);
    YFile::ElfSegmentsToBlocks(file);
    ELF_Close(file);
    return 0;
}
