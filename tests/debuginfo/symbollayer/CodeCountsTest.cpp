// Code counts over the test firmware, checked against objdump, and the
// caches behind them.
#include "debuginfo/symbollayer/CodeCounts.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CorePluginHost.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

constexpr U32 kCodeCountsCortexM3 = 0x0E0300FFu;

bool LoadArmPlugin()
{
    SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
    SetCorePluginInteractive(false);
    return QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
        && SetupCorePlugin(kCodeCountsCortexM3) >= 0 && IsCorePluginLoaded();
}

CAddrRange FunctionRange(const QString& name)
{
    for (const ELF_SYM_HANDLE h : GetFunctionList()) {
        if (GetSymbolDisplayName(h, 0) == name)
            return GetSymAddrRange(h);
    }
    return {};
}

// objdump's instructions in [start, end): every disassembled line that is
// not a data directive.
U64 ObjdumpInstructionCount(const QString& dump, const CAddrRange& range)
{
    static const QRegularExpression row(QStringLiteral("^\\s*([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)"));
    U64 count = 0;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(1).toULongLong(nullptr, 16);
        if (address >= range.start && address < range.End() && !m.captured(2).startsWith(QLatin1Char('.')))
            ++count;
    }
    return count;
}

// The distinct source lines objdump's decoded line table gives in a range.
U64 ObjdumpLineCount(const QString& dump, const CAddrRange& range)
{
    static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\d+)\\s+0x([0-9a-f]+)"));
    QSet<QString> lines;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(3).toULongLong(nullptr, 16);
        if (address >= range.start && address < range.End())
            lines.insert(m.captured(1) + QLatin1Char(':') + m.captured(2));
    }
    return U64(lines.size());
}

class CodeCountsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClearCodeCountCaches();
        CloseProgramSymbols();
        DeinitCorePlugin();
    }
    // The plug-in before the open, so that the core builds the data items
    // from the mapping symbols.
    bool OpenWithPlugin(QString* path)
    {
        *path = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        return !path->isEmpty() && LoadArmPlugin() && OpenProgramSymbols(*path, ThumbCore) == 0;
    }
};

} // namespace

TEST_F(CodeCountsTest, DigestsFollowTheKeyRules)
{
    // P(x, y) = (x + 713) * 31 + y.
    EXPECT_EQ(CodeKeyDigestOfRange({0x100, 0x20}), U64((0x100u + 713u) * 31u + 0x120u));
    // Only the low 32 bits of start and end count.
    EXPECT_EQ(CodeKeyDigestOfRange({0x100000100ull, 0x20}), CodeKeyDigestOfRange({0x100, 0x20}));
    const U32 list = ((23u * 31u + 0x10u) * 31u + 0x18u) * 31u;
    EXPECT_EQ(CodeKeyDigestOfRangeList({{0x10, 8}, {0x40, 4}}), U64((list + 0x40u) * 31u + 0x44u));
    EXPECT_EQ(CodeKeyDigestOfRangeList({}), 23u);
    // A line in a range: each product 32-bit, the sum 64-bit.
    const CSrcLoc loc{0xFFFFFF00u, 7, 3, 0};
    const U32 a = 31u * ((0xFFFFFF00u + 713u) * 31u + 7u);
    const U32 b = 31u * ((0x100u + 713u) * 31u + 0x120u);
    EXPECT_EQ(CodeKeyDigestOfLineInRange(loc, {0x100, 0x20}), 23u + U64(a) + U64(b));
    // A saturated end.
    EXPECT_EQ(CodeKeyDigestOfRange({~U64(0) - 1, 8}), U64((U32(~U64(0) - 1) + 713u) * 31u + 0xFFFFFFFFu));

    // Equal digests, different arguments: different keys.
    EXPECT_FALSE(CodeCountKey::ofRange({0x100000100ull, 0x20}) == CodeCountKey::ofRange({0x100, 0x20}));
    EXPECT_FALSE(CodeCountKey::ofSourceFile(5) == CodeCountKey::ofRange({5, 0}));
    EXPECT_TRUE(CodeCountKey::ofRangeList({{1, 2}}) == CodeCountKey::ofRangeList({{1, 2}}));
}

TEST_F(CodeCountsTest, LineCountsMatchTheLineTable)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    QString path;
    if (!OpenWithPlugin(&path))
        GTEST_SKIP() << "test firmware or Arm core plug-in not built";
    int code = -1;
    const QString lines = qtest_support::runTool(objdump, {QStringLiteral("--dwarf=decodedline"), path}, &code);
    ASSERT_EQ(code, 0);
    U64 sum = 0;
    QAddrRanges ranges;
    // Functions without inline expansions: inside one, the line table
    // answers an address with the expansion's call site first.
    for (const char* name : {"fact", "work_item", "level1", "dispatch", "count_nonzero"}) {
        const CAddrRange range = FunctionRange(QLatin1String(name));
        ASSERT_NE(range.size, 0u) << name;
        const U64 expected = ObjdumpLineCount(lines, range);
        EXPECT_GT(expected, 2u) << name;
        EXPECT_EQ(GetRangeLineCount(range), expected) << name;
        const QAddrRanges pieces = GetRangeLinePieces(range);
        EXPECT_EQ(U64(pieces.size()), expected) << name;
        for (const CAddrRange& piece : pieces)
            EXPECT_TRUE(piece.start >= range.start && piece.End() <= range.End()) << name;
        sum += expected;
        ranges.append(range);
    }
    EXPECT_EQ(GetRangeListLineCount(ranges), sum);
    const QAddrRanges all = GetRangeListLinePieces(ranges);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; }));

    // The runs of fact's first line lie inside fact.
    const CAddrRange fact = FunctionRange(QStringLiteral("fact"));
    const QAddrRanges factPieces = GetRangeLinePieces(fact);
    ASSERT_FALSE(factPieces.isEmpty());
    const U64 analyses = GetProgramWorkCounts().codeAnalyses;
    const QAddrRanges lineStarts = GetLineCodePiecesInRange(CSrcLoc{}, fact);
    EXPECT_FALSE(lineStarts.isEmpty()) << "line starts for an invalid position";
    EXPECT_EQ(GetLineCodePiecesInRange(CSrcLoc{}, fact), lineStarts);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses + 1) << "the runs of a line are kept";
}

TEST_F(CodeCountsTest, EntriesAreKeptUnderTheWholeArgument)
{
    QString path;
    if (!OpenWithPlugin(&path))
        GTEST_SKIP() << "test firmware or Arm core plug-in not built";
    const CAddrRange fact = FunctionRange(QStringLiteral("fact"));
    const U64 count = GetRangeLineCount(fact);
    ASSERT_GT(count, 0u);
    // Same digest, nothing there: analysed on its own.
    const CAddrRange alias{fact.start + 0x100000000ull, fact.size};
    ASSERT_EQ(CodeKeyDigestOfRange(alias), CodeKeyDigestOfRange(fact));
    EXPECT_EQ(GetRangeLineCount(alias), 0u);
    EXPECT_EQ(GetRangeLineCount(fact), count);
    // A file count under a file id equal to a range digest stays apart.
    StoreSourceFileCodeLineCount(SourceFileId(CodeKeyDigestOfRange(fact)), 999);
    EXPECT_EQ(GetRangeLineCount(fact), count);
    U64 fileCount = 0;
    EXPECT_TRUE(FindSourceFileCodeLineCount(SourceFileId(CodeKeyDigestOfRange(fact)), &fileCount));
    EXPECT_EQ(fileCount, 999u);
    EXPECT_FALSE(FindSourceFileCodeLineCount(1234, &fileCount));
}

TEST_F(CodeCountsTest, CountsComeFromTheCacheUntilCleared)
{
    QString path;
    if (!OpenWithPlugin(&path))
        GTEST_SKIP() << "test firmware or Arm core plug-in not built";
    const CAddrRange fact = FunctionRange(QStringLiteral("fact"));
    const U64 count = U64(GetRangeLinePieces(fact).size());
    // The count is answered from what the pieces' analysis kept.
    const U64 analyses = GetProgramWorkCounts().codeAnalyses;
    EXPECT_EQ(GetRangeLineCount(fact), count);
    EXPECT_EQ(GetRangeLinePieces(fact).size(), qsizetype(count));
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses);
    ClearCodeCountCaches();
    EXPECT_EQ(GetRangeLineCount(fact), count);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses + 1) << "cleared: analysed again";

    // Another order is another list; the same order is found again.
    const CAddrRange main = FunctionRange(QStringLiteral("main"));
    const U64 both = GetRangeListLineCount({fact, main});
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses + 2);
    EXPECT_EQ(GetRangeListLineCount({fact, main}), both);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses + 2);
    EXPECT_EQ(GetRangeListLineCount({main, fact}), both);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, analyses + 3);

    // Reopening the program drops what the caches held.
    CloseProgramSymbols();
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, 0u);
    EXPECT_EQ(GetRangeListLineCount({fact, main}), both);
    EXPECT_EQ(GetProgramWorkCounts().codeAnalyses, 1u);
}

TEST_F(CodeCountsTest, WithoutACorePluginCountsStayZeroUntilCleared)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(path, ThumbCore), 0);
    const CAddrRange fact = FunctionRange(QStringLiteral("fact"));
    EXPECT_EQ(GetRangeLineCount(fact), 0u);
    EXPECT_EQ(CountRangeListInstructions({fact}), 0u);
    if (!LoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";
    EXPECT_EQ(GetRangeLineCount(fact), 0u) << "cached until cleared";
    EXPECT_GT(CountRangeListInstructions({fact}), 0u) << "instruction counts of no plug-in are not kept";
    ClearCodeCountCaches();
    EXPECT_GT(GetRangeLineCount(fact), 0u);
}

TEST_F(CodeCountsTest, DataRangesAreTheLiteralPools)
{
    QString path;
    if (!OpenWithPlugin(&path))
        GTEST_SKIP() << "test firmware or Arm core plug-in not built";
    // bump_static's code ends in a nop and one literal word at 0x4c0
    // (objdump; the next word belongs to another function's pool and lies
    // outside bump_static's range); read_scb_base has none.
    const CAddrRange bump = FunctionRange(QStringLiteral("bump_static"));
    ASSERT_EQ(bump.size, 0x20u);
    EXPECT_EQ(GetRangeDataRanges(bump), (QAddrRanges{{bump.start + 0x1C, 4}}));
    EXPECT_TRUE(GetRangeDataRanges(FunctionRange(QStringLiteral("read_scb_base"))).isEmpty());
    // Only the pool: all data.
    EXPECT_EQ(GetRangeDataRanges({bump.start + 0x1C, 8}), (QAddrRanges{{bump.start + 0x1C, 8}}));
    // A range without ELF symbols at or below its start is all code.
    EXPECT_TRUE(GetRangeDataRanges({0x10000000, 0x40}).isEmpty());
}

TEST_F(CodeCountsTest, InstructionCountsMatchObjdump)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    QString path;
    if (!OpenWithPlugin(&path))
        GTEST_SKIP() << "test firmware or Arm core plug-in not built";
    int code = -1;
    const QString dump = qtest_support::runTool(objdump, {QStringLiteral("-d"), path}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(CountRangeListInstructions({}), 0u);
    QAddrRanges ranges;
    U64 sum = 0;
    for (const char* name : {"fact", "bump_static", "dispatch", "main", "count_nonzero"}) {
        const CAddrRange range = FunctionRange(QLatin1String(name));
        const U64 expected = ObjdumpInstructionCount(dump, range);
        EXPECT_GT(expected, 5u) << name;
        EXPECT_EQ(CountRangeListInstructions({range}), expected) << name;
        ranges.append(range);
        sum += expected;
    }
    EXPECT_EQ(CountRangeListInstructions(ranges), sum);
}
