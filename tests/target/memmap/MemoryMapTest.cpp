// The memory map: segments from memory map files, their nesting, the
// compressed canvas, the lookups, and the sections and symbols of real
// firmware checked against readelf.
#include "debuginfo/ElfOpen.h"
#include "tests/support/TestSupport.h"
#include "target/memmap/MemoryMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstring>

namespace {

// The message hook is a plain function that carries no state of its own, so it and the tests meet
// in this function-local static list. The list outlives a test, which is why SetUp clears it.
QStringList& MemMapMessages()
{
    static QStringList messages;
    return messages;
}

void RecordMemMapMessage(const char* text, MSG_FLAGS flags)
{
    // Runs inside whichever test made the map report something, so a message with other flags
    // fails that test even if the test never looks at its messages.
    EXPECT_EQ(flags, MSG_FLAGS(0x1A));
    MemMapMessages().append(QString::fromUtf8(text));
}

// The map under test is global state behind free functions, so SetUp and TearDown give each test a
// fresh one. Tests fill it in two ways: Load goes through a temporary XML file, while AddSegment
// adds a region directly and then does the sorting and recomputing itself. At and NameOf read the
// result back.
class MemoryMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemMapInit();
        SetMemMapMessageHook(&RecordMemMapMessage);
        MemMapMessages().clear();
    }
    void TearDown() override { MemMapFree(); }

    QString Write(const QByteArray& text)
    {
        // The counter gives every text a file of its own (map1.xml, map2.xml), so a test may load
        // several. The file is not closed explicitly: the QFile destructor flushes and closes it
        // when Write returns, before Load passes the path on.
        const QString path = dir.filePath(QStringLiteral("map%1.xml").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Gives the number of segments added, 0 also when the file could not be read or parsed.
    int Load(const QByteArray& text) { return LoadMemoryMapFile(QFile::encodeName(Write(text)).constData()); }
    // Null when there is no such region. The tests dereference the result directly, so they assert
    // the region count first. Kind 0 is REGION_SEGMENT.
    static MEM_REGION* At(int kind, U32 index)
    {
        MEM_REGION* r = nullptr;
        return GetMemMapRegion(kind, index, &r) == 0 ? r : nullptr;
    }
    static QString NameOf(const MEM_REGION* r)
    {
        const char* name = nullptr;
        // The placeholder keeps a failed lookup apart from a region whose name is empty.
        return GetMemMapRegionName(r, &name) == 0 ? QString::fromUtf8(name) : QStringLiteral("<none>");
    }
    // The zeroed region has kind 0, a segment. Its canvas offset starts out as its address and
    // RecomputeMemMap replaces it with the compressed one. Sorting comes first because callers add
    // segments in any order.
    static void AddSegment(U64 start, U64 size, const char* name = nullptr)
    {
        MEM_REGION r = {};
        r.start = r.canvasOffset = start;
        r.size = size;
        // A failed ASSERT returns from this helper only, without sorting or recomputing; the
        // calling test carries on.
        ASSERT_EQ(AddMemMapRegion(&r, name), 0);
        SortMemMapSegments();
        RecomputeMemMap();
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(MemoryMap, LoadsSegmentsAndReportsTheOnesItSkips)
{
    // Two of the five elements become segments. RAM and FLASH are taken, the latter although its
    // element name merely contains "MemorySegment" and its attributes differ in case. NoAccess is
    // skipped with a message; Other and the segment of size "0x", which reads as 0, are skipped
    // silently.
    const int added = Load("<?xml version=\"1.0\"?>\n<MemoryMap>\n"
                           "  <MemorySegment start=\"0x20000000\" size=\"65536\" access=\"readwrite\" name=\"RAM\"/>\n"
                           "  <MemorySegment start=\"0x0\" size=\"0x1000\" name=\"NoAccess\"/>\n"
                           "  <Other start=\"0x1\" size=\"1\" access=\"ReadOnly\" name=\"passed over\"/>\n"
                           "  <MyMemorySegments START=\"0X08000000\" Size=\"0x100000\" ACCESS=\"readonly\" Name=\"FLASH\"/>\n"
                           "  <MemorySegment start=\"0x1\" size=\"0x\" access=\"ReadOnly\" name=\"Empty\"/>\n"
                           "</MemoryMap>\n");
    EXPECT_EQ(added, 2);
    EXPECT_EQ(MemMapMessages(),
              QStringList({"Cannot parse segment description. 'access' attribute expected but missing."}));
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 2u);
    // In start order, with their names and access.
    EXPECT_EQ(At(0, 0)->start, 0x08000000u);
    EXPECT_EQ(At(0, 0)->size, 0x100000u);
    EXPECT_EQ(At(0, 0)->access, U32(MEM_ACCESS_READ_ONLY));
    EXPECT_EQ(NameOf(At(0, 0)), QStringLiteral("FLASH"));
    EXPECT_EQ(At(0, 1)->start, 0x20000000u);
    EXPECT_EQ(At(0, 1)->size, 0x10000u);
    // "readwrite" without the slash is not a known access word (the next test reads "READ/WRITE"
    // as 2), yet the segment is still added.
    EXPECT_EQ(At(0, 1)->access, U32(MEM_ACCESS_UNKNOWN));
    EXPECT_EQ(NameOf(At(0, 1)), QStringLiteral("RAM"));
}

TEST_F(MemoryMap, ReadsAccessNumbersAndSixtyFourBitAddresses)
{
    const struct {
        const char* text;
        U32 access;
    } access[] = {{"ReadOnly", 1}, {"readonly", 1}, {"READ/WRITE", 2}, {"WriteOnly", 4}, {"RO", 0}, {"", 0}};
    for (const auto& c : access) {
        // Starts at a value no case expects, so the 0 for "RO" and "" proves that the parser wrote
        // it.
        U32 value = 99;
        EXPECT_EQ(ParseMemoryAccess(c.text, &value), 0);
        EXPECT_EQ(value, c.access) << c.text;
    }
    EXPECT_EQ(ParseMemoryAccess(nullptr, nullptr), -1);

    const struct {
        const char* text;
        // A "0x" prefix in either case selects hexadecimal, otherwise the digits are decimal.
        // Leading space is passed over and reading stops at the first character that is no digit,
        // so "12ab" gives 12; no digits at all give 0.
        U64 value;
    } numbers[] = {{"65536", 65536}, {"0x20000000", 0x20000000}, {"0X1f", 0x1F}, {"0x", 0}, {"12ab", 12},
                   {"0x1000000000", 0x1000000000}, {"", 0}, {" 7", 7}};
    for (const auto& c : numbers)
        EXPECT_EQ(ParseMemMapNumber(c.text), c.value) << c.text;

    // Start plus size is exactly 2^64, one more than a U64 holds, so an end address computed for
    // this segment would wrap to 0.
    Load("<M><MemorySegment start=\"0xFFFFFFFF00000000\" size=\"0x100000000\" access=\"ReadOnly\" name=\"High\"/></M>");
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 1u);
    EXPECT_EQ(At(0, 0)->start, 0xFFFFFFFF00000000u);
    EXPECT_EQ(At(0, 0)->size, 0x100000000u);
}

TEST_F(MemoryMap, AFileThatGivesNothingSaysWhy)
{
    // The stray text makes the whole file unreadable, so even the segment in front of it is not
    // added.
    EXPECT_EQ(Load("<MemoryMap><MemorySegment start=\"1\" size=\"1\" access=\"\" name=\"\"/>text</MemoryMap>"), 0);
    ASSERT_EQ(MemMapMessages().size(), 1);
    EXPECT_TRUE(MemMapMessages()[0].contains(QStringLiteral("cannot be parsed"))) << MemMapMessages()[0].toStdString();
    EXPECT_EQ(LoadMemoryMapFile(QFile::encodeName(dir.filePath(QStringLiteral("missing.xml"))).constData()), 0);
    ASSERT_EQ(MemMapMessages().size(), 2);
    EXPECT_TRUE(MemMapMessages()[1].contains(QStringLiteral("cannot be read")));
    // A null path is told apart from a file that gives nothing: -1 instead of 0.
    EXPECT_EQ(LoadMemoryMapFile(nullptr), -1);
}

TEST_F(MemoryMap, DuplicatesMergeIntoOneWithAnAlias)
{
    // The first segment's name index is 0, which as an alias means none.
    Load("<M><MemorySegment start=\"0x0\" size=\"0x10\" access=\"ReadOnly\" name=\"Zero\"/>"
         "<MemorySegment start=\"0x100\" size=\"0x10\" access=\"ReadOnly\" name=\"First\"/>"
         "<MemorySegment start=\"0x100\" size=\"0x10\" access=\"ReadOnly\" name=\"Second\"/></M>");
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 2u);
    // Index 1, since Zero sorts before it. The later duplicate gives the region its name and the
    // earlier name moves to the alias.
    const MEM_REGION* r = At(0, 1);
    EXPECT_EQ(NameOf(r), QStringLiteral("Second"));
    const char* alias = nullptr;
    ASSERT_EQ(GetMemMapNameOf(REGION_SEGMENT, I32(r->aliasIndex), &alias), 0);
    EXPECT_STREQ(alias, "First");
}

TEST_F(MemoryMap, NestingAndTheCompressedCanvas)
{
    // Added out of address order on purpose, so that the indices below depend on the sort.
    AddSegment(0x20000000, 0x10000, "RAM");
    AddSegment(0x0, 0x10000, "Flash");
    AddSegment(0x1000, 0x1000, "Inner");
    AddSegment(0x10000, 0x100, "Touching");
    // Sorted by start; the inner one nests in the flash.
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 4u);
    const MEM_REGION* flash = At(0, 0);
    const MEM_REGION* inner = At(0, 1);
    const MEM_REGION* touching = At(0, 2);
    const MEM_REGION* ram = At(0, 3);
    EXPECT_EQ(NameOf(inner), QStringLiteral("Inner"));
    EXPECT_EQ(flash->nestingLevel, 0);
    // nestingLevel counts the regions around this one, nestedDepth the levels inside it; flash and
    // inner show one of each.
    EXPECT_EQ(flash->nestedDepth, 1);
    EXPECT_EQ(inner->nestingLevel, 1);
    EXPECT_EQ(inner->nestedDepth, 0);
    EXPECT_EQ(GetMemMapMaxNestingLevel(REGION_SEGMENT), 1u);
    // Touching regions keep no gap; the one far above follows directly.
    EXPECT_EQ(flash->canvasOffset, 0u);
    // A nested region keeps its distance from the start of the region around it: 0 + 0x1000.
    EXPECT_EQ(inner->canvasOffset, 0x1000u);
    EXPECT_EQ(touching->canvasOffset, 0x10000u);
    EXPECT_EQ(touching->gapMark, 0);
    // Touching ends at 0x10000 + 0x100 = 0x10100, and the RAM is placed right there instead of at
    // 0x20000000. Its gapMark records that a gap was left out before it.
    EXPECT_EQ(ram->canvasOffset, 0x10100u);
    EXPECT_EQ(ram->gapMark, 1);
    EXPECT_EQ(flash->gapMark, 0);
    // The RAM's canvas offset plus its size: 0x10100 + 0x10000.
    EXPECT_EQ(GetMemMapCanvasExtent(), 0x20100u);
    EXPECT_EQ(GetMemMapLowestStart(), 0u);
    EXPECT_EQ(GetMemMapHighestStart(), 0x20000000u);
    EXPECT_EQ(GetMemMapTotalCount(), 4u);
    for (U32 i = 0; i < 4; ++i)
        EXPECT_EQ(At(0, i)->listIndex, i);

    // Lookups: the nearest region at or below; 0 below everything.
    EXPECT_EQ(FindMemMapRegion(REGION_SEGMENT, MEMMAP_KEY_START, 0x100000), 2);
    EXPECT_EQ(FindMemMapRegion(REGION_SEGMENT, MEMMAP_KEY_START, 0x20000000), 3);
    // The key decides which field is compared. 0x10100 is the RAM's canvas offset, but as a start
    // address it would find Touching, the nearest start below. The lookup does not ask whether the
    // region reaches the value: 0x100000 above gave Touching too, which ends at 0x10100.
    EXPECT_EQ(FindMemMapRegion(REGION_SEGMENT, MEMMAP_KEY_CANVAS, 0x10100), 3);
    // A kind without regions gives -1, and so does an unknown key.
    EXPECT_EQ(FindMemMapRegion(REGION_SECTION, MEMMAP_KEY_START, 0), -1);
    EXPECT_EQ(FindMemMapRegion(REGION_SEGMENT, 7, 0), -1);

    // The regions nested in the flash, and the flash from the inner one.
    U32 found[4] = {};
    // The third argument picks the direction, 1 for the regions inside and 0 for those around. The
    // fourth is the room in the array, which receives region indices; the result is how many were
    // found.
    EXPECT_EQ(FindNeighbourMemMapRegions(REGION_SEGMENT, 0, 1, 4, found), 1);
    EXPECT_EQ(found[0], 1u);
    EXPECT_EQ(FindNeighbourMemMapRegions(REGION_SEGMENT, 1, 0, 4, found), 1);
    EXPECT_EQ(found[0], 0u);
    // There is no region 9, which counts as nothing found and not as an error.
    EXPECT_EQ(FindNeighbourMemMapRegions(REGION_SEGMENT, 9, 0, 4, found), 0);
}

TEST_F(MemoryMap, RefusesEmptyAndUnknownRegions)
{
    MEM_REGION r = {};
    r.start = 0x100;
    EXPECT_EQ(AddMemMapRegion(&r, "zero"), -1);
    EXPECT_EQ(AddMemMapRegion(nullptr, "null"), -1);
    // With a size above 0 the region passes the size check, so it is the kind that gets refused.
    r.size = 4;
    r.kind = 3;
    EXPECT_EQ(AddMemMapRegion(&r, std::string(100, 'n').c_str()), -1);
    EXPECT_EQ(AddMemMapRegion(&r, nullptr), -1);
    // Four refusals but two messages: the empty region and the null one are refused silently.
    ASSERT_EQ(MemMapMessages().size(), 2);
    // Cut to the 64-byte message buffer.
    EXPECT_EQ(MemMapMessages()[0].size(), 63);
    EXPECT_EQ(MemMapMessages()[1], QStringLiteral("cannot add region <?> to the memory map: unknown region type"));
    EXPECT_EQ(GetMemMapRegionCount(REGION_ALL), 0u);
    // A segment added without a name has the empty one.
    r.kind = REGION_SEGMENT;
    ASSERT_EQ(AddMemMapRegion(&r, nullptr), 0);
    EXPECT_EQ(NameOf(At(0, 0)), QString());
}

// ---------------------------------------------------------------- Firmware

struct ElfRegionRow {
    // Rows from readelf and regions from the map are both brought into this form, so that one
    // grouping serves both sides of the comparison.
    QString name;
    U64 start;
    U64 size;
};

// The sections readelf -S -W lists that are allocated or executable with a
// size above 0, and the FUNC and OBJECT symbols of readelf -s -W with a size
// above 0 whose names start with neither "$" nor ".L" (Thumb bit cleared).
void ReadelfRegions(const QString& readelf, const QString& elf, QList<ElfRegionRow>* sections, QList<ElfRegionRow>* symbols)
{
    const QString out = qtest_support::runTool(readelf, {QStringLiteral("-S"), QStringLiteral("-s"), QStringLiteral("-W"), elf});
    // Captures name, address, size and flags, passing over type, offset and entry size. The null
    // section has no name, so its columns shift by one, but its zeros still give size 0 and it is
    // dropped.
    static const QRegularExpression section(
        QStringLiteral(R"(^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+([A-Z]*))"));
    static const QRegularExpression symbol(
        QStringLiteral(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+|0x[0-9a-f]+)\s+(FUNC|OBJECT)\s+\S+\s+\S+\s+\S+\s+(\S+))"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (const auto m = section.match(line); m.hasMatch()) {
            const U64 size = m.captured(3).toULongLong(nullptr, 16);
            if (size > 0 && (m.captured(4).contains(u'A') || m.captured(4).contains(u'X')))
                sections->append({m.captured(1), m.captured(2).toULongLong(nullptr, 16), size});
        } else if (const auto s = symbol.match(line); s.hasMatch()) {
            // Base 0 because the size column may be decimal or carry a 0x prefix.
            const U64 size = s.captured(2).toULongLong(nullptr, 0);
            const QString name = s.captured(4);
            // For a FUNC the comparison below is true, so the mask is ~1 and 0x101 becomes 0x100;
            // for an OBJECT it is ~0 and the address stays as it is.
            if (size > 0 && !name.startsWith(u'$') && !name.startsWith(QLatin1String(".L")))
                symbols->append({name, s.captured(1).toULongLong(nullptr, 16) & ~U64(s.captured(3) == QLatin1String("FUNC")), size});
        }
    }
}

// start and size to the names of the regions there (a region's own and its
// alias).
QMap<QPair<U64, U64>, QSet<QString>> RegionsByRange(const QList<ElfRegionRow>& rows)
{
    // Sets and sorted keys make the comparison independent of the order of the rows, and several
    // names for one range fall into one entry, as duplicates do in the map.
    QMap<QPair<U64, U64>, QSet<QString>> map;
    for (const ElfRegionRow& r : rows)
        map[{r.start, r.size}].insert(r.name);
    return map;
}

class MemoryMapFirmware : public MemoryMap, public ::testing::WithParamInterface<const char*> {};

TEST_P(MemoryMapFirmware, SectionsAndSymbolsAreTheOnesReadelfLists)
{
    QUELT_REQUIRE_FIRMWARE(elf, GetParam());
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    QList<ElfRegionRow> sections, symbols;
    ReadelfRegions(readelf, elf, &sections, &symbols);
    ASSERT_FALSE(sections.isEmpty());
    ASSERT_FALSE(symbols.isEmpty());

    // As the Arm core support opens programs: 2-byte instructions.
    ElfFile* file = ELF_Open(QFile::encodeName(elf).constData(), false, ElfReaderSettings{{2, 13, 15}});
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(LoadProgramMemMapRegions(file), 0);
    for (int kind : {REGION_SECTION, REGION_SYMBOL}) {
        QList<ElfRegionRow> loaded;
        for (U32 i = 0, n = GetMemMapRegionCount(kind); i < n; ++i) {
            const MEM_REGION* r = At(kind, i);
            loaded.append({NameOf(r), r->start, r->size});
            // Index 0 means no alias. An alias becomes a further row with the same range, so
            // RegionsByRange puts it beside the region's own name.
            if (r->aliasIndex) {
                const char* alias = nullptr;
                ASSERT_EQ(GetMemMapNameOf(kind, I32(r->aliasIndex), &alias), 0);
                loaded.append({QString::fromUtf8(alias), r->start, r->size});
            }
            if (i > 0) {
                // Equal starts are allowed, since regions of different size may begin at the same
                // address.
                EXPECT_LE(At(kind, i - 1)->start, r->start);
            }
        }
        const auto expected = RegionsByRange(kind == REGION_SECTION ? sections : symbols);
        const auto actual = RegionsByRange(loaded);
        // This is the check that notices a missing range: in the loop below, value() would give an
        // empty set for it, and any set contains the empty one.
        EXPECT_EQ(actual.keys(), expected.keys()) << "kind " << kind;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // One region per range; a merged duplicate keeps one other
            // name as its alias.
            const QSet<QString> names = actual.value(it.key());
            // With equal counts the names must match exactly. With fewer loaded names they must
            // all come from readelf: for three symbols A, B and C on one range, the region may
            // hold B with alias A.
            EXPECT_TRUE(names.size() == it.value().size() ? names == it.value() : it.value().contains(names))
                << QStringList(names.values()).join(',').toStdString() << " vs "
                << QStringList(it.value().values()).join(',').toStdString();
        }
    }
    // TearDown calls MemMapFree again, so it has to accept a map that is already freed.
    MemMapFree();
    ELF_Close(file);
}

INSTANTIATE_TEST_SUITE_P(Firmware, MemoryMapFirmware, ::testing::Values("cm3_O0.elf", "cm3_O2.elf", "cm3_tasks.elf"));

} // namespace
