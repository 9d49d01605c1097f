// File-level lookups: demangling against the toolchain's demangler, the
// segment table against readelf, sections by address, relocation entries,
// program bytes, the load address and the real-time transfer control block.
#include "ReadElfTables.h"
#include "TestElfBuilder.h"

#include "debuginfo/ElfDemangle.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/AllOnes.h"
#include "tests/support/TestSupport.h"

#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens an ELF file in the constructor and closes it in the destructor, so an ASSERT that returns
// early from a test still releases the handle. The file stays null when the open fails, which
// tests check before going on. Several lookups used below, such as the segment table and the
// machine, take no file argument and answer for the file open at the time, so the tests keep one
// OpenFile alive at a time.
struct OpenFile {
    ElfFile* file = nullptr;
    explicit OpenFile(const QString& path, bool debug = true, const ElfReaderSettings& settings = {})
    {
        file = ELF_Open(path.toUtf8().constData(), debug, settings);
    }
    ~OpenFile()
    {
        if (file)
            ELF_Close(file);
    }
};

// A linkage name foo::<n times a>::bar of the given total length; n out.
std::string mangledOfLength(size_t total, size_t* n)
{
    // The name has 13 fixed characters plus k letters and the decimal digits of k. For a total of
    // 1024, k is 1007: 13 + 4 + 1007.
    for (size_t k = 1; k < total; ++k) {
        const std::string name = "_ZN3foo" + std::to_string(k) + std::string(k, 'a') + "3barEv";
        if (name.size() == total) {
            *n = k;
            return name;
        }
    }
    // Some lengths cannot be built, because the digit count grows along with k: k = 9 gives 23
    // characters and k = 10 gives 25, so 24 is never met. The result is then empty and n is left
    // untouched; callers check the size first.
    return {};
}

// A small program with a relocation section for .text: entries at 0x1004
// (naming a C++ function) and 0x1010 (naming a data object).
QString writeRelocFixture()
{
    TestElfBuilder b;
    TestElfSection text{".text", 1, 6, 0x1000, QByteArray(0x40, '\0'), 0, 0};
    QByteArray rel;
    auto put32 = [&rel](U32 v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        rel.append(bytes, 4);
    };
    // Each entry is two little-endian words, the address to patch and then the info word, which
    // makes the entry size of 8 given to the section below. The entries ascend by address, as the
    // floor search in the test expects.
    put32(0x1004);
    // The info word holds the symbol index above the low 8 bits and the relocation type in them,
    // here 0x102. Index 1 is the first symbol added, since the null symbol takes index 0.
    put32((1u << 8) | 2); // symbol 1, R_ARM_ABS32
    put32(0x1010);
    put32((2u << 8) | 2);
    TestElfSection relText{".rel.text", 9, 0, 0, rel, 0, 8};
    b.sections = {text, relText};
    // The order matters: the relocation entries name these symbols by index. The data object is
    // absolute because its address 0x2000 lies in neither section.
    b.symbols = {{"_ZN3foo3barEv", 0x1020, 8, 2, 1, TestElfBuilder::sectionIndex(0)},
                 {"data_x", 0x2000, 4, 1, 1, SHN_ABS}};
    QByteArray image = b.build();
    // The builder leaves sh_info 0; point .rel.text at .text.
    const U32 shoff = qFromLittleEndian<U32>(image.constData() + 0x20);
    // In a 32-bit ELF file the section header offset is stored at 0x20, each section header takes
    // 40 bytes, and sh_info is 28 bytes into one.
    const int relHeader = static_cast<int>(shoff) + TestElfBuilder::sectionIndex(1) * 40;
    char info[4];
    qToLittleEndian<U32>(TestElfBuilder::sectionIndex(0), info);
    // Four bytes replace four bytes, so the image keeps its length and the offsets stored in it
    // stay valid.
    image.replace(relHeader + 28, 4, info, 4);
    return TestElfBuilder::write(image, QStringLiteral("reloc_fixture.elf"));
}
} // namespace

TEST(ElfDemangle, NamesAndLimits)
{
    EXPECT_STREQ(ELF_DemangleName("_ZN3foo3barEv"), "foo::bar");
    EXPECT_STREQ(ELF_DemangleName("_ZN3foo3barEiPKc"), "foo::bar");
    EXPECT_STREQ(ELF_DemangleName("_ZNK3foo3bazEv"), "foo::baz");
    EXPECT_STREQ(ELF_DemangleName("main"), "main");
    EXPECT_STREQ(ELF_DemangleName("_Z"), "_Z");
    EXPECT_STREQ(ELF_DemangleName("_GLOBAL__sub_I_main"), "_GLOBAL__sub_I_main");
    EXPECT_EQ(ELF_DemangleName(nullptr), nullptr);
    const char* c = "plain_c_name";
    EXPECT_EQ(ELF_DemangleName(c), c); // returned as it is, not copied

    // 1024 characters is the longest name that is demangled. One more and the input pointer itself
    // comes back, which is why the last check compares addresses and not text.
    size_t n = 0;
    const std::string at = mangledOfLength(1024, &n);
    ASSERT_EQ(at.size(), 1024u);
    EXPECT_EQ(std::string(ELF_DemangleName(at.c_str())), "foo::" + std::string(n, 'a') + "::bar");
    const std::string over = mangledOfLength(1025, &n);
    ASSERT_EQ(over.size(), 1025u);
    EXPECT_EQ(ELF_DemangleName(over.c_str()), over.c_str());
}

TEST(ElfDemangle, SymbolNamesEqualTheToolchainDemangler)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_cpp.elf");
    QUELT_REQUIRE_TOOL(cxxfilt, "arm-none-eabi-c++filt");
    OpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    QStringList raw;
    QStringList ours;
    QSet<QString> seen;
    const U32 count = ELF_GetNumSymbols(open.file);
    for (U32 i = 0; i < count; ++i) {
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(open.file, i);
        const char* name = ELF_GetSymName(h);
        // Empty names must stay out: the tool's output is split with empty lines dropped, so a
        // blank one would shift the pairing of the two lists.
        if (!name || !*name)
            continue;
        const QString r = QString::fromUtf8(name);
        if (seen.contains(r))
            continue;
        seen.insert(r);
        raw.append(r);
        ours.append(QString::fromUtf8(ELF_GetSymNameDemangled(h)));
    }
    ASSERT_FALSE(raw.isEmpty());
    int exitCode = -1;
    // -p: without parameter lists, as the database shows names.
    const QStringList theirs =
        qtest_support::runTool(cxxfilt, QStringList{QStringLiteral("-p")} + raw, &exitCode).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(exitCode, 0);
    // Names are compared by position, so a differing count would make the comparisons below
    // meaningless.
    ASSERT_EQ(theirs.size(), raw.size());
    int changed = 0;
    for (int i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[i]) << raw[i].toStdString();
        if (ours[i] != raw[i])
            ++changed;
    }
    EXPECT_GT(changed, 0) << "the program has C++ names";
    // A symbol is found by its demangled name.
    for (int i = 0; i < raw.size(); ++i) {
        // Only a name that demangling changed and that has a scope shows that the search works on
        // demangled names. The first such name is enough.
        if (ours[i] == raw[i] || !ours[i].contains(QStringLiteral("::")))
            continue;
        const I64 index = ELF_FindSymIndexByName(ours[i].toUtf8().constData());
        ASSERT_GE(index, 0) << ours[i].toStdString();
        // The found symbol is compared by name, not by index, because several symbols can share
        // one demangled name once parameter lists are dropped.
        EXPECT_EQ(QString::fromUtf8(ELF_GetSymNameDemangled(ELF_GetSymHandle(open.file, static_cast<U32>(index)))),
                  ours[i]);
        break;
    }
    EXPECT_EQ(ELF_FindSymIndexByName("no_such_symbol_anywhere"), -1);
}

TEST(ElfFileLookups, SegmentTableEqualsReadelf)
{
    // Programs that were not built are collected, so the remaining ones are still compared before
    // the list is reported at the end.
    QStringList unbuilt;
    for (const char* name : {"cm3_O0.elf", "cm3_be.elf", "rv32_O0.elf"}) {
        const QString path = qtest_support::firmwarePath(QString::fromLatin1(name));
        if (path.isEmpty()) {
            unbuilt << QString::fromLatin1(name);
            continue;
        }
        const QList<ReadElfSegment> expected = ReadElfSegments(path);
        OpenFile open(path);
        ASSERT_NE(open.file, nullptr) << name;
        const std::vector<ElfSegmentRow>& rows = ELF_GetSegmentTable();
        ASSERT_EQ(rows.size(), static_cast<size_t>(expected.size())) << name;
        // Starts at the highest value so that the first loadable segment replaces it. With none,
        // it stays all ones, the value the lookup also gives for a null file.
        U64 lowestLoad = U64_ALL_ONES;
        for (int i = 0; i < expected.size(); ++i) {
            const ReadElfSegment& e = expected[i];
            const ElfSegmentRow& r = rows[static_cast<size_t>(i)];
            EXPECT_EQ(r.virtualAddress, e.vaddr) << name << " row " << i;
            EXPECT_EQ(r.physicalAddress, e.paddr) << name << " row " << i;
            EXPECT_EQ(r.fileSize, e.filesz) << name << " row " << i;
            EXPECT_EQ(static_cast<I64>(r.type), SegmentTypeCode(e.type)) << name << " row " << i;
            // A segment without file bytes has nothing to point at, so its data pointer is not
            // compared. For the others it must point into the file image itself, at the segment's
            // offset.
            if (e.filesz != 0) {
                EXPECT_EQ(r.data, ELF_GetFileData(open.file) + e.offset) << name << " row " << i;
            }
            // The load address is the lowest physical address, not the virtual one, and segments
            // that carry no file bytes do not count.
            if (e.type == QLatin1String("LOAD") && e.filesz != 0 && e.paddr < lowestLoad)
                lowestLoad = e.paddr;
        }
        EXPECT_EQ(ELF_GetProgramLoadAddr(open.file), lowestLoad) << name;
        EXPECT_EQ(ELF_IsBigEndian(), QByteArray(name).startsWith("cm3_be")) << name;
        EXPECT_EQ(ELF_GetMachine(), open.file->header->machine) << name;
    }
    // Freed with the file.
    EXPECT_TRUE(ELF_GetSegmentTable().empty());
    EXPECT_EQ(ELF_GetMachine(), 0u);
    QUELT_SKIP_UNBUILT_FIRMWARE(unbuilt);
}

TEST(ElfFileLookups, ProgramBytesStayInsideOneSegment)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    OpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    const QList<ReadElfSegment> segments = ReadElfSegments(path);
    const ReadElfSegment* load = nullptr;
    for (const ReadElfSegment& s : segments) {
        // At least 8 bytes, so that the 4-byte ranges tested at the start and at the end of the
        // segment do not overlap.
        if (s.type == QLatin1String("LOAD") && s.filesz >= 8) {
            load = &s;
            break;
        }
    }
    ASSERT_NE(load, nullptr);
    const U8* image = ELF_GetFileData(open.file);
    const U64 end = load->vaddr + load->filesz;
    EXPECT_EQ(ELF_GetProgramBytes(load->vaddr, load->vaddr + 4), image + load->offset);
    EXPECT_EQ(ELF_GetProgramBytes(end - 4, end), image + load->offset + load->filesz - 4);
    // Ranges exclude their end address. One that runs past the segment's file bytes is refused as
    // a whole, not shortened, and an empty range gives null too.
    EXPECT_EQ(ELF_GetProgramBytes(end - 4, end + 4), nullptr);
    EXPECT_EQ(ELF_GetProgramBytes(load->vaddr, load->vaddr), nullptr);
    EXPECT_EQ(ELF_GetProgramBytesIn(open.file, load->vaddr, load->vaddr + 4), image + load->offset);

    // With a relocation the bytes are found at the target address.
    ELF_AddSymbolRelocation("*", 0x1000);
    EXPECT_EQ(ELF_GetProgramBytes(load->vaddr + 0x1000, load->vaddr + 0x1004), image + load->offset);
    // The relocation was added without naming a file, so it is removed before other lookups run.
    // The check above is an EXPECT, so its failure does not skip this line.
    ELF_ClearSymbolRelocations();
}

TEST(ElfFileLookups, SectionsByNameAndAddress)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    OpenFile open(path);
    ASSERT_NE(open.file, nullptr);
    const QList<ReadElfSection> sections = ReadElfSections(path);
    int checked = 0;
    for (const ReadElfSection& s : sections) {
        // Sections without the A flag take no memory at run time, and an empty section covers no
        // address, so neither can be found by address.
        if (!s.flags.contains('A') || s.size == 0)
            continue;
        EXPECT_EQ(ELF_FindSectionIndexByName(s.name.toUtf8().constData()), s.index);
        EXPECT_EQ(ELF_FindSectionByAddr(s.address, false, -1), s.index) << s.name.toStdString();
        EXPECT_EQ(ELF_FindSectionByAddr(s.address + s.size - 1, false, static_cast<I32>(SectionTypeCode(s.type))),
                  s.index);
        // With the flag set, the address just past a section also matches it: a section at 0x100
        // of size 0x20 then answers for 0x120 too. This is checked only when no section really
        // contains that address, since a neighbour starting there may be the answer instead.
        const int atEnd = ELF_FindSectionByAddr(s.address + s.size, true, static_cast<I32>(SectionTypeCode(s.type)));
        if (ELF_FindSectionByAddr(s.address + s.size, false, -1) < 0) {
            EXPECT_EQ(atEnd, s.index) << s.name.toStdString();
        }
        EXPECT_EQ(ELF_GetSectionAddrChecked(open.file, static_cast<U32>(s.index)), s.address);
        EXPECT_EQ(ELF_GetSectionSizeChecked(open.file, static_cast<U32>(s.index)), s.size);
        ++checked;
    }
    EXPECT_GT(checked, 1);
    EXPECT_EQ(ELF_FindSectionIndexByName(".no_such_section"), -1);
    EXPECT_EQ(ELF_FindSectionByAddr(0xF0000000, true, -1), -1);
    EXPECT_EQ(ELF_GetSectionAddrChecked(nullptr, 1), 0u);
    EXPECT_EQ(ELF_GetSectionFlagsChecked(nullptr, 1), 0u);
    EXPECT_EQ(ELF_GetFileClassChecked(open.file), 1);
    EXPECT_EQ(ELF_GetFileClassChecked(nullptr), 0);
    EXPECT_EQ(ELF_GetFileData(nullptr), nullptr);
}

TEST(ElfFileLookups, RelocationEntriesFloorSearchAndSymbols)
{
    OpenFile open(writeRelocFixture());
    ASSERT_NE(open.file, nullptr);
    struct Case {
        U64 address;
        int entry; // -1: none
        I64 symbol;
        const char* name;
        U64 symbolAddress;
    };
    // The entry found is the last one at or below the address, provided the address lies within
    // .text (0x1000 to 0x103F). A symbol is given only on an exact match, so 0x1008 yields entry 0
    // but no symbol, while 0x1002 lies below the first entry and yields neither.
    const Case cases[] = {
        {0x1002, -1, -1, nullptr, 0},
        {0x1004, 0, 1, "foo::bar", 0x1020},
        {0x1008, 0, -1, nullptr, 0}, // between two entries: the lower one, no symbol
        {0x1010, 1, 2, "data_x", 0x2000},
        {0x1030, 1, -1, nullptr, 0},
        {0x1040, -1, -1, nullptr, 0}, // past .text
    };
    for (const Case& c : cases) {
        I32 section = -1;
        // Preset to a value no case expects, so a hit that fails to write its entry number shows
        // up.
        U64 entry = 99;
        const int found = ELF_FindRelocEntry(c.address, &section, &entry);
        if (c.entry < 0) {
            EXPECT_EQ(found, -1) << std::hex << c.address;
        } else {
            ASSERT_EQ(found, 0) << std::hex << c.address;
            // The section reported is the one holding the relocation entries, not .text, which
            // they apply to.
            EXPECT_EQ(section, TestElfBuilder::sectionIndex(1));
            EXPECT_EQ(entry, static_cast<U64>(c.entry));
        }
        const char* name = nullptr;
        U64 symbolAddress = 0;
        EXPECT_EQ(ELF_FindRelocSymbol(c.address, &name, &symbolAddress), c.symbol) << std::hex << c.address;
        if (c.symbol >= 0) {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(symbolAddress, c.symbolAddress);
        }
    }
}

TEST(ElfFileLookups, LoadAddressIgnoresEmptyLoadSegments)
{
    TestElfBuilder b;
    TestElfSection text{".text", 1, 6, 0x1000, QByteArray(0x10, '\x01'), 0, 0};
    TestElfSection bss{".bss", 8, 3, 0x100, {}, 0x40, 0};
    b.sections = {text, bss};
    TestElfSegment code;
    code.vaddr = code.paddr = 0x1000;
    code.section = 0;
    code.memsz = 0x10;
    // This segment comes first and has the lower address, 0x100, but it is given only a memory
    // size and no section. The expected result is therefore 0x1000, from the segment with
    // contents.
    TestElfSegment zero;
    zero.vaddr = zero.paddr = 0x100;
    zero.memsz = 0x40;
    b.segments = {zero, code};
    OpenFile open(TestElfBuilder::write(b.build(), QStringLiteral("bss_first.elf")));
    ASSERT_NE(open.file, nullptr);
    EXPECT_EQ(ELF_GetProgramLoadAddr(open.file), 0x1000u);
    EXPECT_EQ(ELF_GetProgramLoadAddr(nullptr), U64_ALL_ONES);
}

TEST(ElfFileLookups, SymbolSpan)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    const QList<ReadElfSymbol> symbols = ReadElfSymbols(path);
    U64 highestEnd = 0;
    U64 codeEnd = 0;
    for (const ReadElfSymbol& s : symbols) {
        const bool func = s.type == QLatin1String("FUNC");
        // Bit 0 of a function's value marks Thumb code and is not part of its address: a value of
        // 0x101 with size 8 ends at 0x108, not 0x109. Other symbols may really lie at odd
        // addresses, so theirs is kept.
        const U64 start = func ? (s.value & ~U64(1)) : s.value;
        highestEnd = std::max(highestEnd, start + s.size);
        if (func)
            codeEnd = std::max(codeEnd, start + s.size);
    }
    OpenFile open(path, true, ElfReaderSettings{{2, 13, 15}});
    ASSERT_NE(open.file, nullptr);
    const ElfSymbolSpan span = ELF_GetSymbolSpan();
    EXPECT_EQ(span.count, static_cast<U32>(symbols.size())); // readelf lists the null symbol too
    EXPECT_EQ(span.lowest, 0u);
    EXPECT_EQ(span.highestEnd, highestEnd);
    EXPECT_EQ(span.codeEnd, codeEnd);
}

TEST(ElfFileLookups, VdxControlBlock)
{
    QUELT_REQUIRE_FIRMWARE(vdx, "cm3_vdx.elf");
    {
        // The inner scope closes this program before the plain one is opened.
        OpenFile open(vdx);
        ASSERT_NE(open.file, nullptr);
        const I64 index = ELF_FindVdxControlBlock(open.file);
        ASSERT_GE(index, 0);
        // The result is an index into the global DIEs, so it is checked by reading back the name
        // of that entry. A program without the block, like a null file, gives -1.
        EXPECT_STREQ(ELF_GetEntryName(ELF_GetGlobalDie(open.file, static_cast<U64>(index)), 0), "_MORVIK_VDX");
    }
    QUELT_REQUIRE_FIRMWARE(plain, "cm3_O0.elf");
    OpenFile open(plain);
    ASSERT_NE(open.file, nullptr);
    EXPECT_EQ(ELF_FindVdxControlBlock(open.file), -1);
    EXPECT_EQ(ELF_FindVdxControlBlock(nullptr), -1);
}
