/*
 * Parses .debug_frame into linked CIE and FDE records and finds the FDE that covers an address.
 * dwarf_get_fde_list starts the work: its first successful call walks the section entry by entry,
 * links each FDE to its CIE, turns the lists into arrays, builds an index sorted by start address
 * and keeps the table in the context for later calls. dwarf_get_fde_at_pc then searches that index
 * through the table pointer held by the first FDE it is given. Records and arrays come from the
 * context's arena, and instruction pointers lead straight into the section bytes, so both must
 * outlive the table's users.
 */
#include "debuginfo/DwarfFrameTable.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfFrameInterp.h"
#include "debuginfo/DwarfInit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// A null section gives an empty reader, and a null context is read as little-endian.
DataReader sectionReader(const DwarfContext* context, const DwarfSection* section)
{
    return DataReader(section ? section->data : nullptr, section ? section->size : 0,
                      context ? context->littleEndian : true);
}

// The initial length at the cursor: false when it is 0 or exceeds the bytes
// left behind it. offsetSize becomes 4 or 8.
bool readInitialLength(const DataReader& r, DataCursor& c, U64* length, int* offsetSize)
{
    U64 value = r.u32(c);
    *offsetSize = 4;
    // 0xFFFFFFFF is the DWARF escape for the 64-bit format: the real length follows in eight
    // bytes, and section offsets inside the entry are eight bytes wide too.
    if (c && value == 0xFFFFFFFFu) {
        value = r.u64(c);
        *offsetSize = 8;
    }
    *length = value;
    // The cursor now stands behind the length field, so the range check covers just the entry's
    // body. Callers can add the length to the cursor's offset without leaving the section.
    return c && value != 0 && r.isValidRange(c.offset(), value);
}

// Takes raw arena memory and constructs T in place, so that the record's default member values are
// set. Returns null when the arena has no room. Nothing runs the destructor or frees a record
// singly.
template <typename T>
T* arenaRecord(DwarfContext* context)
{
    void* p = dwarf::calloc_mem(context->arena, sizeof(T));
    return p ? new (p) T : nullptr;
}

// The common members: alignment factors and the return-address register.
void readCommonMembers(const DataReader& r, DataCursor& c, DwarfCieRecord* cie)
{
    cie->codeAlignment = r.uleb128(c);
    cie->dataAlignment = r.sleb128(c);
    // Version 1 stores the register as a single byte, later versions as ULEB128. The three reads
    // must keep this order, since each moves the cursor; the caller tests the cursor afterwards.
    cie->returnAddressRegister = cie->version == 1 ? r.u8(c) : r.uleb128(c);
}
bool fdeHoldsPc(const DwarfFdeRecord* fde, U64 pc)
{
    // Subtracting, rather than adding the range to the start, keeps the test right for a range
    // that ends at the top of the address space. Start 0x1000 with range 0x20 holds 0x101F but not
    // 0x1020, and a zero range holds nothing.
    return fde->initialLocation <= pc && pc - fde->initialLocation < fde->addressRange;
}

// One past the FDE's last address, at most the top of the address space.
U64 fdeReach(const DwarfFdeRecord* fde)
{
    const U64 end = fde->initialLocation + fde->addressRange;
    // A sum below the start has wrapped around, so the reach is pinned to the highest address.
    return end < fde->initialLocation ? ~U64(0) : end;
}

// Sorts the table's FDEs by start and notes the running greatest reach; false
// when the arena has no room.
bool indexFdesByStart(DwarfContext* context, DwarfFrameTable* table)
{
    const U64 n = table->fdeCount;
    // The arena takes a 32-bit size. This bound keeps n * 8 from being cut short by the U32 casts
    // below.
    if (n > U64(UINT32_MAX) / sizeof(U64))
        return false;
    table->fdesByStart = static_cast<DwarfFdeRecord**>(dwarf::calloc_mem(context->arena, U32(n * sizeof(void*))));
    table->reachByStart = static_cast<U64*>(dwarf::calloc_mem(context->arena, U32(n * sizeof(U64))));
    if (!table->fdesByStart || !table->reachByStart) {
        // Both pointers are cleared together, so that a half-built index is not left behind.
        table->fdesByStart = nullptr;
        table->reachByStart = nullptr;
        return false;
    }
    std::copy(table->fdes, table->fdes + n, table->fdesByStart);
    // The sort works on a copy, so table->fdes stays in the order the FDEs were read. Equal starts
    // keep that order as well.
    std::stable_sort(table->fdesByStart, table->fdesByStart + n, [](const DwarfFdeRecord* a, const DwarfFdeRecord* b) {
        return a->initialLocation < b->initialLocation;
    });
    U64 reach = 0;
    for (U64 i = 0; i < n; ++i) {
        // A running maximum never falls, which lets findFdeAtPc stop early. For [0x100, 0x900) and
        // [0x200, 0x210) the reaches are 0x900 and 0x900: the second entry still tells that
        // something before it extends to 0x900.
        reach = std::max(reach, fdeReach(table->fdesByStart[i]));
        table->reachByStart[i] = reach;
    }
    return true;
}

// The FDE that holds pc, the first in section order where ranges overlap
// (those of discarded functions all start at 0); null when none.
DwarfFdeRecord* findFdeAtPc(const DwarfFrameTable* table, U64 pc)
{
    // Without an index, a linear scan in section order gives the first FDE that holds pc.
    if (!table->fdesByStart || !table->reachByStart) {
        for (U64 i = 0; i < table->fdeCount; ++i) {
            if (fdeHoldsPc(table->fdes[i], pc))
                return table->fdes[i];
        }
        return nullptr;
    }
    DwarfFdeRecord* const* first = table->fdesByStart;
    DwarfFdeRecord* const* last = first + table->fdeCount;
    // The FDEs that start at or below pc, walked down while any of them may
    // still reach it.
    U64 i = U64(std::upper_bound(first, last, pc, [](U64 value, const DwarfFdeRecord* fde) {
                    return value < fde->initialLocation;
                }) - first);
    DwarfFdeRecord* found = nullptr;
    // Once the running reach is at or below pc, no earlier FDE can hold it either. With [0x100,
    // 0x900) and [0x200, 0x210), pc 0x500 starts at i = 2, passes over the second FDE, which ends
    // too early, and finds the first.
    while (i > 0 && table->reachByStart[i - 1] > pc) {
        --i;
        DwarfFdeRecord* fde = first[i];
        // The walk goes on after a hit because an overlapping FDE further down may stand earlier
        // in the section; the lowest startOffset wins.
        if (fdeHoldsPc(fde, pc) && (!found || fde->startOffset < found->startOffset))
            found = fde;
    }
    return found;
}

} // namespace

// Decodes one pointer in the exception-header encoding: the low four bits of the encoding select
// size and signedness, the high four how the value is applied. *value and *offset are written only
// after a successful read, so on failure the caller's position is unchanged.
int dwarf::frame_read_lsb_encoded(DwarfContext* context, U64* value, const DataReader& data, U64* offset,
                                  U8 encoding, U64 pcRelativeBase, DwarfErrorRecord* error)
{
    if (!context || !value || !offset) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_frame_read_lsb_encoded", 1);
        return DWE_ARGUMENT;
    }
    // 0xFF means that no value is present. This succeeds without consuming a byte and leaves
    // *value as the caller set it.
    if (encoding == 0xFF)
        return 0;
    DataCursor c(*offset);
    const U8 format = encoding & 0x0F;
    U64 v = 0;
    switch (format) {
    case 0: v = data.unsignedValue(c, context->pointerSize); break;
    case 1: v = data.uleb128(c); break;
    case 2: v = data.u16(c); break;
    case 3: v = data.u32(c); break;
    case 4:
    // Signed and unsigned eight-byte values have the same bits in a U64, so both formats share one
    // read. The narrower signed formats below need sign extension.
    case 12: v = data.u64(c); break;
    case 9: v = static_cast<U64>(data.sleb128(c)); break;
    case 10: v = static_cast<U64>(data.signedValue(c, 2)); break;
    case 11: v = static_cast<U64>(data.signedValue(c, 4)); break;
    default:
        dwarf::report_error(context, error, DWE_FRAME_AUGMENTATION, "_dwarf_frame_read_lsb_encoded", 2);
        return DWE_FRAME_AUGMENTATION;
    }
    if (!c) {
        dwarf::report_error(context, error, DWE_FRAME_AUGMENTATION, "_dwarf_frame_read_lsb_encoded", 3);
        return DWE_FRAME_AUGMENTATION;
    }
    const bool pcRelative = (encoding >> 4) == 1;
    // Unsigned wraparound makes negative displacements work. Encoding 0x1B is format 11 with
    // pc-relative application: the bytes of -16 with base 0x1000 give 0xFF0.
    if (pcRelative && ((format >= 1 && format <= 4) || (format >= 9 && format <= 12)))
        v += pcRelativeBase;
    *value = v;
    *offset = c.offset();
    return 0;
}

// Walks the augmentation letters and their data in step, each letter consuming its own operand.
// For "zPLR" with personality encoding 0x03, the offset goes from 0 to 5 (encoding byte plus four
// bytes), then 6, then 7. The string must not be empty, as its first character is skipped unread;
// frame_add_cie calls this only when that character is 'z'.
int dwarf::frame_parse_lsb_cie_augment(DwarfContext* context, DwarfCieRecord* cie, DwarfErrorRecord* error)
{
    if (!context || !cie || !cie->augmentation) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_frame_parse_lsb_cie_augment", 1);
        return DWE_ARGUMENT;
    }
    const DataReader data(cie->augmentationData, cie->augmentationDataLength, context->littleEndian);
    U64 offset = 0;
    for (const char* p = cie->augmentation + 1; *p; ++p) {
        DataCursor c(offset);
        switch (*p) {
        case 'L':
            // The byte is read just to step over it; its value is not kept.
            data.u8(c);
            break;
        case 'P': {
            const U8 encoding = data.u8(c);
            // This break leaves only the switch; the cursor test below it then reports the
            // failure.
            if (!c)
                break;
            U64 personality = 0;
            U64 at = c.offset();
            // The personality address is decoded only to learn its size, so a base of 0 is enough.
            const int code = dwarf::frame_read_lsb_encoded(context, &personality, data, &at, encoding, 0, error);
            if (code != 0)
                return code;
            // The call above moved its own copy of the offset, so this cursor has to catch up
            // before the next letter is handled.
            c.seek(at);
            break;
        }
        case 'R':
            cie->fdePointerEncoding = data.u8(c);
            break;
        default:
            // The size of an unknown letter's operand is not known, so the letters after it cannot
            // be located. What earlier letters stored stays in the CIE.
            dwarf::report_error(context, error, DWE_FRAME_AUGMENTATION, "_dwarf_frame_parse_lsb_cie_augment", 2);
            return DWE_FRAME_AUGMENTATION;
        }
        if (!c) {
            dwarf::report_error(context, error, DWE_FRAME_AUGMENTATION, "_dwarf_frame_parse_lsb_cie_augment", 3);
            return DWE_FRAME_AUGMENTATION;
        }
        offset = c.offset();
    }
    return 0;
}

// Reads the address size and segment selector size that version 4 puts before the alignment
// factors. Returns -1 without reading when the CIE is older, 0 when both sizes are acceptable and
// 1 after reporting an error. *offset moves past the two bytes even when a size is rejected, but
// not when the bytes are missing. The sizes are checked, not stored.
int _ParseCFI_V4_Members(DwarfContext* context, const DataReader& section, U64* offset, DwarfCieRecord* cie,
                         DwarfErrorRecord* error)
{
    if (!cie || cie->version < 4)
        return -1;
    if (!section.isValidRange(*offset, 2)) {
        dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_ParseCFI_V4_Members", 1);
        return 1;
    }
    DataCursor c(*offset);
    const U8 addressSize = section.u8(c);
    const U8 segmentSize = section.u8(c);
    *offset = c.offset();
    if (addressSize < 1 || addressSize > 8) {
        dwarf::report_error(context, error, DWE_FRAME_ADDRESS_SIZE, "_ParseCFI_V4_Members", 2);
        return 1;
    }
    if (segmentSize > 8) {
        dwarf::report_error(context, error, DWE_FRAME_SEGMENT_SIZE, "_ParseCFI_V4_Members", 3);
        return 1;
    }
    return 0;
}

// Parses the CIE whose length field is at *offset and moves *offset to the next entry. The record
// is linked before it is parsed but counted only on success, so after an error the list can be
// longer than cieCount; frame_section_init drops the whole table then. A CIE that is already in
// the list is returned without parsing it again.
int dwarf::frame_add_cie(DwarfContext* context, DwarfFrameTable* table, const DwarfSection* section,
                         U64* offset, DwarfCieRecord** out, DwarfErrorRecord* error)
{
    if (!context || !table || !section || !offset) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_frame_add_cie", 1);
        return DWE_ARGUMENT;
    }
    const DataReader whole = sectionReader(context, section);
    for (DwarfCieRecord* cie = table->cieHead; cie; cie = cie->next) {
        if (cie->offset == *offset) {
            // Read ahead for an FDE: step over it.
            *offset = cie->offset + cie->initialLengthSize + cie->length;
            if (out)
                *out = cie;
            return 0;
        }
    }
    DwarfCieRecord* cie = arenaRecord<DwarfCieRecord>(context);
    if (!cie)
        return DWE_MEMORY;
    cie->context = context;
    // CIEs are numbered in the order they are read, which is also their order in table->cies. One
    // read ahead for an FDE therefore comes before CIEs that precede it in the section.
    cie->index = table->cieCount;
    cie->offset = *offset;
    if (table->cieTail)
        table->cieTail->next = cie;
    else
        table->cieHead = cie;
    table->cieTail = cie;

    DataCursor c(*offset);
    U64 length = 0;
    int offsetSize = 4;
    if (!readInitialLength(whole, c, &length, &offsetSize)) {
        dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_cie", 2);
        return DWE_FRAME_LENGTH;
    }
    cie->length = length;
    // The 64-bit form takes 12 bytes: the four-byte escape and the eight-byte length. The step
    // over a known CIE needs this size.
    cie->initialLengthSize = offsetSize == 8 ? 12 : 4;
    const U64 end = c.offset() + length;
    // Nothing of a CIE is read beyond its end.
    const DataReader r = whole.sub(0, end);
    r.unsignedValue(c, static_cast<unsigned>(offsetSize)); // CIE id
    cie->version = r.u8(c);
    if (!c || (cie->version != 1 && cie->version != 3 && cie->version != 4)) {
        dwarf::report_error(context, error, DWE_FRAME_VERSION, "_dwarf_frame_add_cie", 3);
        return DWE_FRAME_VERSION;
    }
    cie->augmentation = r.cstring(c);
    if (!cie->augmentation) {
        dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_cie", 4);
        return DWE_FRAME_LENGTH;
    }
    U64 at = c.offset();
    const char* aug = cie->augmentation;
    // Moves at past the common members only when all of them were read. Errors are reported but
    // not returned, so the CIE stays in the table.
    auto commonMembers = [&] {
        const int v4 = _ParseCFI_V4_Members(context, r, &at, cie, error);
        if (v4 == 1 && !r.isValidRange(at, 0))
            return;
        DataCursor m(at);
        readCommonMembers(r, m, cie);
        if (!m) {
            dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_cie", 5);
            return;
        }
        at = m.offset();
    };
    if (*aug == 0 || std::strncmp(aug, "armcc+", 6) == 0) {
        commonMembers();
    } else if (aug[0] == 'z') {
        // With 'z' the common members come first, then the length of the augmentation data, then
        // the data itself.
        commonMembers();
        DataCursor m(at);
        cie->augmentationDataLength = r.uleb128(m);
        cie->augmentationData = r.bytes(m, cie->augmentationDataLength);
        if (!m) {
            cie->augmentationDataLength = 0;
            dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_cie", 6);
        } else {
            at = m.offset();
            // The result is not needed here: at already lies behind the augmentation data, whose
            // stated length locates the instructions even if a letter is unknown.
            dwarf::frame_parse_lsb_cie_augment(context, cie, error);
        }
    } else if (std::strncmp(aug, "eh", 2) == 0) {
        // The "eh" form has a pointer-sized field directly behind the string, so it must be
        // consumed before the common members.
        DataCursor m(at);
        cie->augmentationPointer = r.unsignedValue(m, context->pointerSize);
        if (m) {
            at = m.offset();
            commonMembers();
        } else {
            dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_cie", 7);
        }
    } else {
        dwarf::report_error(context, error, DWE_FRAME_AUGMENTATION, "_dwarf_frame_add_cie", 8);
    }
    // Keeps end - at from wrapping below zero.
    if (at > end)
        at = end;
    cie->initialInstructions = section->data + at;
    cie->initialInstructionsLength = end - at;
    *offset = end;
    ++table->cieCount;
    if (out)
        *out = cie;
    return 0;
}

// Parses one FDE and ties it to its CIE, reading that CIE first if it is not in the list yet. Like
// a CIE, the FDE is linked before parsing and counted only at the end, and *offset moves only on
// success.
int dwarf::frame_add_fde(DwarfContext* context, DwarfFrameTable* table, const DwarfSection* section,
                         U64* offset, int eh, DwarfErrorRecord* error)
{
    (void)eh; // FDEs of .debug_frame carry no augmentation data
    if (!context || !table || !section || !offset) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_frame_add_fde", 1);
        return DWE_ARGUMENT;
    }
    const DataReader whole = sectionReader(context, section);
    DwarfFdeRecord* fde = arenaRecord<DwarfFdeRecord>(context);
    if (!fde)
        return DWE_MEMORY;
    fde->context = context;
    fde->table = table;
    fde->startOffset = *offset;
    fde->start = section->data + *offset;
    if (table->fdeTail)
        table->fdeTail->next = fde;
    else
        table->fdeHead = fde;
    table->fdeTail = fde;

    DataCursor c(*offset);
    U64 length = 0;
    int offsetSize = 4;
    if (!readInitialLength(whole, c, &length, &offsetSize)) {
        dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_fde", 2);
        return DWE_FRAME_LENGTH;
    }
    fde->length = length;
    const U64 end = c.offset() + length;
    // Starting the sub-reader at 0 keeps offsets relative to the section, so the same cursor goes
    // on working while reads stop at the entry's end.
    const DataReader r = whole.sub(0, end);
    fde->ciePointer = r.unsignedValue(c, static_cast<unsigned>(offsetSize));
    // In .debug_frame this field is the CIE's offset from the start of the section, so it must lie
    // inside the section.
    if (!c || fde->ciePointer >= whole.size()) {
        dwarf::report_error(context, error, DWE_FRAME_CIE_POINTER, "_dwarf_frame_add_fde", 3);
        return DWE_FRAME_CIE_POINTER;
    }
    for (DwarfCieRecord* cie = table->cieHead; cie; cie = cie->next) {
        if (cie->offset == fde->ciePointer) {
            fde->cie = cie;
            break;
        }
    }
    if (!fde->cie) {
        // A separate offset is passed because frame_add_cie advances it; the walk must continue
        // behind this FDE, not behind the CIE.
        U64 cieOffset = fde->ciePointer;
        const int code = dwarf::frame_add_cie(context, table, section, &cieOffset, &fde->cie, error);
        if (code != 0)
            return code;
    }
    fde->initialLocation = r.unsignedValue(c, context->pointerSize);
    fde->addressRange = r.unsignedValue(c, context->pointerSize);
    if (!c) {
        dwarf::report_error(context, error, DWE_FRAME_LENGTH, "_dwarf_frame_add_fde", 4);
        return DWE_FRAME_LENGTH;
    }
    fde->instructions = section->data + c.offset();
    fde->instructionsLength = end - c.offset();
    *offset = end;
    ++table->fdeCount;
    return 0;
}

// Builds the whole table or none: *out stays null until every entry is parsed and the arrays are
// ready, and one bad entry fails the section. A section of size 0 succeeds with both counts at 0.
int dwarf::frame_section_init(DwarfContext* context, DwarfFrameTable** out, const DwarfSection* section)
{
    if (!context || !out || !section) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_frame_section_init", 1);
        return DWE_ARGUMENT;
    }
    *out = nullptr;
    DwarfFrameTable* table = arenaRecord<DwarfFrameTable>(context);
    if (!table)
        return DWE_MEMORY;
    const DataReader r = sectionReader(context, section);
    U64 offset = 0;
    while (offset < r.size()) {
        DataCursor c(offset);
        U64 length = 0;
        int offsetSize = 4;
        if (!readInitialLength(r, c, &length, &offsetSize)) {
            dwarf::report_error(context, nullptr, DWE_FRAME_LENGTH, "_dwarf_frame_section_init", 2);
            dwarf::frame_table_free(table);
            return DWE_FRAME_LENGTH;
        }
        const U64 id = r.unsignedValue(c, static_cast<unsigned>(offsetSize));
        // An id of all ones, in the entry's own offset width, marks a CIE; any other value is an
        // FDE's CIE offset. In a 64-bit entry 0xFFFFFFFF is therefore an ordinary offset.
        const bool isCie = offsetSize == 8 ? id == ~U64(0) : id == 0xFFFFFFFFu;
        const U64 entryStart = offset;
        const int code = isCie ? dwarf::frame_add_cie(context, table, section, &offset, nullptr, nullptr)
                               : dwarf::frame_add_fde(context, table, section, &offset, 0, nullptr);
        if (code != 0) {
            dwarf::frame_table_free(table);
            return code;
        }
        if (offset <= entryStart) // cannot happen with a non-zero length; never loop
            break;
    }
    if (table->cieCount) {
        table->cies = static_cast<DwarfCieRecord**>(
            dwarf::calloc_mem(context->arena, static_cast<U32>(table->cieCount * sizeof(void*))));
        if (!table->cies)
            return DWE_MEMORY;
        U64 i = 0;
        for (DwarfCieRecord* cie = table->cieHead; cie && i < table->cieCount; cie = cie->next)
            table->cies[i++] = cie;
    }
    if (table->fdeCount) {
        table->fdes = static_cast<DwarfFdeRecord**>(
            dwarf::calloc_mem(context->arena, static_cast<U32>(table->fdeCount * sizeof(void*))));
        if (!table->fdes)
            return DWE_MEMORY;
        U64 i = 0;
        for (DwarfFdeRecord* fde = table->fdeHead; fde && i < table->fdeCount; fde = fde->next)
            table->fdes[i++] = fde;
        // The index copies table->fdes, so that array must be filled first.
        if (!indexFdesByStart(context, table))
            return DWE_MEMORY;
    }
    *out = table;
    return 0;
}

// Returns 0 with the arrays, -1 when there is nothing to list and 1 on error; the outputs are set
// only for 0. The arrays belong to the context's arena and must not be freed by the caller.
int dwarf_get_fde_list(DwarfContext* context, DwarfCieRecord*** cies, U64* cieCount, DwarfFdeRecord*** fdes,
                       U64* fdeCount)
{
    if (!context || !cies || !cieCount || !fdes || !fdeCount) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_get_fde_list", 1);
        return 1;
    }
    if (dwarf::frame_interal_table_init(context) != 0)
        return 1;
    auto* table = static_cast<DwarfFrameTable*>(context->frameTable);
    if (!table) {
        const DwarfSection* section = dwarf::named_section(context, DW_SECT_FRAME);
        if (!section || !section->data) {
            dwarf::report_error_details(context, DWE_NO_SECTION, "dwarf_get_fde_list", 2, ".debug_frame");
            return -1;
        }
        if (dwarf::frame_section_init(context, &table, section) != 0)
            return 1;
        // Only a complete table is kept, so after a failed parse the next call tries again.
        context->frameTable = table;
    }
    // CIEs without any FDE also count as empty. The table stays in the context, so the section is
    // not parsed again to find that out.
    if (table->cieCount == 0 || table->fdeCount == 0) {
        dwarf::report_error_details(context, DWE_FRAME_EMPTY, "dwarf_get_fde_list", 3, ".debug_frame");
        return -1;
    }
    *cies = table->cies;
    *cieCount = table->cieCount;
    *fdes = table->fdes;
    *fdeCount = table->fdeCount;
    return 0;
}

// Takes only the table and the context from fdes[0]; the search covers the whole table, not just
// the array passed in. Returns 0 when an FDE is found, -1 when none holds pc and 1 for bad
// arguments. lowPc and highPc may be null.
int dwarf_get_fde_at_pc(DwarfFdeRecord** fdes, U64 pc, DwarfFdeRecord** out, U64* lowPc, U64* highPc)
{
    DwarfFrameTable* table = fdes && fdes[0] ? fdes[0]->table : nullptr;
    DwarfContext* context = fdes && fdes[0] ? fdes[0]->context : nullptr;
    if (!table || !out || table->fdeCount == 0) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_get_fde_at_pc", 1);
        return 1;
    }
    if (DwarfFdeRecord* fde = findFdeAtPc(table, pc)) {
        *out = fde;
        if (lowPc)
            *lowPc = fde->initialLocation;
        // highPc is inclusive: start 0x1000 with range 0x20 gives 0x101F. An FDE that holds pc has
        // a non-zero range, so the subtraction cannot land below the start.
        if (highPc)
            *highPc = fde->initialLocation + fde->addressRange - 1;
        return 0;
    }
    dwarf::report_error_details(context, DWE_NO_FDE, "dwarf_get_fde_at_pc", 2, dwarf::hex_text(pc));
    return -1;
}

// Accepts null. FDEs handed out earlier still point to this table while the arena lives; its zero
// fdeCount makes dwarf_get_fde_at_pc reject them.
void dwarf::frame_table_free(DwarfFrameTable* table)
{
    if (!table)
        return;
    // The records belong to the arena; unlinking them is all that is left.
    *table = DwarfFrameTable{};
}

void dwarf::frame_cleanup(DwarfContext* context)
{
    if (!context) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "_dwarf_frame_cleanup", 1);
        return;
    }
    dwarf::frame_table_free(static_cast<DwarfFrameTable*>(context->frameTable));
    // With the pointer cleared, the next dwarf_get_fde_list parses the section afresh instead of
    // returning the emptied table.
    context->frameTable = nullptr;
    context->internalRegisterTable = nullptr;
}
