#include "debuginfo/ElfReader.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/ElfOpen.h"
#include "foundation/AllOnes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {
constexpr U32 Header32Size = 52;
constexpr U32 Header64Size = 64;
constexpr U32 ProgramHeader32Size = 32;
constexpr U32 ProgramHeader64Size = 56;
constexpr U32 SectionHeader32Size = 40;
constexpr U32 SectionHeader64Size = 64;
constexpr U32 Symbol32Size = 16;
constexpr U32 Symbol64Size = 24;

bool is64(const ElfFile* file)
{
    return file->header && file->header->ident[4] == ELFCLASS64;
}

// A reader over the whole image: only the stretches read in first (the
// header, the tables being read) may be read through it.
DataReader imageReader(const ElfFile* file)
{
    const U8* image = file->image.Base();
    const bool big = file->fileSize > 5 && image[5] == ELFDATA2MSB;
    return DataReader(image, file->fileSize, !big);
}

// Reads [offset, offset + size) of the file into the image; false after
// reporting why it could not.
bool readIn(const ElfFile* file, U64 offset, U64 size)
{
    int error = 0;
    if (file->image.Read(offset, size, &error))
        return true;
    ELF_ReportError(error);
    return false;
}

std::unique_ptr<std::atomic<U8>[]> byteStates(U32 count)
{
    return std::unique_ptr<std::atomic<U8>[]>(new (std::nothrow) std::atomic<U8>[count]());
}

template <typename T>
T* allocArray(ElfFile* file, U64 count)
{
    const U64 bytes = count * sizeof(T);
    if (count != 0 && bytes / count != sizeof(T))
        return nullptr;
    if (bytes > 0xFFFFFFFFull)
        return nullptr;
    return static_cast<T*>(file->arena.allocate(static_cast<U32>(bytes)));
}

// True when count entries of entrySize bytes, each holding a record of
// recordSize bytes, fit the image at offset.
bool tableFits(const DataReader& reader, U64 offset, U64 count, U64 entrySize, U64 recordSize)
{
    if (count == 0)
        return true;
    if (entrySize < recordSize)
        return false;
    const U64 span = (count - 1) * entrySize + recordSize; // count, entrySize < 2^32
    return reader.isValidRange(offset, span);
}

// What reading the program or section header table starts with: a valid
// handle, a table wholly inside the image and room for its records. -1
// (reported) when one of them fails; 0 with *table null when the table is
// empty; 0 with *table allocated for the header's count otherwise.
template <typename Record>
int beginHeaderTable(ElfFile* file, U64 ElfHeader::*offset, U16 ElfHeader::*count, U16 ElfHeader::*entrySize,
                     U32 recordSize32, U32 recordSize64, Record** table)
{
    *table = nullptr;
    if (ELF_FindSlot(file) < 0 || !file->header) {
        ELF_ReportWarning(ELF_ERR_INVALID_HANDLE);
        return -1;
    }
    const ElfHeader& h = *file->header;
    if (h.*count == 0)
        return 0;
    const U32 recordSize = is64(file) ? recordSize64 : recordSize32;
    if (!tableFits(imageReader(file), h.*offset, h.*count, h.*entrySize, recordSize)) {
        ELF_ReportError(ELF_ERR_READ);
        return -1;
    }
    if (!readIn(file, h.*offset, U64(h.*count - 1) * h.*entrySize + recordSize))
        return -1;
    *table = allocArray<Record>(file, h.*count);
    if (!*table) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}

// For each of the tables (sections a name is looked up in) with bytes in the
// image, the length up to its last zero byte. Sections may overlap in a
// damaged file, so instead of scanning each one, their bytes are walked once
// in the order of their ends and every end answered on the way; the walk
// skips what lies below every table still to answer, so it reads no byte
// outside the tables.
void computeTextLimits(ElfFile* file, const std::vector<U32>& tables)
{
    std::vector<std::pair<U64, U32>> ends; // last byte offset, section
    for (U32 i : tables) {
        if (file->sections[i].size != 0 && ELF_GetSectionData(file, i))
            ends.emplace_back(file->sections[i].offset + file->sections[i].size - 1, i);
    }
    std::sort(ends.begin(), ends.end());
    std::vector<U64> lowestStart(ends.size() + 1, ~U64(0)); // of the tables from k on
    for (size_t k = ends.size(); k-- > 0;)
        lowestStart[k] = std::min(lowestStart[k + 1], file->sections[ends[k].second].offset);
    const U8* image = file->image.Base();
    U64 pos = 0;
    bool seen = false;
    U64 lastZero = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
        const auto [end, index] = ends[k];
        if (pos < lowestStart[k]) {
            pos = lowestStart[k];
            seen = false;
        }
        // The last zero byte of the stretch not looked at yet (the library's
        // search runs many bytes at a time).
        if (pos <= end) {
            if (const void* zero = memrchr(image + pos, 0, end - pos + 1)) {
                seen = true;
                lastZero = static_cast<U64>(static_cast<const U8*>(zero) - image);
            }
            pos = end + 1;
        }
        const U64 start = file->sections[index].offset;
        if (seen && lastZero >= start)
            file->textLimits[index] = lastZero - start + 1;
    }
}

// For every program header, the smallest address A of an allocated section
// of non-zero size with V <= A and A + size <= V + S, as A - V (0 if none).
// Answered for all headers in one sweep over the sections sorted by address
// (a prefix-minimum tree over section ends), so damaged files with many
// headers and sections cost n log n rather than n * m.
void computeSegmentDataOffsets(ElfFile* file)
{
    const U32 segments = file->header->phnum;
    if (!file->segments || segments == 0)
        return;
    file->segmentDataOffsets = allocArray<U64>(file, segments);
    if (!file->segmentDataOffsets)
        return;
    std::vector<std::pair<U64, U64>> sections; // start, end
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 0; i < count; ++i) {
        const U64 a = ELF_GetSectionAddr(file, i);
        const U64 size = ELF_GetSectionSize(file, i);
        if ((ELF_GetSectionFlags(file, i) & SHF_ALLOC) && size != 0 && a != U64_ALL_ONES)
            sections.emplace_back(a, a + size);
    }
    std::vector<U64> ends;
    for (const auto& s : sections)
        ends.push_back(s.second);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::sort(sections.begin(), sections.end(), std::greater<>());

    std::vector<U32> order;
    for (U32 i = 0; i < segments; ++i) {
        const ElfProgramHeader& p = file->segments[i];
        if (p.vaddr != U64_ALL_ONES && p.filesz != 0 && p.filesz <= U64_ALL_ONES - p.vaddr)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [file](U32 a, U32 b) { return file->segments[a].vaddr > file->segments[b].vaddr; });

    std::vector<U64> tree(ends.size() + 1, U64_ALL_ONES);
    size_t next = 0;
    for (U32 i : order) {
        const U64 v = file->segments[i].vaddr;
        const U64 limit = v + file->segments[i].filesz;
        for (; next < sections.size() && sections[next].first >= v; ++next) {
            const size_t at = std::lower_bound(ends.begin(), ends.end(), sections[next].second) - ends.begin();
            for (size_t k = at + 1; k < tree.size(); k += k & (~k + 1))
                tree[k] = std::min(tree[k], sections[next].first);
        }
        U64 best = U64_ALL_ONES;
        for (size_t k = std::upper_bound(ends.begin(), ends.end(), limit) - ends.begin(); k > 0; k -= k & (~k + 1))
            best = std::min(best, tree[k]);
        if (best != U64_ALL_ONES)
            file->segmentDataOffsets[i] = best - v;
    }
}
} // namespace

void* ELF_TakeSymbolMemory(ElfFile* file, U64 bytes)
{
    ElfSymbolArea& area = file->symbolArea;
    const U64 rounded = (bytes + 7) & ~U64(7);
    if (area.memory && rounded >= bytes && rounded <= area.size - area.used) {
        U8* p = area.memory + area.used;
        area.used += rounded;
        return p;
    }
    return bytes <= 0xFFFFFFFFull ? file->arena.allocate(static_cast<U32>(bytes)) : nullptr;
}

int ELF_ReadHeader(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0) {
        ELF_ReportWarning(ELF_ERR_INVALID_HANDLE);
        return -1;
    }
    auto* h = static_cast<ElfHeader*>(file->arena.allocate(sizeof(ElfHeader)));
    if (!h) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (!readIn(file, 0, std::min<U64>(file->fileSize, Header64Size)))
        return -1;
    const U8* image = file->image.Base();
    const DataReader reader = imageReader(file);
    static const U8 kMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (file->fileSize < 4 || std::memcmp(image, kMagic, 4) != 0) {
        ELF_ReportError(ELF_ERR_NO_MAGIC);
        return -1;
    }
    const bool wide = file->fileSize > 4 && image[4] == ELFCLASS64;
    if (file->fileSize < (wide ? Header64Size : Header32Size)) {
        ELF_ReportError(ELF_ERR_READ);
        return -1;
    }

    DataCursor c;
    const U8* ident = reader.bytes(c, 16);
    std::memcpy(h->ident, ident, 16);
    h->type = reader.u16(c);
    h->machine = reader.u16(c);
    h->version = reader.u32(c);
    const unsigned addr = wide ? 8 : 4;
    h->entry = reader.address(c, addr);
    h->phoff = reader.address(c, addr);
    h->shoff = reader.address(c, addr);
    h->flags = reader.u32(c);
    h->ehsize = reader.u16(c);
    h->phentsize = reader.u16(c);
    h->phnum = reader.u16(c);
    h->shentsize = reader.u16(c);
    h->shnum = reader.u16(c);
    h->shstrndx = reader.u16(c);
    if (!c) {
        ELF_ReportError(ELF_ERR_READ);
        return -1;
    }
    file->header = h;

    if (h->type != 2) {
        ELF_ReportError(ELF_ERR_NOT_EXECUTABLE);
        return -1;
    }
    if (h->ident[4] == ELFCLASSNONE) {
        ELF_ReportError(ELF_ERR_CLASS_NONE);
        return -1;
    }
    if (h->ident[5] != ELFDATA2LSB && h->ident[5] != ELFDATA2MSB) {
        ELF_ReportError(ELF_ERR_DATA_NONE);
        return -1;
    }
    if (h->ident[6] != 1) {
        ELF_ReportError(ELF_ERR_HEADER_VERSION);
        return -1;
    }
    if (h->version == 0) {
        ELF_ReportError(ELF_ERR_FILE_VERSION);
        return -1;
    }
    return 0;
}

int ELF_ReadProgramHeaders(ElfFile* file)
{
    ElfProgramHeader* table = nullptr;
    const int begun = beginHeaderTable(file, &ElfHeader::phoff, &ElfHeader::phnum, &ElfHeader::phentsize,
                                       ProgramHeader32Size, ProgramHeader64Size, &table);
    if (begun < 0 || !table)
        return begun;
    const ElfHeader& h = *file->header;
    const bool wide = is64(file);
    const DataReader reader = imageReader(file);
    for (U32 i = 0; i < h.phnum; ++i) {
        DataCursor c(h.phoff + U64(i) * h.phentsize);
        ElfProgramHeader& p = table[i];
        p.type = reader.u32(c);
        if (wide) {
            p.flags = reader.u32(c);
            p.offset = reader.u64(c);
            p.vaddr = reader.u64(c);
            p.paddr = reader.u64(c);
            p.filesz = reader.u64(c);
            p.memsz = reader.u64(c);
            p.align = reader.u64(c);
        } else {
            p.offset = reader.u32(c);
            p.vaddr = reader.u32(c);
            p.paddr = reader.u32(c);
            p.filesz = reader.u32(c);
            p.memsz = reader.u32(c);
            p.flags = reader.u32(c);
            p.align = reader.u32(c);
        }
        if (!c) {
            ELF_ReportError(ELF_ERR_READ);
            return -1;
        }
    }
    file->segmentBytes = byteStates(h.phnum);
    if (!file->segmentBytes) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    file->segments = table;
    return 0;
}

int ELF_ReadSectionHeaders(ElfFile* file)
{
    ElfSectionHeader* table = nullptr;
    const int begun = beginHeaderTable(file, &ElfHeader::shoff, &ElfHeader::shnum, &ElfHeader::shentsize,
                                       SectionHeader32Size, SectionHeader64Size, &table);
    if (begun < 0 || !table)
        return begun;
    const ElfHeader& h = *file->header;
    const bool wide = is64(file);
    const DataReader reader = imageReader(file);
    const unsigned word = wide ? 8 : 4;
    for (U32 i = 0; i < h.shnum; ++i) {
        DataCursor c(h.shoff + U64(i) * h.shentsize);
        ElfSectionHeader& s = table[i];
        s.name = reader.u32(c);
        s.type = reader.u32(c);
        s.flags = reader.unsignedValue(c, word);
        s.addr = reader.unsignedValue(c, word);
        s.offset = reader.unsignedValue(c, word);
        s.size = reader.unsignedValue(c, word);
        s.link = reader.u32(c);
        s.info = reader.u32(c);
        s.addralign = reader.unsignedValue(c, word);
        s.entsize = reader.unsignedValue(c, word);
        if (!c) {
            ELF_ReportError(ELF_ERR_READ);
            return -1;
        }
    }
    file->sectionBytes = byteStates(h.shnum);
    file->textLimits = allocArray<U64>(file, h.shnum);
    if (!file->sectionBytes || !file->textLimits) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    file->sections = table;
    std::fill_n(file->textLimits, h.shnum, U64(0));
    std::vector<U32> tables;
    for (U32 i = 0; i < h.shnum; ++i) {
        if (table[i].type == SHT_STRTAB || i == h.shstrndx)
            tables.push_back(i);
    }
    computeTextLimits(file, tables);
    computeSegmentDataOffsets(file);
    file->strtabIndex = ELF_FindSection(file, ".strtab");
    file->symtabIndex = ELF_FindSection(file, ".symtab");
    // Symbol names are looked up in .strtab whatever its type says.
    const I32 strtab = file->strtabIndex;
    if (strtab >= 0 && table[strtab].type != SHT_STRTAB && static_cast<U32>(strtab) != h.shstrndx)
        computeTextLimits(file, {static_cast<U32>(strtab)});
    return 0;
}

int ELF_ReadSymbols(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header) {
        ELF_ReportWarning(ELF_ERR_INVALID_HANDLE);
        return -1;
    }
    const bool wide = is64(file);
    const U32 recordSize = wide ? Symbol64Size : Symbol32Size;
    const DataReader reader = imageReader(file);
    const U32 sectionCount = ELF_GetNumSections(file);

    // Count first, checking that every symbol table lies inside the image.
    U64 total = 0;
    U32 tableCount = 0;
    for (U32 i = 0; i < sectionCount; ++i) {
        const ElfSectionHeader& s = file->sections[i];
        if (s.type != SHT_SYMTAB && s.type != SHT_DYNSYM)
            continue;
        if (s.entsize == 0)
            continue;
        const U64 count = ELF_GetSectionSize(file, i) / s.entsize;
        if (!tableFits(reader, s.offset, count, s.entsize, recordSize)) {
            ELF_ReportError(ELF_ERR_READ);
            return -1;
        }
        if (count != 0 && !readIn(file, s.offset, (count - 1) * s.entsize + recordSize))
            return -1;
        total += count;
        ++tableCount;
    }
    if (total > 0xFFFFFFFFull) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    file->symbolCount = 0;
    // Room for the array and, at most, each of its three indexes.
    const U64 symbolBytes = total * (sizeof(ElfSymbol) + 3 * sizeof(ElfSymbol*));
    if (symbolBytes >= dwarf::HugePageSize / 2) {
        // All of the whole huge pages: the index build works in their top.
        file->symbolArea.memory = static_cast<U8*>(dwarf::huge_alloc(symbolBytes));
        file->symbolArea.size = file->symbolArea.memory ? dwarf::huge_rounded(symbolBytes) : 0;
    }
    if (total != 0) {
        file->symbols = static_cast<ElfSymbol*>(ELF_TakeSymbolMemory(file, total * sizeof(ElfSymbol)));
        if (!file->symbols) {
            ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
            return -1;
        }
    }

    if (tableCount != 0) {
        file->symbolTables = allocArray<ElfSymbolTableRange>(file, tableCount);
        if (!file->symbolTables) {
            ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
            return -1;
        }
    }

    U64 n = 0;
    for (U32 i = 0; i < sectionCount && n < total; ++i) {
        const ElfSectionHeader& s = file->sections[i];
        if ((s.type != SHT_SYMTAB && s.type != SHT_DYNSYM) || s.entsize == 0)
            continue;
        const U64 count = ELF_GetSectionSize(file, i) / s.entsize;
        ElfSymbolTableRange& range = file->symbolTables[file->symbolTableCount++];
        range.first = static_cast<U32>(n);
        range.count = static_cast<U32>(count);
        range.stringTable = s.link < sectionCount && file->sections[s.link].type == SHT_STRTAB
                                ? static_cast<I32>(s.link)
                                : -1;
        for (U64 k = 0; k < count && n < total; ++k, ++n) {
            DataCursor c(s.offset + k * s.entsize);
            ElfSymbol& sym = file->symbols[n];
            sym.name = reader.u32(c);
            if (wide) {
                sym.info = reader.u8(c);
                sym.other = reader.u8(c);
                sym.shndx = reader.u16(c);
                sym.value = reader.u64(c);
                sym.size = reader.u64(c);
            } else {
                sym.value = reader.u32(c);
                sym.size = reader.u32(c);
                sym.info = reader.u8(c);
                sym.other = reader.u8(c);
                sym.shndx = reader.u16(c);
            }
            if (!c) {
                ELF_ReportError(ELF_ERR_READ);
                return -1;
            }
        }
    }
    file->symbolCount = static_cast<U32>(n);
    return ELF_BuildSymbolIndexes(file);
}
