// Low-level queries on an open file's normalised tables. Every query first
// finds the handle in the open-file slots; an unknown handle, index or
// position answers the query's none value.
#include "debuginfo/DataReader.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "foundation/AllOnes.h"

#include <atomic>
#include <cstring>

namespace {

// Goes through the slot lookup before it touches *file, so a handle that is in no slot is never
// dereferenced. ELF_ReadSectionHeaders sets file->sections only once the whole table is decoded,
// with exactly shnum records, which is why shnum is the right bound here.
const ElfSectionHeader* section(const ElfFile* file, U32 index)
{
    if (ELF_FindSlot(file) < 0 || !file->header || !file->sections || index >= file->header->shnum)
        return nullptr;
    return &file->sections[index];
}

const ElfProgramHeader* segment(const ElfFile* file, U32 index)
{
    if (ELF_FindSlot(file) < 0 || !file->header || !file->segments || index >= file->header->phnum)
        return nullptr;
    return &file->segments[index];
}

// ELF_ReadSymbols sets symbolCount to the full count only after its last record is decoded, so the
// bound check hides the array while it is being filled.
const ElfSymbol* symbol(const ElfFile* file, U32 index)
{
    if (ELF_FindSlot(file) < 0 || !file->symbols || index >= file->symbolCount)
        return nullptr;
    return &file->symbols[index];
}

// BytesUnread must stay 0: the state arrays are created zero-initialised and nothing else marks
// them unread.
enum : U8 { BytesUnread = 0, BytesInImage = 1, BytesUnreadable = 2 };

// True when [offset, offset + size) is bytes of the file.
bool inFile(const ElfFile* file, U64 offset, U64 size)
{
    // Subtracting instead of adding keeps a huge offset or size from wrapping. With a 100-byte
    // file, offset 90 accepts size 10 and refuses 11; offset 100 is refused even for size 0.
    return offset < file->fileSize && size <= file->fileSize - offset;
}

// The bytes of a section or segment whose state is *state, read into the
// image on the first request. Whoever finds them unreadable first reports
// it; later requests answer null at once.
const U8* readOnce(const ElfFile* file, std::atomic<U8>& state, U64 offset, U64 size)
{
    // The acquire pairs with the release in the exchange below: a thread that sees BytesInImage
    // also sees the bytes that were read in.
    const U8 known = state.load(std::memory_order_acquire);
    if (known == BytesInImage)
        return file->image.Base() + offset;
    if (known == BytesUnreadable)
        return nullptr;
    int error = 0;
    const U8* data = file->image.Read(offset, size, &error);
    U8 expected = BytesUnread;
    // Several threads may get here together and each do the read, but only one moves the state
    // away from BytesUnread. The others fail the exchange, so one failure is not reported several
    // times.
    if (state.compare_exchange_strong(expected, data ? BytesInImage : BytesUnreadable, std::memory_order_acq_rel)
        && !data)
        ELF_ReportError(error);
    return data;
}

// The text at offset inside a string-table section, or null when the offset
// or its terminator lies outside the section's bytes.
const char* tableText(const ElfFile* file, I64 tableIndex, U64 offset)
{
    // -1 is what a failed ELF_FindSection or a symbol table without a linked string table leaves
    // as index.
    if (tableIndex < 0)
        return nullptr;
    const U32 index = static_cast<U32>(tableIndex);
    const U8* data = ELF_GetSectionData(file, index);
    // textLimits has no bound check of its own; it relies on ELF_GetSectionData having refused a
    // bad index first. The limit counts up to and including the last zero byte: for the nine bytes
    // "\0.text\0ab" it is 7, so offset 1 gives ".text" and offset 7 gives null. A section that was
    // not scanned as a string table has limit 0 and yields no text.
    if (!data || !file->textLimits || offset >= file->textLimits[index])
        return nullptr;
    // A zero byte lies at or after offset inside the section: no scan needed,
    // so lookups stay constant-time even on a table without terminators.
    return reinterpret_cast<const char*>(data + offset);
}
} // namespace

int ELF_GetFileClass(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header)
        return 0;
    return file->header->ident[4];
}

int ELF_GetEndianness(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header)
        return 2;
    switch (file->header->ident[5]) {
    case ELFDATA2LSB: return 0;
    case ELFDATA2MSB: return 1;
    default: return 2;
    }
}

U64 ELF_GetEntryPoint(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header)
        return U64_ALL_ONES;
    // The answer is the aligned address, which can differ from the entry field in the header.
    return ELF_AlignFuncAddr(file, file->header->entry);
}

const U8* ELF_GetFileImage(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header)
        return nullptr;
    return file->image.Base();
}

bool ELF_IsFileReady(const ElfFile* file)
{
    // One pass over the slots: every handle query asks this first.
    if (!file)
        return false;
    bool inSlot = false;
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        const ElfFile* f = ELF_GetSlotFile(i);
        if (!f)
            continue;
        // One file being opened or closed makes the answer false for all handles, so the loop must
        // visit the remaining slots even after it has found this one.
        if (f->opening || f->closing)
            return false;
        inSlot = inSlot || f == file;
    }
    // ready is read only once the handle was found in a slot.
    return inSlot && file->ready != 0;
}

U32 ELF_GetNumSections(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header || !file->sections)
        return 0;
    return file->header->shnum;
}

U64 ELF_GetSectionAddr(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    // Zero is a valid address, so all ones stands for none.
    return s ? s->addr : U64_ALL_ONES;
}

U64 ELF_GetSectionEntSize(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    return s ? s->entsize : 0;
}

U64 ELF_GetSectionFlags(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    return s ? s->flags : 0;
}

U64 ELF_GetSectionOffset(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    return s ? s->offset : 0;
}

U64 ELF_GetSectionSize(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    if (!s)
        return 0;
    // Cuts the size so that addr + size cannot wrap, which the callers that compute section ends
    // rely on. At addr 0xFFFFFFFFFFFFF000 the room is 0xFFF, so a size of 0x2000 is answered as
    // 0xFFF.
    const U64 room = U64_ALL_ONES - s->addr;
    return s->size < room ? s->size : room;
}

U32 ELF_GetSectionType(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    return s ? s->type : 0;
}

bool ELF_SectionHasData(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    return s && s->type != SHT_NOBITS && inFile(file, s->offset, s->size);
}

const U8* ELF_GetSectionData(const ElfFile* file, U32 index)
{
    if (!ELF_SectionHasData(file, index))
        return nullptr;
    const ElfSectionHeader& s = file->sections[index];
    // The state array is allocated before file->sections is set, so an index that passed the check
    // above has a state too.
    return readOnce(file, file->sectionBytes[index], s.offset, s.size);
}

const char* ELF_GetSectionName(const ElfFile* file, U32 index)
{
    const ElfSectionHeader* s = section(file, index);
    if (!s)
        return nullptr;
    return tableText(file, file->header->shstrndx, s->name);
}

int ELF_FindSection(const ElfFile* file, const char* name)
{
    if (!name)
        return -1;
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 0; i < count; ++i) {
        const char* n = ELF_GetSectionName(file, i);
        // Sections without a readable name are skipped, and the first match in table order wins
        // when names repeat.
        if (n && std::strcmp(n, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

U32 ELF_GetNumSegments(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0 || !file->header || !file->segments)
        return 0;
    return file->header->phnum;
}

U64 ELF_GetSegmentFileSize(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    return p ? p->filesz : 0;
}

U32 ELF_GetSegmentType(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    return p ? p->type : 0;
}

U64 ELF_GetSegmentVirtAddr(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    return p ? p->vaddr : U64_ALL_ONES;
}

U64 ELF_GetSegmentPhysAddr(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    return p ? p->paddr : U64_ALL_ONES;
}

const U8* ELF_GetSegmentData(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    // An empty segment answers null here without a read.
    if (!p || p->filesz == 0 || !inFile(file, p->offset, p->filesz))
        return nullptr;
    return readOnce(file, file->segmentBytes[index], p->offset, p->filesz);
}

U64 ELF_GetSegmentDataOffset(const ElfFile* file, U32 index)
{
    const ElfProgramHeader* p = segment(file, index);
    if (!p || !file->segmentDataOffsets)
        return 0;
    // Filled while the section headers are read, and only if the program headers were read before
    // them. A segment at 0x1000 whose lowest fitting allocated section starts at 0x1040 has 0x40.
    return file->segmentDataOffsets[index];
}

// Works on bytes the caller supplies and takes only the class and byte order from the file,
// without a slot lookup. The entry is cleared first, so a failure leaves zeros in it.
int ELF_DecodeRelocEntry(const ElfFile* file, U32 sectionType, const U8* data, U64 size,
                         ElfRelocEntry* entry)
{
    if (!entry)
        return -1;
    *entry = ElfRelocEntry{};
    if (!file || !file->header || !data || (sectionType != SHT_REL && sectionType != SHT_RELA))
        return -1;
    const bool wide = file->header->ident[4] == ELFCLASS64;
    const DataReader reader(data, size, file->header->ident[5] != ELFDATA2MSB);
    DataCursor c;
    const unsigned word = wide ? 8 : 4;
    const U64 offset = reader.unsignedValue(c, word);
    const U64 info = reader.unsignedValue(c, word);
    const I64 addend = sectionType == SHT_RELA ? reader.signedValue(c, word) : 0;
    // One check after the last read covers all the fields; nothing is stored from a record that
    // was cut short.
    if (!c)
        return -1;
    entry->offset = offset;
    entry->addend = addend;
    // The two classes pack info differently: symbol 5 with type 1 is 0x0000000500000001 in a
    // 64-bit file and 0x501 in a 32-bit one.
    if (wide) {
        entry->symbol = static_cast<U32>(info >> 32);
        entry->type = static_cast<U32>(info & 0xFFFFFFFFu);
    } else {
        entry->symbol = static_cast<U32>(info >> 8);
        entry->type = static_cast<U32>(info & 0xFF);
    }
    return 0;
}

int ELF_GetRelocEntry(const ElfFile* file, U32 sectionIndex, U64 n, ElfRelocEntry* entry)
{
    if (entry)
        *entry = ElfRelocEntry{};
    const ElfSectionHeader* s = section(file, sectionIndex);
    if (!s || !entry)
        return -1;
    const U64 entsize = s->entsize;
    const U64 size = ELF_GetSectionSize(file, sectionIndex);
    // The division drops a partial entry at the end: 50 bytes of 24-byte entries hold two, so n =
    // 2 fails. It also keeps n * entsize below size, so the product cannot overflow.
    if (entsize == 0 || size == 0 || n >= size / entsize)
        return -1;
    const U8* data = ELF_GetSectionData(file, sectionIndex);
    if (!data)
        return -1;
    // The entry is read within its own slot of the section, so an entry size
    // smaller than the record fails instead of reading the next entry.
    const DataReader sectionReader(data, s->size, true);
    const DataReader slot = sectionReader.sub(n * entsize, entsize);
    if (slot.size() != entsize)
        return -1;
    // Sections that are not relocation tables are turned away here, by the type check in the
    // decoder.
    return ELF_DecodeRelocEntry(file, s->type, slot.data(), slot.size(), entry);
}

U32 ELF_GetSymCount(const ElfFile* file)
{
    if (ELF_FindSlot(file) < 0)
        return 0;
    return file->symbolCount;
}

const ElfSymbol* ELF_GetSymRecord(const ElfFile* file, U32 index)
{
    return symbol(file, index);
}

U32 ELF_GetSymTypeByIndex(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = symbol(file, index);
    return s ? (s->info & 0x0F) : 0;
}

U32 ELF_GetSymBindByIndex(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = symbol(file, index);
    // The binding is the high four bits and the type the low four: info 0x12 is binding 1, type 2.
    // A real binding is at most 15, so 16 can only mean none.
    return s ? (s->info >> 4) : 16;
}

U64 ELF_GetSymAddrByIndex(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = symbol(file, index);
    return s ? ELF_GetSymRecordAddr(file, s) : U64_ALL_ONES;
}

const char* ELF_GetSymNameByIndex(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = symbol(file, index);
    if (!s)
        return nullptr;
    // A symbol's name lies in the string table its own table links to (the
    // dynamic symbols' names are in .dynstr); .strtab when the link names no
    // string table.
    I64 strings = file->strtabIndex;
    for (U32 t = 0; t < file->symbolTableCount; ++t) {
        const ElfSymbolTableRange& r = file->symbolTables[t];
        // Ranges follow each other in the symbol array. With ranges (0, 100) and (100, 40), index
        // 120 is 20 into the second. An empty range matches nothing.
        if (index >= r.first && index - r.first < r.count) {
            if (r.stringTable >= 0)
                strings = r.stringTable;
            break;
        }
    }
    return tableText(file, strings, s->name);
}

U64 ELF_MakeSymHandle(const ElfFile* file, U32 index)
{
    const int slot = ELF_FindSlot(file);
    if (slot < 0 || index >= file->symbolCount)
        return 0;
    // Bits 52 to 63 hold the 0xB23 mark, bit 51 is set, bits 49 and 50 hold the slot and the low
    // 32 bits the index. Slot 2, index 5 gives 0xB23C000000000005. The slot must stay below 4 or
    // it runs into bit 51. The mark keeps a valid handle from being 0, the none value.
    return (U64(0xB23) << 52) | (U64(1) << 51) | (U64(slot) << 49) | index;
}
