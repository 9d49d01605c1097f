// Source file queries, checked against the test firmware as nm, readelf and
// objdump read it.
#include "debuginfo/symbollayer/SourceFileQueries.h"

#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AddressRanges.h"
#include "target/CorePluginHost.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// LoadArmPlugin hands this core id to SetupCorePlugin, so it has to name a core that
// libQuelt_Arm.so supports.
constexpr U32 kSourceFilesCortexM3 = 0x0E0300FFu;

// Function ranges of one source file, from nm -S -l, sorted by start.
QAddrRanges nmFunctionRangesOf(const QString& nm, const QString& path, const QString& fileName)
{
    // A row counts only if it has an address, a size, type T or t, a name and a path with a line
    // number. Symbols that nm prints without a size or a source position therefore drop out. The
    // path is reduced to its file name before the comparison, so callers pass "work.c" and not a
    // folder. Bit 0 of the address is cleared because it marks Thumb code and is not part of the
    // address: 0x101 would become 0x100.
    QAddrRanges result;
    const QString out = qtest_support::runTool(nm, {"-S", "-l", path});
    static const QRegularExpression row(QStringLiteral("^([0-9a-f]+) ([0-9a-f]+) [Tt] \\S+\\t(\\S+):\\d+$"));
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch() && QFileInfo(m.captured(3)).fileName() == fileName
            && m.captured(3) != QStringLiteral("??"))
            result.append({m.captured(1).toULongLong(nullptr, 16) & ~U64(1), m.captured(2).toULongLong(nullptr, 16)});
    }
    // nm lists symbols by name unless told otherwise. The callers compare the list element by
    // element and take first() and last() as its lowest and highest range, so it has to be in
    // address order.
    std::sort(result.begin(), result.end(), [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    return result;
}

// SetUp says where core plug-ins live but loads none, so a test starts without an instruction
// decoder. A test that needs one calls LoadArmPlugin itself and skips when that returns false.
class SourceFileQueriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        SetCorePluginInteractive(false);
    }
    void TearDown() override
    {
        // Both calls may come a second time: one test closes the program itself and another
        // unloads the plug-in itself before TearDown runs.
        CloseProgramSymbols();
        DeinitCorePlugin();
    }
    bool LoadArmPlugin()
    {
        // The file check comes first, so SetupCorePlugin is not called at all when the library was
        // not built.
        return QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
            && SetupCorePlugin(kSourceFilesCortexM3) >= 0 && IsCorePluginLoaded();
    }
};

} // namespace

TEST_F(SourceFileQueriesTest, FilesOfTheProgramAndTheirIds)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);

    const QList<SourceFileId> files = GetSourceFileList();
    const QStringList paths = GetSourceFilePaths();
    ASSERT_EQ(files.size(), paths.size());
    QSet<QString> names;
    // Takes each id to its recorded path and back. The way back must give the same id, also when
    // the path is in upper case.
    for (const SourceFileId id : files) {
        const QString recorded = GetSourceFilePath(id);
        EXPECT_TRUE(paths.contains(recorded));
        EXPECT_EQ(GetSourceFileIndex(recorded), id) << recorded.toStdString();
        EXPECT_EQ(GetSourceFileIndex(recorded.toUpper()), id) << "case is ignored";
        names.insert(QFileInfo(recorded).fileName());
    }
    // firmware.h is expected although it holds no code, so the list is wider than the files that
    // have address ranges.
    for (const char* name : {"main.c", "work.c", "data.c", "io.c", "libc_min.c", "startup_cm.c", "firmware.h"})
        EXPECT_TRUE(names.contains(name)) << name;

    // A bare file name is enough to find the file. The other tests here rely on this for their own
    // lookups.
    const SourceFileId work = GetSourceFileIndex("work.c");
    ASSERT_NE(work, UnknownSourceFileId);
    const QString workPath = GetSourceFilePath(work);
    EXPECT_TRUE(workPath.endsWith("/src/work.c"));
    // The recorded folder ends in "/src", so folder + "/../src/WORK.C" cleans up to the recorded
    // path apart from case.
    const QString folder = QFileInfo(workPath).path();
    struct Case {
        QString path;
        SourceFileId expected;
    };
    // The first two paths are other spellings of the recorded one. The two "elsewhere" paths name
    // a folder the program does not know, so they match by file name alone, with either kind of
    // slash and in any case. A file name that matches nothing and an empty path both give the
    // unknown id.
    const QList<Case> cases = {
        {folder + "/./work.c", work},
        {folder + "/../src/WORK.C", work},
        {"C:/elsewhere/work.c", work},
        {"C:\\elsewhere\\Work.c", work},
        {"/elsewhere/nosuch.c", UnknownSourceFileId},
        {"", UnknownSourceFileId},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSourceFileIndex(c.path), c.expected) << c.path.toStdString();

    // The firmware was built here, so its sources exist.
    EXPECT_TRUE(SourceFileExists(work));

    // workPath was fetched while the program was open, so the lookup below asks for a path that
    // was valid a moment ago and must now be unknown.
    CloseProgramSymbols();
    EXPECT_TRUE(GetSourceFileList().isEmpty());
    EXPECT_EQ(GetSourceFileIndex(workPath), UnknownSourceFileId);
}

TEST_F(SourceFileQueriesTest, AliasStandsForAMissingFileOnly)
{
    // Built with its sources recorded on another machine.
    QUELT_REQUIRE_FIRMWARE(moved, "cm3_moved.elf");
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(moved, ThumbCore), 0);
    const SourceFileId ghost = GetSourceFileIndex("work.c");
    ASSERT_NE(ghost, UnknownSourceFileId);
    const QString recorded = GetSourceFilePath(ghost);
    EXPECT_EQ(recorded, QStringLiteral("/build-host/src/work.c"));

    // The picked file is called other.c on purpose of the check: an unknown folder with the name
    // work.c would already be found by file name, and the test could not tell whether the alias
    // had any effect.
    const QString picked = qtest_support::configHome() + QStringLiteral("/picked/other.c");
    EXPECT_FALSE(SourceFileExists(ghost));
    EXPECT_EQ(GetSourceFileIndex(picked), UnknownSourceFileId);
    // An alias with either side empty must be ignored, so the file still counts as missing
    // afterwards.
    SetSourceFileAlias(recorded, "");
    SetSourceFileAlias("", picked);
    EXPECT_FALSE(SourceFileExists(ghost));

    // Once the alias is set, the picked path leads to the same id and the file counts as existing,
    // while the path reported for the id stays the recorded one.
    SetSourceFileAlias(recorded, picked);
    EXPECT_TRUE(SourceFileExists(ghost));
    EXPECT_EQ(GetSourceFileIndex(picked), ghost);
    EXPECT_EQ(GetSourceFilePath(ghost), recorded);

    // Aliases last until the next open.
    ASSERT_EQ(OpenProgramSymbols(moved, ThumbCore), 0);
    EXPECT_EQ(GetSourceFileIndex(picked), UnknownSourceFileId);
    EXPECT_FALSE(SourceFileExists(ghost));

    // A file that exists keeps its own path.
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const SourceFileId work = GetSourceFileIndex("work.c");
    // This has to hold first, since the refusal of the alias below is tied to the file being
    // present under its recorded path.
    ASSERT_TRUE(SourceFileExists(work));
    const QString elsewhere = qtest_support::configHome() + QStringLiteral("/picked/mine.c");
    // mine.c differs from work.c in name, so an unknown id here shows that the alias was not taken
    // up.
    SetSourceFileAlias(GetSourceFilePath(work), elsewhere);
    EXPECT_EQ(GetSourceFileIndex(elsewhere), UnknownSourceFileId);
}

// The function ranges from nm are the one reference here. The merged ranges, the code size and the
// overall range are all worked out from them and compared with the answers of the queries.
TEST_F(SourceFileQueriesTest, RangesAndSizesMatchTheSymbolTable)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);

    for (const char* name : {"work.c", "main.c", "libc_min.c", "startup_cm.c", "io.c"}) {
        SCOPED_TRACE(name);
        const QAddrRanges expected = nmFunctionRangesOf(nm, path, name);
        // An empty list would make the later comparisons meaningless, and first() and last() need
        // at least one range.
        ASSERT_FALSE(expected.isEmpty());
        const SourceFileId file = GetSourceFileIndex(name);
        EXPECT_EQ(GetSourceFileFunctionRanges(file), expected);
        // Ranges that touch are joined: 0x100 with size 0x10 and 0x110 with size 8 become 0x100
        // with size 0x18.
        QAddrRanges merged = expected;
        MergeAddressRanges(merged, 0);
        EXPECT_EQ(GetSourceFileRangeList(file), merged);
        // Gaps between merged ranges do not count as code. Ranges 0x100 with size 0x10 and 0x120
        // with size 8 give a code size of 0x18.
        U64 size = 0;
        for (const CAddrRange& r : merged)
            size += r.size;
        EXPECT_EQ(GetSourceFileCodeSize(file), size);
        // The overall range does include the gaps: it runs from the first start to the last end,
        // which is 0x28 bytes for a range at 0x100 with size 0x10 and one at 0x120 with size 8.
        EXPECT_EQ(GetSourceFileAddrRange(file),
                  (CAddrRange{expected.first().start, merged.last().End() - expected.first().start}));
        // Inline expansions whose code starts in the file come too.
        const SymbolHandleList functions = GetSourceFileFunctions(file);
        // Tag 46 is the DWARF subprogram tag. Counting by it leaves the inline expansions out,
        // which nm has no symbols for.
        const auto subprograms = std::count_if(functions.cbegin(), functions.cend(),
                                               [](ELF_SYM_HANDLE h) { return GetSymbolTag(h) == 46; });
        EXPECT_EQ(subprograms, expected.size());
        // Every line record of the file lies inside its functions.
        EXPECT_TRUE(GetSourceFileNoFunctionRanges(file).isEmpty());
    }
    // work.c's functions are back to back: one merged range.
    EXPECT_EQ(GetSourceFileRangeList(GetSourceFileIndex("work.c")).size(), 1);

    // A header without code has no ranges.
    const SourceFileId header = GetSourceFileIndex("firmware.h");
    // An unknown file gives the same empty answers, so the header must be known for the checks
    // below to mean anything.
    ASSERT_NE(header, UnknownSourceFileId);
    EXPECT_EQ(GetSourceFileAddrRange(header), CAddrRange{});
    EXPECT_TRUE(GetSourceFileRangeList(header).isEmpty());
    EXPECT_EQ(GetSourceFileCodeSize(header), 0u);
}

TEST_F(SourceFileQueriesTest, UnknownFileGivesNoneValues)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    // The first pass runs with nothing open, and the open at the end of the loop body prepares the
    // second pass. Both passes must give the same empty answers.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "no program" : "program open");
        for (const SourceFileId file : {SourceFileId(0), SourceFileId(0x12345), UnknownSourceFileId}) {
            EXPECT_TRUE(GetSourceFilePath(file).isEmpty());
            EXPECT_FALSE(SourceFileExists(file));
            EXPECT_EQ(GetSourceFileAddrRange(file), CAddrRange{});
            EXPECT_TRUE(GetSourceFileRangeList(file).isEmpty());
            EXPECT_TRUE(GetSourceFileFunctionRanges(file).isEmpty());
            EXPECT_TRUE(GetSourceFileNoFunctionRanges(file).isEmpty());
            EXPECT_TRUE(GetSourceFileFunctions(file).isEmpty());
            EXPECT_EQ(GetSourceFileCodeSize(file), 0u);
            EXPECT_EQ(GetSourceFileInstCount(file), 0u);
            EXPECT_EQ(GetSourceFileCodeLineCount(file), 0u);
        }
        ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    }
}

TEST_F(SourceFileQueriesTest, CodeOutsideEveryFunction)
{
    // lone_code.S has line rows but declares no function.
    QUELT_REQUIRE_FIRMWARE(path, "cm3_moved.elf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    U64 lone = 0;
    U64 next = 0;
    // The -n option sorts by address, so the first symbol above lone_code is the nearest one and
    // bounds its code from above. Symbols at the same address as lone_code are passed over.
    for (const QString& line : qtest_support::runTool(nm, {"-n", path}).split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // A defined symbol has three fields: address, type and name. Undefined symbols have no
        // address and are skipped here.
        if (f.size() != 3)
            continue;
        const U64 address = f.at(0).toULongLong(nullptr, 16);
        if (f.at(2) == QLatin1String("lone_code"))
            lone = address;
        else if (lone != 0 && next == 0 && address > lone)
            next = address;
    }
    // Zero means that lone_code was not found in the listing.
    ASSERT_NE(lone, 0u);
    ASSERT_GT(next, lone);
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const SourceFileId file = GetSourceFileIndex("lone_code.S");
    ASSERT_NE(file, UnknownSourceFileId);
    EXPECT_TRUE(GetSourceFileFunctionRanges(file).isEmpty());
    const QAddrRanges outside = GetSourceFileNoFunctionRanges(file);
    ASSERT_EQ(outside.size(), 1);
    EXPECT_EQ(outside.first().start, lone);
    // A Thumb instruction takes at least 2 bytes, so the third one starts at lone + 4 or later. An
    // end beyond that shows that its row is covered too.
    EXPECT_GT(outside.first().End(), lone + 4) << "the rows of its three instructions";
    EXPECT_LE(outside.first().End(), next);
    // The file's own code is no other file's.
    EXPECT_TRUE(GetSourceFileNoFunctionRanges(GetSourceFileIndex("work.c")).isEmpty());
}

TEST_F(SourceFileQueriesTest, InstructionAndLineCountsMatchTheDisassembly)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const SourceFileId work = GetSourceFileIndex("work.c");
    // This 0 must not be remembered, because the same query has to give the real count once the
    // plug-in is loaded.
    EXPECT_EQ(GetSourceFileInstCount(work), 0u) << "no core plug-in: nothing decoded";
    if (!LoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";

    const QAddrRanges ranges = GetSourceFileRangeList(work);
    // objdump gets one start and one stop address, which describe the whole file only if its code
    // is a single range.
    ASSERT_EQ(ranges.size(), 1);
    const CAddrRange r = ranges.first();

    // Instructions: objdump's lines in the range, literal-pool words left out.
    const QString disassembly = qtest_support::runTool(
        objdump, {"-d", QStringLiteral("--start-address=0x%1").arg(r.start, 0, 16),
                  QStringLiteral("--stop-address=0x%1").arg(r.End(), 0, 16), path});
    // Matches an address, a tab, the code bytes, another tab and the mnemonic. Labels and headings
    // do not fit. Literal-pool words show a directive such as .word in place of the mnemonic, so
    // the loop drops names that start with a dot.
    static const QRegularExpression inst(QStringLiteral("^\\s+[0-9a-f]+:\\t[0-9a-f ]+\\t(\\S+)"));
    U64 instructions = 0;
    for (const QString& line : disassembly.split('\n')) {
        const QRegularExpressionMatch m = inst.match(line);
        if (m.hasMatch() && !m.captured(1).startsWith('.'))
            ++instructions;
    }
    ASSERT_GT(instructions, 100u);
    EXPECT_EQ(GetSourceFileInstCount(work), instructions);

    // Lines with code: the distinct lines of readelf's rows in the range.
    const QString lines = qtest_support::runTool(readelf, {"--debug-dump=decodedline", path});
    static const QRegularExpression row(QStringLiteral("^work\\.c\\s+(\\d+)\\s+(0x[0-9a-f]+)"));
    // One line can own several rows, for instance both ends of a loop, so a set is used to count
    // it once.
    QSet<U32> withCode;
    for (const QString& line : lines.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        const U64 address = m.hasMatch() ? m.captured(2).toULongLong(nullptr, 16) : 0;
        // The end is exclusive: a row at r.End() lies just past the code of work.c.
        if (m.hasMatch() && address >= r.start && address < r.End())
            withCode.insert(m.captured(1).toUInt());
    }
    ASSERT_GT(withCode.size(), 20);
    EXPECT_EQ(GetSourceFileCodeLineCount(work), U64(withCode.size()));
    // Cached: the count survives the plug-in going away until the close.
    DeinitCorePlugin();
    EXPECT_EQ(GetSourceFileCodeLineCount(work), U64(withCode.size()));
}
