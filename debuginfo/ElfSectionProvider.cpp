// The section provider through which the DWARF reader reads an open file's
// sections. A section's reported size is what the image really holds for it:
// a section without bytes in the file reports size 0 and loads as null, so
// the reader never gets a size its data pointer cannot back. The reader may
// load a section long after the open, from any thread: the bytes are read
// from the file then (ElfFileImage.h).
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"

namespace {
constexpr int ProviderError = 2;

const ElfFile* asFile(void* handle)
{
    return static_cast<const ElfFile*>(handle);
}
} // namespace

int ELF_DwarfGetSectionInfo(void* handle, U16 index, DwarfSectionInfo* info, int* error)
{
    const ElfFile* file = asFile(handle);
    if (!info || index >= ELF_GetNumSections(file)) {
        if (error)
            *error = ProviderError;
        return 1;
    }
    info->address = ELF_GetSectionAddr(file, index);
    info->size = info->address == ~U64(0) || !ELF_SectionHasData(file, index)
                     ? 0
                     : ELF_GetSectionSize(file, index);
    info->name = ELF_GetSectionName(file, index);
    return 0;
}

int ELF_DwarfGetByteOrder(void* handle)
{
    return ELF_GetEndianness(asFile(handle)) == 1 ? 0 : 1;
}

U8 ELF_DwarfGetPointerSize(void* handle)
{
    return ELF_GetFileClass(asFile(handle)) == ELFCLASS64 ? 8 : 4;
}

U32 ELF_DwarfGetSectionCount(void* handle)
{
    return ELF_GetNumSections(asFile(handle));
}

int ELF_DwarfCanLoadSection(void* handle, U16 index, int* error)
{
    const ElfFile* file = asFile(handle);
    // No bytes in the file is fine for a no-bits or empty section; a section
    // that claims bytes beyond the image is a damaged file.
    if (index < ELF_GetNumSections(file)
        && (ELF_SectionHasData(file, index) || ELF_GetSectionType(file, index) == SHT_NOBITS
            || file->sections[index].size == 0))
        return 0;
    if (error)
        *error = ProviderError;
    return 1;
}

int ELF_DwarfLoadSection(void* handle, U16 index, const U8** data, int* error)
{
    if (!data) {
        if (error)
            *error = ProviderError;
        return 1;
    }
    if (ELF_DwarfCanLoadSection(handle, index, error) != 0)
        return 1;
    const ElfFile* file = asFile(handle);
    *data = ELF_GetSectionData(file, index);
    if (*data || !ELF_SectionHasData(file, index))
        return 0;
    // Bytes the file had at open that cannot be read now (reported there).
    if (error)
        *error = ProviderError;
    return 1;
}

int ELF_DwarfIsCodeAddress(void* handle, U64 address)
{
    const ElfFile* file = asFile(handle);
    const U32 count = ELF_GetNumSections(file);
    bool anyCode = false;
    for (U32 index = 0; index < count; ++index) {
        const U64 flags = ELF_GetSectionFlags(file, index);
        if ((flags & SHF_ALLOC) == 0 || (flags & SHF_EXECINSTR) == 0)
            continue;
        anyCode = true;
        const U64 start = ELF_GetSectionAddr(file, index);
        const U64 size = ELF_GetSectionSize(file, index);
        if (start != ~U64(0) && address >= start && address - start < size)
            return 1;
    }
    // A file without section headers tells nothing: every address may be
    // code.
    return anyCode ? 0 : 1;
}

int ELF_DwarfIsCodeStart(void* handle, U64 address)
{
    const ElfFile* file = asFile(handle);
    const U32 count = ELF_GetSymCount(file);
    bool code = false;
    for (U32 index = 0; index < count; ++index) {
        const ElfSymbol* symbol = ELF_GetSymRecord(file, index);
        if (!symbol || symbol->shndx == 0 || symbol->shndx >= ELF_GetNumSections(file)
            || (ELF_GetSectionFlags(file, symbol->shndx) & SHF_EXECINSTR) == 0)
            continue;
        const U32 type = symbol->info & 0x0F;
        // The Thumb bit does not move a function's start.
        const U64 start = type == STT_FUNC ? symbol->value & ~U64(1) : symbol->value;
        if (start != address)
            continue;
        // A table of data at the address is no code, whatever else is there.
        if (type == STT_OBJECT)
            return 0;
        code = code || type == STT_FUNC
            || (type == STT_NOTYPE && ELF_IsLabelName(ELF_GetSymNameByIndex(file, index)));
    }
    return code || count == 0 ? 1 : 0;
}

const DwarfSectionProvider* ELF_DwarfSectionProvider()
{
    static const DwarfSectionProvider provider = {
        ELF_DwarfGetSectionInfo, ELF_DwarfGetByteOrder, ELF_DwarfGetPointerSize,
        ELF_DwarfGetPointerSize, ELF_DwarfGetSectionCount, ELF_DwarfLoadSection, ELF_DwarfCanLoadSection,
        ELF_DwarfIsCodeAddress, ELF_DwarfIsCodeStart,
    };
    return &provider;
}
