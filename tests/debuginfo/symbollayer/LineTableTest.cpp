#include "debuginfo/symbollayer/LineTable.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/FileServices.h"
#include "target/CoreModule.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

namespace {

struct DecodedRow {
    QString file;
    U32 line = 0;
    U64 address = 0;
    bool statement = false;
};

// The rows objdump decodes, one per address: the last statement row there,
// else the last row (as gdb takes it).
QList<DecodedRow> ObjdumpRows(const QString& elf)
{
    const QString text = qtest_support::runTool(QStringLiteral("objdump"), {QStringLiteral("--dwarf=decodedline"), elf});
    static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\d+|-)\\s+(?:0x([0-9a-f]+)|(0))\\b"));
    QList<DecodedRow> rows;
    QSet<U64> seen;
    for (const QString& lineText : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(lineText);
        if (!m.hasMatch() || m.captured(2) == QLatin1String("-"))
            continue;
        // Address 0 is printed without its prefix.
        const U64 address = m.captured(3).toULongLong(nullptr, 16);
        const bool statement = lineText.trimmed().endsWith(QLatin1Char('x'));
        if (seen.contains(address)) {
            for (DecodedRow& r : rows) {
                if (r.address == address && (statement || !r.statement))
                    r = {m.captured(1), m.captured(2).toUInt(), address, statement};
            }
            continue;
        }
        seen.insert(address);
        rows.append({m.captured(1), m.captured(2).toUInt(), address, statement});
    }
    return rows;
}

class LineTableTest : public ::testing::Test {
protected:
    bool Open(const QString& elf) { return program.Open(elf); }

    QMutexLocker<QRecursiveMutex> lock{&SymbolLayerMutex};
    TestProgram program;
};

} // namespace

TEST_F(LineTableTest, EveryDecodedRowHasItsFileAndLine)
{
    QUELT_REQUIRE_TOOL(objdump, "objdump");
    for (const char* name : {"cm3_O0.elf", "rv32_O0.elf"}) {
        const QString elf = qtest_support::firmwarePath(QLatin1String(name));
        if (elf.isEmpty())
            GTEST_SKIP() << name << " not built";
        SCOPED_TRACE(name);
        const QList<DecodedRow> rows = ObjdumpRows(elf);
        ASSERT_GT(rows.size(), 50);
        ASSERT_TRUE(Open(elf));
        RegisterLineRecordFiles();
        Db().ElfFunctionAddrMin = 0;
        BuildLineTable();

        EXPECT_EQ(Db().DroppedLineCount, 0u);
        QSet<U64> decoded;
        for (const DecodedRow& r : rows)
            decoded.insert(r.address);
        for (const U64 a : std::as_const(Db().LineAddrList))
            EXPECT_TRUE(decoded.contains(a)) << std::hex << a << " is no decoded row";
        EXPECT_EQ(Db().LineAddrList.size(), rows.size());
        EXPECT_TRUE(std::adjacent_find(Db().LineAddrList.cbegin(), Db().LineAddrList.cend(),
                                       [](U64 a, U64 b) { return a >= b; }) == Db().LineAddrList.cend());
        for (const DecodedRow& r : rows) {
            const QList<CSrcLoc> locs = Db().LinesByAddr.values(r.address);
            ASSERT_EQ(locs.size(), 1) << std::hex << r.address;
            const CSrcLoc& loc = locs.first();
            EXPECT_EQ(loc.line, r.line) << std::hex << r.address;
            EXPECT_EQ(Db().SourceFileNames.value(loc.fileId), FileNameOfPath(r.file)) << std::hex << r.address;
            // The other direction holds the same row.
            bool found = false;
            for (const LineAddrEntry& e : Db().LinesByFileLine.values(LineKey{loc.fileId, loc.line}))
                found = found || e.address == r.address;
            EXPECT_TRUE(found) << std::hex << r.address;
            EXPECT_LE(Db().FileFirstLineAddr.value(loc.fileId), r.address);
            EXPECT_GE(Db().FileLastLineAddr.value(loc.fileId), r.address);
        }
        TearDown();
    }
}

TEST_F(LineTableTest, RecordsBelowTheLowestFunctionAreDropped)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    ASSERT_TRUE(Open(elf));
    // Without kept function symbols the minimum stays all ones.
    Db().ElfFunctionAddrMin = ~U64(0);
    BuildLineTable();
    EXPECT_EQ(Db().DroppedLineCount, ELF_GetNumSrcLines());
    EXPECT_TRUE(Db().LineAddrList.isEmpty());
    EXPECT_TRUE(Db().LinesByAddr.isEmpty());

    ClearLineTables();
    Db().ElfFunctionAddrMin = 0;
    BuildLineTable();
    ASSERT_GT(Db().LineAddrList.size(), 10);
    const U64 bound = Db().LineAddrList.at(10);
    U32 below = 0;
    for (U64 n = 0; n < ELF_GetNumSrcLines(); ++n) {
        ElfSrcLine record;
        ASSERT_EQ(ELF_GetSrcLine(Db().ProgramFile, n, &record), 0);
        below += record.address < bound ? 1 : 0;
    }
    ClearLineTables();
    Db().ElfFunctionAddrMin = bound;
    BuildLineTable();
    EXPECT_EQ(Db().DroppedLineCount, below);
    EXPECT_EQ(Db().LineAddrList.first(), bound);
    EXPECT_EQ(FirstLineRowAt(bound - 2), CSrcLoc{});
    EXPECT_TRUE(FirstLineRowAt(bound).IsValid());
}

namespace {
CSrcLoc TestCallSite(ELF_SYM_HANDLE h)
{
    // A different call site per expansion, told apart by the handle.
    return CSrcLoc{0x1234, 70 + U32(h & 7), 3, 9};
}
CSrcLoc NoCallSite(ELF_SYM_HANDLE)
{
    return CSrcLoc{0x1234, 0, 3, 9};
}
} // namespace

TEST_F(LineTableTest, InlineExpansionsAddCallSiteRowsAtTheirLineRows)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    ASSERT_TRUE(Open(elf));
    Db().ElfFunctionAddrMin = 0;
    RegisterLineRecordFiles();
    BuildLineTable();
    const QVector<U64> addresses = Db().LineAddrList;
    const qsizetype rowCount = Db().LinesByAddr.size();
    ASSERT_GT(addresses.size(), 20);

    // Two real entries as an outer and a nested expansion, with ranges of
    // our choosing: the outer covers rows 5-8, the inner rows 6-7 (the
    // alignment is 1 without a core plug-in).
    const ELF_SYM_HANDLE outer = ELF_GetInlineFuncHandle(Db().ProgramFile, 0);
    ELF_SYM_HANDLE inner = 0;
    for (U64 n = 0; n < ELF_GetNumFuncs(Db().ProgramFile) && (inner == 0 || (inner & 7) == (outer & 7)); ++n)
        inner = ELF_GetFuncHandle(Db().ProgramFile, n);
    ASSERT_TRUE(outer && inner && (inner & 7) != (outer & 7));
    Db().SymbolAddrRangeCache.insert(outer, CAddrRange{addresses.at(5), addresses.at(9) - addresses.at(5)});
    Db().SymbolAddrRangeCache.insert(inner, CAddrRange{addresses.at(6), addresses.at(8) - addresses.at(6)});
    Db().InlineExpansionList = {outer, inner};
    BuildInlineExpansions(TestCallSite);
    EXPECT_TRUE(Db().InlineExpansionList.isEmpty());
    EXPECT_EQ(Db().LineAddrList, addresses);
    EXPECT_EQ(Db().InlineExpansionsByOrigin.values(ELF_GetRelatedSym(ELF_AbstractOriginEntry, outer)), SymbolHandleList{outer});

    const CSrcLoc outerSite = TestCallSite(outer);
    const CSrcLoc innerSite = TestCallSite(inner);
    QList<U64> outerRows;
    for (const LineAddrEntry& e : Db().LinesByFileLine.values(LineKey{0x1234, outerSite.line})) {
        EXPECT_EQ(e.column, 3u);
        EXPECT_EQ(e.fourth, 9u);
        outerRows.append(e.address);
    }
    std::sort(outerRows.begin(), outerRows.end());
    EXPECT_EQ(outerRows, addresses.mid(5, 4).toList());
    for (int i = 4; i <= 9; ++i) {
        const QList<CSrcLoc> rows = Db().LinesByAddr.values(addresses.at(i));
        QList<U32> lines;
        for (const CSrcLoc& r : rows)
            lines.append(r.fileId == 0x1234 ? r.line : 0);
        // Innermost call site first, the line record's own row last.
        const QList<U32> expected = i == 6 || i == 7 ? QList<U32>{innerSite.line, outerSite.line, 0}
                                  : i == 5 || i == 8 ? QList<U32>{outerSite.line, 0}
                                                     : QList<U32>{0};
        EXPECT_EQ(lines, expected) << i;
    }
    EXPECT_EQ(Db().LinesByAddr.size(), rowCount + 6);

    // Without a call line an expansion is indexed but adds no rows; without
    // a range it is left out.
    ClearInlineExpansionTables();
    Db().SymbolAddrRangeCache.insert(inner, CAddrRange{addresses.at(6), 0});
    Db().InlineExpansionList = {outer, inner};
    BuildInlineExpansions(NoCallSite);
    EXPECT_EQ(Db().LinesByAddr.size(), rowCount + 6);
    EXPECT_EQ(Db().InlineExpansionsByOrigin.size(), 1);
}
