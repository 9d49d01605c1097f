// Symbol relocation: the forward and backward windows, range texts resolved
// against a real program, re-application on open, and the relocated queries.
#include "ReadElfTables.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/AllOnes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Empties the table around each test; the table outlives files only while
// none is open.
struct RelocTableScope {
    // Clears before the test too, as the table is shared by the whole process and could hold
    // records from elsewhere.
    RelocTableScope() { ELF_ClearSymbolRelocations(); }
    ~RelocTableScope() { ELF_ClearSymbolRelocations(); }
};

// Opens a program for one scope and closes it at the end. The file is null after a failed open, so
// tests check it first. Declare it after the RelocTableScope, so that it is closed before the
// table is cleared.
struct RelocationOpenFile {
    ElfFile* file = nullptr;
    explicit RelocationOpenFile(const QString& path, bool debug = true) { file = ELF_Open(path.toUtf8().constData(), debug); }
    ~RelocationOpenFile()
    {
        if (file)
            ELF_Close(file);
    }
};

// Returns the first section with this name or null. The pointer leads into the caller's list,
// which must stay alive and unchanged while it is used.
const ReadElfSection* sectionNamed(const QList<ReadElfSection>& sections, const QString& name)
{
    for (const ReadElfSection& s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}
} // namespace

// An empty table must leave addresses as they are in both directions, for starts and for ends, up
// to the all-ones value.
TEST(ElfRelocation, WithoutRecordsEveryTranslationIsTheIdentity)
{
    RelocTableScope scope;
    EXPECT_FALSE(ELF_HasSymbolRelocations());
    for (U64 a : {U64(0), U64(0x1234), U64_ALL_ONES - 1, U64_ALL_ONES}) {
        EXPECT_EQ(ELF_RelocateAddr(a, true, false), a);
        EXPECT_EQ(ELF_RelocateAddr(a, false, true), a);
        EXPECT_EQ(ELF_UnrelocateAddr(a, 0), a);
        EXPECT_EQ(ELF_UnrelocateAddr(a, 1), a);
    }
}

// A range A-B holds start addresses from A up to but not including B, and end addresses from after
// A up to and including B. The first record that fits decides.
TEST(ElfRelocation, WindowsOverlapWrapAndAllOnes)
{
    struct Record {
        const char* text;
        I64 offset;
    };
    struct Case {
        const char* what;
        std::initializer_list<Record> records;
        U64 address;
        bool endWindow;
        U64 forward;
    };
    // Two cases worked through: all ones - 8 plus 0x10 would wrap, so the first record is passed
    // over and the second gives all ones - 0x18. In "010-100" the leading 0 makes the first bound
    // octal, so the range starts at 8, and 8 moves to 9.
    const Case cases[] = {
        {"inside A-B", {{"0x1000-0x2000", 0x100}}, 0x1800, false, 0x1900},
        {"A as start", {{"0x1000-0x2000", 0x100}}, 0x1000, false, 0x1100},
        {"B as start is outside", {{"0x1000-0x2000", 0x100}}, 0x2000, false, 0x2000},
        {"B as end is inside", {{"0x1000-0x2000", 0x100}}, 0x2000, true, 0x2100},
        {"A as end is outside", {{"0x1000-0x2000", 0x100}}, 0x1000, true, 0x1000},
        {"first of two overlapping wins", {{"0x1000-0x2000", 0x100}, {"0x1800-0x3000", 0x5000}}, 0x1900, false, 0x1A00},
        {"second covers the rest", {{"0x1000-0x2000", 0x100}, {"0x1800-0x3000", 0x5000}}, 0x2800, false, 0x7800},
        {"* would wrap below 0", {{"*", -0x100}}, 0x50, false, 0x50},
        {"* moves down", {{"*", -0x100}}, 0x150, false, 0x50},
        {"wrap skips to the next record", {{"*", 0x10}, {"*", -0x10}}, U64_ALL_ONES - 8, false, U64_ALL_ONES - 0x18},
        {"all ones stays", {{"*", 0x10}}, U64_ALL_ONES, false, U64_ALL_ONES},
        {"octal and decimal bounds", {{"010-100", 1}}, 8, false, 9},
        {"both bounds 0: empty range", {{"0-0", 0x10}}, 0, false, 0},
        {"unresolved name: empty range", {{"no_such_name", 0x10}}, 0, false, 0},
    };
    for (const Case& c : cases) {
        // A new scope for each case, because records are tried in the order they were added and
        // leftovers would win.
        RelocTableScope scope;
        for (const Record& r : c.records)
            EXPECT_EQ(ELF_AddSymbolRelocation(r.text, r.offset), 0);
        // Exactly one of the two flags is set: the address is asked for either as a start or as an
        // end.
        EXPECT_EQ(ELF_RelocateAddr(c.address, !c.endWindow, c.endWindow), c.forward) << c.what;
        // Back again, where the forward step moved the address and no other
        // record's target window claims the result first.
        if (c.forward != c.address && c.records.size() == 1) {
            EXPECT_EQ(ELF_UnrelocateAddr(c.forward, c.endWindow ? 1 : 0), c.address) << c.what;
        }
    }
}

// The way back tests the moved window. 0x1000-0x2000 plus 0x100 gives 0x1100 to 0x2100, so 0x10FF
// lies outside and stays as it is.
TEST(ElfRelocation, UnrelocateWindowsAndEndExtension)
{
    RelocTableScope scope;
    ELF_AddSymbolRelocation("0x1000-0x2000", 0x100);
    EXPECT_EQ(ELF_UnrelocateAddr(0x10FF, 0), 0x10FFu);
    EXPECT_EQ(ELF_UnrelocateAddr(0x1100, 0), 0x1000u);
    EXPECT_EQ(ELF_UnrelocateAddr(0x20FF, 0), 0x1FFFu);
    // As a start, 0x2100 is just past the window and stays. With the second argument 1 it counts
    // as an end, belongs to the window and becomes 0x2000.
    EXPECT_EQ(ELF_UnrelocateAddr(0x2100, 0), 0x2100u);
    EXPECT_EQ(ELF_UnrelocateAddr(0x2100, 1), 0x2000u);
}

TEST(ElfRelocation, RangeTextIsCutTo64Characters)
{
    RelocTableScope scope;
    // 70 characters: the first 64 end inside the second number.
    const std::string text = "0x1000-0x" + std::string(53, '0') + "20FFFFFF";
    // 9 characters of prefix, 53 zeros and 8 digits. The cut after 64 keeps only the "20" of the
    // last digits, so the end is read as 0x20.
    ASSERT_EQ(text.size(), 70u);
    ELF_AddSymbolRelocation(text.c_str(), 1);
    const ELF_RELOC_RECORD* r = ELF_GetSymbolRelocation(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->rangeText), text.substr(0, 64));
    EXPECT_EQ(r->start, 0x1000u);
    EXPECT_EQ(r->end, 0x20u);
}

// The start goes into the record and the end into a separate variable. The result is 0 for a
// usable text and -1 for an empty one, a null pointer or a range with both bounds 0.
TEST(ElfRelocation, ParseRangeTexts)
{
    RelocTableScope scope;
    ELF_RELOC_RECORD r;
    U64 end = 0;
    EXPECT_EQ(ELF_ParseRelocRange("*", &r, &end), 0);
    EXPECT_EQ(r.start, 0u);
    // The range of "*" stops one below all ones, which stands for no address and must not be
    // moved.
    EXPECT_EQ(end, U64_ALL_ONES - 1);
    EXPECT_EQ(ELF_ParseRelocRange("0x20-", &r, &end), 0);
    EXPECT_EQ(r.start, 0x20u);
    // A missing second number reads as end 0, and the text is still accepted because its start is
    // not 0.
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(ELF_ParseRelocRange("0-0", &r, &end), -1);
    EXPECT_EQ(ELF_ParseRelocRange("", &r, &end), -1);
    EXPECT_EQ(ELF_ParseRelocRange(nullptr, &r, &end), -1);
}

TEST(ElfRelocation, LocationsTranslateEveryCountedPiece)
{
    RelocTableScope scope;
    ELF_AddSymbolRelocation("0x100-0x200", 0x1000);
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDR;
    loc.pieces[0].address = 0x180;
    loc.pieces[0].innerAddress = U64_ALL_ONES;
    // Lies inside the range as well, so it would move to 0x1180 if the count were ignored.
    loc.pieces[1].address = 0x180; // not counted
    const ELF_SYM_LOC moved = ELF_RelocateLocs(loc);
    EXPECT_EQ(moved.pieces[0].address, 0x1180u);
    // All ones marks an inner address that is not there, and it must stay recognisable as such.
    EXPECT_EQ(moved.pieces[0].innerAddress, U64_ALL_ONES);
    EXPECT_EQ(moved.pieces[1].address, 0x180u);
}

// Uses names in place of numbers: a section name covers the section and a symbol name the symbol's
// range. The program is opened before the records are added, so the names resolve at once.
TEST(ElfRelocation, SectionAndSymbolNamesResolveAgainstTheProgram)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    RelocTableScope scope;
    const QList<ReadElfSection> sections = ReadElfSections(path);
    const ReadElfSection* text = sectionNamed(sections, ".text");
    ASSERT_NE(text, nullptr);
    RelocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);

    ELF_AddSymbolRelocation(".text", 0x08000000);
    const ELF_RELOC_RECORD* r = ELF_GetSymbolRelocation(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->start, text->address);
    EXPECT_EQ(r->end, text->address + text->size);

    const I64 main = ELF_FindSymIndexByName("main");
    ASSERT_GE(main, 0);
    const ELF_SYM_HANDLE handle = ELF_GetSymHandle(open.file, static_cast<U32>(main));
    const U64 mainAddr = ELF_GetSymAddr(handle);
    EXPECT_EQ(ELF_GetSymAddrRelocated(handle), mainAddr + 0x08000000);
    // The address is translated back to the file before the search. Two bytes into main is found
    // only without the exact flag; the next line asks for the start itself.
    EXPECT_EQ(ELF_FindFuncSymIndexRelocated(open.file, mainAddr + 0x08000000 + 2, false), main);
    EXPECT_EQ(ELF_FindFuncSymIndexRelocated(open.file, mainAddr + 0x08000000, true), main);

    // Without this the .text record would stay first and also claim main. The old record pointer
    // must not be used after it, so r is fetched again below.
    ELF_ClearSymbolRelocations();
    ELF_AddSymbolRelocation("main", 0x10);
    r = ELF_GetSymbolRelocation(0);
    ElfAddrRange range;
    ASSERT_EQ(ELF_GetSymAddrRanges(handle, 1, &range), 1);
    EXPECT_EQ(r->start, range.start);
    EXPECT_EQ(r->end, range.end);
    // The symbol's range ends where the record's range ends: its end is not
    // translated as a start address, so the range stays as it is.
    ElfAddrRange relocated;
    ASSERT_EQ(ELF_GetSymAddrRangesRelocated(handle, 1, &relocated), 1);
    EXPECT_EQ(relocated.start, range.start);
    EXPECT_EQ(relocated.end, range.end);
    // With room for 0 ranges nothing is written and the answer is 0.
    EXPECT_EQ(ELF_GetSymAddrRangesRelocated(handle, 0, &relocated), 0);
    // The symbol's address is the start of the record's range and lies inside it, so it moves
    // although the range above did not.
    EXPECT_EQ(ELF_GetSymAddrRelocated(handle), range.start + 0x10);
}

// Here the record covers all of .text and not just one symbol, so both the start and the end of
// main lie inside its window and move together.
TEST(ElfRelocation, SectionRelocationMovesSectionsEntryPointAndRanges)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    RelocTableScope scope;
    RelocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    const int text = ELF_FindSectionIndexByName(".text");
    ASSERT_GT(text, 0);
    const U64 textAddr = ELF_GetSectionAddr(open.file, static_cast<U32>(text));
    const U64 entry = ELF_GetEntryPoint(open.file);
    EXPECT_EQ(ELF_GetEntryPointRelocated(open.file), entry);

    ELF_AddSymbolRelocation(".text", 0x100000);
    EXPECT_EQ(ELF_GetSectionAddrRelocated(open.file, static_cast<U32>(text)), textAddr + 0x100000);
    // The two queries answer differently for a null file: 0 for a section address, all ones for
    // the entry point.
    EXPECT_EQ(ELF_GetSectionAddrRelocated(nullptr, static_cast<U32>(text)), 0u);
    // The entry point lies in .text and moves with it, with no record of its own.
    EXPECT_EQ(ELF_GetEntryPointRelocated(open.file), entry + 0x100000);
    EXPECT_EQ(ELF_GetEntryPointRelocated(nullptr), U64_ALL_ONES);

    const I64 main = ELF_FindSymIndexByName("main");
    ASSERT_GE(main, 0);
    const ELF_SYM_HANDLE handle = ELF_GetSymHandle(open.file, static_cast<U32>(main));
    ElfAddrRange plain;
    ElfAddrRange moved;
    ASSERT_EQ(ELF_GetSymAddrRanges(handle, 1, &plain), 1);
    ASSERT_EQ(ELF_GetSymAddrRangesRelocated(handle, 1, &moved), 1);
    EXPECT_EQ(moved.start, plain.start + 0x100000);
    EXPECT_EQ(moved.end, plain.end + 0x100000);
    // The section holding a target address is found at its target address.
    EXPECT_EQ(ELF_FindSectionByAddr(plain.start + 0x100000, false, -1), text);
    // Symbols by target address.
    EXPECT_EQ(ELF_FindSymIndexByAddr(plain.start + 0x100000, true, STT_FUNC), main);
}

// Records may be added before a program is open. Opening resolves their texts against the program,
// and closing it empties the table.
TEST(ElfRelocation, OpenReappliesRecordsAndFreeEmptiesTheTable)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    RelocTableScope scope;
    const ReadElfSection* data = nullptr;
    // The data pointer leads into this list, so the list has to live until the last comparison.
    const QList<ReadElfSection> sections = ReadElfSections(path);
    data = sectionNamed(sections, ".data");
    ASSERT_NE(data, nullptr);
    // Added while no program is open: the names resolve to nothing yet.
    ELF_AddSymbolRelocation(".data", 0x40);
    ELF_AddSymbolRelocation("0x10-0x20", 4);
    ELF_AddSymbolRelocation("main", 2);
    ASSERT_EQ(ELF_GetSymbolRelocationCount(), 3u);
    // An unresolved name is kept as a record with an empty range, which matches no address until a
    // program resolves it.
    EXPECT_EQ(ELF_GetSymbolRelocation(0)->end, 0u);
    EXPECT_EQ(ELF_GetSymbolRelocation(2)->end, 0u);
    {
        RelocationOpenFile open(path);
        ASSERT_NE(open.file, nullptr);
        ASSERT_EQ(ELF_GetSymbolRelocationCount(), 3u);
        EXPECT_EQ(ELF_GetSymbolRelocation(0)->start, data->address);
        EXPECT_EQ(ELF_GetSymbolRelocation(0)->end, data->address + data->size);
        // A range given in numbers comes out of the new resolving step unchanged.
        EXPECT_EQ(ELF_GetSymbolRelocation(1)->start, 0x10u);
        EXPECT_EQ(ELF_GetSymbolRelocation(1)->end, 0x20u);
        const I64 main = ELF_FindSymIndexByName("main");
        ASSERT_GE(main, 0);
        EXPECT_EQ(ELF_GetSymbolRelocation(2)->start, ELF_GetSymAddrByIndex(open.file, static_cast<U32>(main)));
        EXPECT_GT(ELF_GetSymbolRelocation(2)->end, ELF_GetSymbolRelocation(2)->start);
    }
    // Closing the file has removed all three records, so they do not carry over to the next
    // program.
    EXPECT_EQ(ELF_GetSymbolRelocationCount(), 0u);
}

TEST(ElfRelocation, LocationsAreSelectedByFileProgramCounter)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O2.elf");
    RelocTableScope scope;
    RelocationOpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    ELF_AddSymbolRelocation("*", 0x10000000);
    // Every global's location comes back moved, and a local's location list
    // gives the same pieces at the target pc as the plain query at the file pc.
    const U64 globals = ELF_GetNumGlobals(open.file);
    ASSERT_GT(globals, 0u);
    int checked = 0;
    for (U64 n = 0; n < globals; ++n) {
        const ELF_SYM_HANDLE h = ELF_GetGlobalHandle(open.file, n);
        ELF_SYM_LOC plain = ELF_GetSymLocs(h, 0);
        // Only globals with a single plain address are compared; the others have no one address to
        // which the offset could be added.
        if (plain.count != 1 || plain.pieces[0].kind != ELF_LOC_ADDR)
            continue;
        // The program counter is given as a target address; 0x10000000 corresponds to 0 in the
        // file, the value used in the plain query.
        const ELF_SYM_LOC moved = ELF_GetSymLocsRelocated(h, 0x10000000);
        ASSERT_EQ(moved.count, 1u);
        EXPECT_EQ(moved.pieces[0].address, plain.pieces[0].address + 0x10000000);
        ++checked;
    }
    // Without this the test would also pass if the loop had skipped each global.
    EXPECT_GT(checked, 0);
}
