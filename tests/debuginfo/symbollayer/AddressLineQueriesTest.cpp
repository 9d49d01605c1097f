// Address and source-line queries: checked against addr2line and readelf on
// the test firmware, and on a program of line rows at chosen addresses for
// the edges of the nearest-line searches.
#include "debuginfo/symbollayer/AddressLineQueries.h"

#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

constexpr U32 kCortexM3 = 0x0E0300FFu;
// Any id will do: it is used only in the test without an open program, where no file has lines.
constexpr SourceFileId kFile = 0x5150;

// Takes the first function whose plain name matches and returns 0 when there is none.
ELF_SYM_HANDLE FunctionNamed(const QString& name)
{
    for (const ELF_SYM_HANDLE h : std::as_const(Db().FunctionList)) {
        if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
            return h;
    }
    return 0;
}

// Line number -> lowest address of each line of one file, from readelf's
// decoded line table. Of several records at one address only the first
// counts, as in the line table.
QMap<U32, U64> ReadelfLowestLineAddrs(const QString& elf, const QString& fileName)
{
    const QString text = qtest_support::runTool(QStringLiteral("arm-none-eabi-readelf"),
                                                {QStringLiteral("--debug-dump=decodedline"), elf});
    // Every row counts: a line whose row shares its address with an earlier
    // row still starts there.
    QMap<U32, U64> lowest;
    // Needs a file name without spaces, a decimal line number and a hexadecimal address, so
    // headings, blank lines and rows without a line number are passed over.
    const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\d+)\\s+(0x[0-9a-f]+)"));
    for (const QString& line : text.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(3).toULongLong(nullptr, 16);
        if (m.captured(1) != fileName)
            continue;
        const U32 number = m.captured(2).toUInt();
        // contains() is needed because value() gives 0 for a missing line, and no address is below
        // 0, so nothing would ever be inserted. Rows for one line at 0x20 and then 0x10 leave
        // 0x10.
        if (!lowest.contains(number) || address < lowest.value(number))
            lowest.insert(number, address);
    }
    return lowest;
}

// Opens the optimized firmware for each test, with the Arm plug-in when it is built. A missing
// plug-in is only noted in m_plugin, so the tests that need no instruction decoding still run.
class AddressLineQueriesFirmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = qtest_support::firmwarePath(QStringLiteral("cm3_O2.elf"));
        if (m_path.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O2.elf not built";
        // Thumb: function symbols lose their low bit. The plug-in comes
        // before the open so that the core builds the data items.
        m_plugin = LoadArmPlugin();
        ASSERT_EQ(OpenProgramSymbols(m_path, ThumbCore), 0);
        // Held for the file lookup and released when SetUp returns; the test bodies run their
        // queries without it.
        QMutexLocker lock(&SymbolLayerMutex);
        m_main = FindSourceFileByName(QStringLiteral("main.c"));
        ASSERT_NE(m_main, UnknownSourceFileId);
    }
    // Runs even when SetUp skipped or failed, so both calls must cope with nothing open or loaded.
    // Unloading the plug-in matters to later tests that expect none.
    void TearDown() override
    {
        CloseProgramSymbols();
        DeinitCorePlugin();
    }
    // Folder and mode are set before the setup call. The file check comes first in the condition,
    // so no setup is tried for a library that was not built.
    bool LoadArmPlugin()
    {
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        SetCorePluginInteractive(false);
        return QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
            && SetupCorePlugin(kCortexM3) >= 0 && IsCorePluginLoaded();
    }
    CSrcLoc Line(U32 line) const { return CSrcLoc{m_main, line, 0, 0}; }

    QString m_path;
    SourceFileId m_main = UnknownSourceFileId;
    bool m_plugin = false;
};

} // namespace

TEST_F(AddressLineQueriesFirmware, InnermostAndOutermostFunctionMatchAddr2line)
{
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    const ELF_SYM_HANDLE main = FunctionNamed(QStringLiteral("main"));
    ASSERT_NE(main, 0u);
    const CAddrRange range = GetSymAddrRange(main);
    ASSERT_GT(range.size, 0u);
    QStringList args = {QStringLiteral("-f"), QStringLiteral("-i"), QStringLiteral("-a"), QStringLiteral("-e"), m_path};
    // Steps by 2 because Thumb instructions start at even addresses; End() is the first address
    // past the function.
    for (U64 a = range.start; a < range.End(); a += 2)
        args.append(QStringLiteral("0x%1").arg(a, 0, 16));
    const QStringList out = qtest_support::runTool(QStringLiteral("arm-none-eabi-addr2line"), args)
                                .split('\n', Qt::SkipEmptyParts);

    // Blocks: the address, then function / position pairs innermost first.
    int inlinedSeen = 0;
    // Each pass consumes an address line and then its pairs. For 0x132 the names are mix, then
    // main: the first is the expected innermost function and the last the outermost. With no
    // inlining there is one name, and both queries must give it.
    for (qsizetype k = 0; k < out.size();) {
        const U64 address = out.at(k++).toULongLong(nullptr, 16);
        QStringList functions;
        // The 0x prefix marks the next block. Requiring k + 1 to exist keeps a name without its
        // position line from being taken as a pair.
        while (k + 1 < out.size() && !out.at(k).startsWith(QStringLiteral("0x"))) {
            functions.append(out.at(k));
            k += 2;
        }
        ASSERT_FALSE(functions.isEmpty());
        const ELF_SYM_HANDLE inner = GetFunctionAtAddr(address, false);
        const ELF_SYM_HANDLE outer = GetFunctionAtAddr(address, true);
        EXPECT_EQ(GetSymbolDisplayName(inner, SYMBOL_NAME_PLAIN), functions.first()) << std::hex << address;
        EXPECT_EQ(GetSymbolDisplayName(outer, SYMBOL_NAME_PLAIN), functions.last()) << std::hex << address;
        if (functions.size() > 1) {
            ++inlinedSeen;
            // The tag tells the two kinds apart: 29 for the inlined expansion, 46 for the function
            // that holds it.
            EXPECT_EQ(GetSymbolTag(inner), 29u);
            EXPECT_EQ(GetSymbolTag(outer), 46u);
        }
    }
    // Guards the test itself: without an inlined address the tag checks above would never have
    // run.
    EXPECT_GT(inlinedSeen, 0) << "mix is always inlined into main";
    EXPECT_EQ(GetFunctionAtAddr(U64_ALL_ONES, false), 0u);
}

// Compares each line of main.c that readelf lists. The single-address query must give the lowest
// address, and the list query must be ascending and begin with that same address.
TEST_F(AddressLineQueriesFirmware, LowestLineAddressMatchesReadelf)
{
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QMap<U32, U64> lowest = ReadelfLowestLineAddrs(m_path, QStringLiteral("main.c"));
    ASSERT_FALSE(lowest.isEmpty());
    for (auto it = lowest.cbegin(); it != lowest.cend(); ++it) {
        EXPECT_EQ(GetSourceLineAddr(Line(it.key())), it.value()) << "main.c:" << it.key();
        const QList<U64> all = GetSourceLineAddrs(Line(it.key()));
        ASSERT_FALSE(all.isEmpty());
        EXPECT_TRUE(std::is_sorted(all.cbegin(), all.cend()));
        EXPECT_EQ(all.first(), GetSourceLineAddr(Line(it.key())));
    }
    EXPECT_EQ(GetSourceLineAddr(Line(1)), U64_ALL_ONES);
    EXPECT_TRUE(GetSourceLineAddrs(Line(1)).isEmpty());
}

TEST_F(AddressLineQueriesFirmware, RowsAtAnInlinedAddressAndInsideALine)
{
    // 0x132 is in the inlined body of mix (line 7), called from line 27.
    const CSrcLoc first = GetLineInfoAtAddr(0x132);
    EXPECT_EQ(first.fileId, m_main);
    EXPECT_EQ(first.line, 27u) << "the call site leads";
    EXPECT_EQ(GetLastSourceLocAtAddr(0x132).line, 7u) << "the line record is last";
    EXPECT_EQ(GetSourceLocAtAddr(0x132).line, 7u) << "the inlined body's own row";
    EXPECT_EQ(GetSourceLocsAtAddr(0x132).size(), 2);
    EXPECT_EQ(GetSourceFileOfAddr(0x132), m_main);

    // 0xca lies inside line 21's code (rows at 0xc8 and 0xd4), no row itself.
    ASSERT_TRUE(Db().LinesByAddr.contains(0xc8) && !Db().LinesByAddr.contains(0xca));
    // This query wants a row at exactly the address, while the next one falls back to the nearest
    // row below, at 0xc8.
    EXPECT_EQ(GetLineInfoAtAddr(0xca), CSrcLoc{});
    EXPECT_EQ(GetSourceLocAtAddr(0xca).line, 21u);
    EXPECT_EQ(GetSourceLocOfAddr(0xca), GetSourceLocAtAddr(0xca));
    EXPECT_TRUE(IsSourceLineAddr(0xca));
    EXPECT_FALSE(IsLineStartAddr(0xca));
    EXPECT_TRUE(RangeHasSourceLines({0xca, 2}));
    EXPECT_EQ(GetSourceLocsAtAddr(U64_ALL_ONES).size(), 0);
}

TEST_F(AddressLineQueriesFirmware, LineEndsAndFunctionsOfLines)
{
    U64 end = 0x1234;
    ASSERT_EQ(GetSourceLineEndAddr(0xc8, &end), 0);
    EXPECT_EQ(end, 0xd4u) << "line 21 runs until line 22 starts";
    // Reset to a marker value, so that the last check can show that a failed call leaves the
    // output untouched.
    end = 0x1234;
    EXPECT_EQ(GetSourceLineEndAddr(0xc8, nullptr), -1);
    EXPECT_EQ(GetSourceLineEndAddr(U64_ALL_ONES, &end), -1);
    EXPECT_EQ(end, 0x1234u);

    const ELF_SYM_HANDLE main = FunctionNamed(QStringLiteral("main"));
    EXPECT_EQ(GetFunctionAtSourceLoc(Line(21)), main);
    // Line 29 has no code: the nearest line above with code decides.
    ASSERT_TRUE(GetSourceLineAddrs(Line(29)).isEmpty());
    // Both sides must agree: asking about the empty line is the same as first stepping back to a
    // line with code.
    EXPECT_EQ(GetFunctionAtSourceLoc(Line(29)), GetFunctionAtSourceLoc(GetPrevSourceLine(Line(29))));

    const auto span = GetFunctionSourceSpan(main);
    EXPECT_EQ(span.first.fileId, m_main);
    EXPECT_EQ(span.first.line, 10u) << "the declaration line of main";
    EXPECT_EQ(span.second.fileId, m_main);
    EXPECT_GT(span.second.line, span.first.line);
    // Handle 0 is no function, and its span starts at an empty location.
    EXPECT_EQ(GetFunctionSourceSpan(0).first, CSrcLoc{});
}

// Contrasts two queries for a line whose code is in separate places: one stops after the first
// stretch, the other gathers every stretch. Decoding instructions needs the plug-in, hence the
// skip.
TEST_F(AddressLineQueriesFirmware, InstructionAddressesOfALine)
{
    if (!m_plugin)
        GTEST_SKIP() << "Arm core plug-in not built";
    // The instruction cache knows the program's code once it is analysed.
    Core::AnalyzeProgramSections();
    // Line 24 has code from 0xe2, interleaved with line 22, and again at
    // 0x104 after line 25.
    const QList<U64> first = GetSourceLineInstAddrs(Line(24));
    const QList<U64> all = GetSourceLineAllInstAddrs(Line(24));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), GetSourceLineAddr(Line(24)));
    // The first stretch starts at 0xe2 and must end before 0x100, so the later code at 0x104 may
    // appear only in the full list.
    EXPECT_LT(first.last(), 0x100u);
    EXPECT_TRUE(all.contains(0x104u));
    // The full list begins with exactly the addresses of the first stretch, in the same order.
    EXPECT_EQ(all.mid(0, first.size()), first);
    for (const U64 a : all)
        EXPECT_TRUE(Core::IsInstructionAt(a)) << std::hex << a;
}

// cm3_rows.elf: line rows at chosen addresses (firmware/arm/line_rows.S).
// The row at 0x80 lies below the lowest function and is dropped, so the
// table's addresses are those of runs.c (0x100-0x120), near.c (0x200-0x210)
// and far.c / next.c (0x300-0x310).
class AddressLineQueriesRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_rows.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_rows.elf not built";
        ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);
        QMutexLocker lock(&SymbolLayerMutex);
        for (const char* name : {"runs.c", "near.c", "far.c", "next.c"}) {
            // A file that is not found stops SetUp with a fatal failure, so the test bodies can
            // rely on all four ids.
            m_files.insert(QLatin1String(name), FindSourceFileByName(QLatin1String(name)));
            ASSERT_NE(m_files.value(QLatin1String(name)), UnknownSourceFileId) << name;
        }
    }
    void TearDown() override { CloseProgramSymbols(); }
    // A misspelt file name raises no error here: value() returns 0 for it, which makes an invalid
    // location.
    CSrcLoc Loc(const char* file, U32 line, U32 column = 0, U32 fourth = 0) const
    {
        return CSrcLoc{m_files.value(QLatin1String(file)), line, column, fourth};
    }

    QMap<QString, SourceFileId> m_files;
};

// Both searches are strict, so a row at the address itself is not returned: from 0x208 they give
// 0x200 and 0x210. They also cross from file to file, as from 0x210 to 0x300, and give all ones
// when no row is left on that side.
TEST_F(AddressLineQueriesRows, NearestLineStarts)
{
    EXPECT_EQ(GetLineInfoAtAddr(0x80), CSrcLoc{}) << "below the lowest function";
    const struct {
        U64 address;
        U64 before;
        U64 after;
    } cases[] = {
        {0x0f0, U64_ALL_ONES, 0x100}, {0x100, U64_ALL_ONES, 0x104}, {0x1f0, 0x120, 0x200}, {0x204, 0x200, 0x208},
        {0x208, 0x200, 0x210},   {0x210, 0x208, 0x300},   {0x310, 0x30c, U64_ALL_ONES}, {0x400, 0x310, U64_ALL_ONES},
    };
    // Any row address counts, even one that only continues a line: 0x104 follows 0x100 here,
    // although IsLineStartAddr denies it in a later test.
    for (const auto& c : cases) {
        EXPECT_EQ(FindLineStartBefore(c.address), c.before) << std::hex << c.address;
        EXPECT_EQ(FindLineStartAfter(c.address), c.after) << std::hex << c.address;
    }
}

TEST_F(AddressLineQueriesRows, NextAndPreviousLinesWithCode)
{
    EXPECT_EQ(GetNextSourceLine(Loc("far.c", 10)), CSrcLoc{}) << "1011 is beyond 1000 lines";
    // From 10 to 1010 is exactly 1000 lines, the farthest the search reaches; 1011 in the check
    // above is one too many. The result has column and fourth field 0, whatever was passed in.
    EXPECT_EQ(GetNextSourceLine(Loc("next.c", 10, 5, 5)), Loc("next.c", 1010));
    EXPECT_EQ(GetPrevSourceLine(Loc("next.c", 1011)), Loc("next.c", 1010));
    EXPECT_EQ(GetPrevSourceLine(Loc("next.c", 10)), CSrcLoc{});
    EXPECT_EQ(GetPrevSourceLine(Loc("next.c", 1)), CSrcLoc{}) << "only line 0 is looked at";
    EXPECT_EQ(GetNextSourceLine(Loc("next.c", 1011)), CSrcLoc{});
}

TEST_F(AddressLineQueriesRows, LineStartsAndSharedCode)
{
    // Line 10 runs from 0x100, is continued at 0x104, and starts again at
    // 0x110 after line 11.
    EXPECT_TRUE(IsLineStartAddr(0x100));
    EXPECT_FALSE(IsLineStartAddr(0x104));
    EXPECT_TRUE(IsLineStartAddr(0x108)) << "a line with one address";
    EXPECT_TRUE(IsLineStartAddr(0x110));
    EXPECT_FALSE(IsLineStartAddr(0x102)) << "no row";
    EXPECT_TRUE(IsLineCodeDistinct(Loc("runs.c", 10)));

    // Line 12 has code at an address line 13 also uses.
    EXPECT_FALSE(IsLineCodeDistinct(Loc("runs.c", 12)));
    // False does not always mean shared code: a line without code and an invalid location give the
    // same answer.
    EXPECT_FALSE(IsLineCodeDistinct(Loc("runs.c", 14))) << "no code";
    EXPECT_FALSE(IsLineCodeDistinct({0, 12, 0, 0})) << "invalid location";
}

TEST_F(AddressLineQueriesRows, SourceFileOfAnAddressStaysInsideTheFilesLines)
{
    const SourceFileId near = m_files.value(QStringLiteral("near.c"));
    EXPECT_EQ(GetSourceFileOfAddr(0x200), near);
    EXPECT_EQ(GetSourceFileOfAddr(0x208), near);
    // The nearest row below is 0x210 in near.c. far.c starts only at 0x300, and being closer from
    // above does not count.
    EXPECT_EQ(GetSourceFileOfAddr(0x2f0), near) << "the nearest line start below decides";
    EXPECT_EQ(GetSourceFileOfAddr(0x80), UnknownSourceFileId) << "below every line address";
    // The next check depends on this: with a plug-in left over from another test, the line could
    // yield instructions.
    ASSERT_FALSE(IsCorePluginLoaded());
    EXPECT_TRUE(CollectLineInstAddrs(Loc("near.c", 10), 0x200).isEmpty()) << "no plug-in loaded";
}

// With no program open the current program is an empty one.
TEST(AddressLineQueriesEmpty, EmptyTableAnswersNone)
{
    // Closes whatever an earlier test may have left open, and must also work when nothing is.
    CloseProgramSymbols();
    EXPECT_EQ(FindLineStartBefore(0x100), U64_ALL_ONES);
    EXPECT_EQ(FindLineStartAfter(0x100), U64_ALL_ONES);
    EXPECT_EQ(GetLineInfoAtAddr(0x100), CSrcLoc{});
    EXPECT_EQ(GetSourceLocAtAddr(0x100), CSrcLoc{});
    EXPECT_FALSE(IsSourceLineAddr(0x100));
    EXPECT_FALSE(IsLineStartAddr(0x100));
    EXPECT_FALSE(RangeHasSourceLines({0x100, 0x10}));
    // A marker value again: the failing call must not write to it.
    U64 end = 7;
    EXPECT_EQ(GetSourceLineEndAddr(0x100, &end), -1);
    EXPECT_EQ(end, 7u);
    // Each kind of query has its own empty answer: all ones for an address, 0 for a function, an
    // empty list for instructions. Callers must test for the one that fits.
    EXPECT_EQ(GetSourceLineAddr({kFile, 10, 0, 0}), U64_ALL_ONES);
    EXPECT_EQ(GetFunctionAtSourceLoc({kFile, 10, 0, 0}), 0u);
    EXPECT_TRUE(GetSourceLineInstAddrs({kFile, 10, 0, 0}).isEmpty());
    EXPECT_TRUE(GetSourceLineAllInstAddrs({kFile, 10, 0, 0}).isEmpty());
}
