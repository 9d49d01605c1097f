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
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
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

// Each test opens its program through the symbol layer's own open, which
// builds the line table with the program's real lowest function.
class LineTableTest : public ::testing::Test {
protected:
    void TearDown() override { CloseProgramSymbols(); }
    bool Open(const QString& elf, const ElfReaderSettings& settings = {})
    {
        return OpenProgramSymbols(elf, settings) == 0;
    }

    QMutexLocker<std::recursive_mutex> lock{&SymbolLayerMutex};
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
        QList<DecodedRow> rows = ObjdumpRows(elf);
        ASSERT_GT(rows.size(), 50);
        ASSERT_TRUE(Open(elf));

        // Rows below the lowest function (start-up code without a function
        // symbol) are dropped; every other row is kept.
        const qsizetype below = rows.removeIf([](const DecodedRow& r) { return r.address < Db().ElfFunctionAddrMin; });
        EXPECT_EQ(Db().DroppedLineCount, U32(below));
        QSet<U64> decoded;
        for (const DecodedRow& r : rows)
            decoded.insert(r.address);
        for (const U64 a : std::as_const(Db().LineAddrList))
            EXPECT_TRUE(decoded.contains(a)) << std::hex << a << " is no decoded row";
        EXPECT_EQ(Db().LineAddrList.size(), rows.size());
        EXPECT_TRUE(std::adjacent_find(Db().LineAddrList.cbegin(), Db().LineAddrList.cend(),
                                       [](U64 a, U64 b) { return a >= b; }) == Db().LineAddrList.cend());
        for (const DecodedRow& r : rows) {
            // Inside an inline expansion the call sites come first; the line
            // record's own row is last.
            const QList<CSrcLoc> locs = Db().LinesByAddr.values(r.address);
            ASSERT_FALSE(locs.isEmpty()) << std::hex << r.address;
            const CSrcLoc& loc = locs.last();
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
        CloseProgramSymbols();
    }
}

TEST_F(LineTableTest, RecordsBelowTheLowestFunctionAreDropped)
{
    // Without function symbols the lowest function address stays all ones
    // and every record is dropped.
    QUELT_REQUIRE_FIRMWARE(bare, "cm3_rows_nofunc.elf");
    ASSERT_TRUE(Open(bare, ThumbCore));
    EXPECT_EQ(Db().ElfFunctionAddrMin, ~U64(0));
    ASSERT_GT(ELF_GetNumSrcLines(), 0u);
    EXPECT_EQ(Db().DroppedLineCount, ELF_GetNumSrcLines());
    EXPECT_TRUE(Db().LineAddrList.isEmpty());
    EXPECT_TRUE(Db().LinesByAddr.isEmpty());
    CloseProgramSymbols();

    // With them, the row at 0x80 below the lowest function (0x100) goes.
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_rows.elf");
    ASSERT_TRUE(Open(elf, ThumbCore));
    const U64 bound = Db().ElfFunctionAddrMin;
    EXPECT_EQ(bound, 0x100u);
    U32 below = 0;
    for (U64 n = 0; n < ELF_GetNumSrcLines(); ++n) {
        ElfSrcLine record;
        ASSERT_EQ(ELF_GetSrcLine(Db().ProgramFile, n, &record), 0);
        below += record.address < bound ? 1 : 0;
    }
    EXPECT_EQ(below, 1u);
    EXPECT_EQ(Db().DroppedLineCount, below);
    ASSERT_FALSE(Db().LineAddrList.isEmpty());
    EXPECT_EQ(Db().LineAddrList.first(), bound);
    EXPECT_EQ(FirstLineRowAt(0x80), CSrcLoc{});
    EXPECT_TRUE(FirstLineRowAt(bound).IsValid());
}

TEST_F(LineTableTest, InlineExpansionsAddCallSiteRowsAtTheirLineRows)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    ASSERT_TRUE(Open(elf, ThumbCore));
    EXPECT_TRUE(Db().InlineExpansionList.isEmpty()) << "taken by the build";

    // mix() is inlined into main at main.c:27:22.
    ASSERT_EQ(ELF_GetNumInlineFuncs(Db().ProgramFile), 1u);
    const ELF_SYM_HANDLE expansion = ELF_GetInlineFuncHandle(Db().ProgramFile, 0);
    const ELF_SYM_HANDLE origin = ELF_GetRelatedSym(ELF_AbstractOriginEntry, expansion);
    EXPECT_EQ(Db().InlineExpansionsByOrigin.values(origin), SymbolHandleList{expansion});
    const CSrcLoc site = GetDeclOrCallLoc(expansion, CALL_SITE_LOC);
    ASSERT_EQ(site.line, 27u);
    const CAddrRange range = GetSymAddrRange(expansion);
    ASSERT_GT(range.size, 0u);

    // Every line row inside the expansion has the call site first and its
    // line record's own row last; the other direction lists the address
    // under the call line with the call's column.
    QSet<U64> siteAddresses;
    for (const LineAddrEntry& e : Db().LinesByFileLine.values(LineKey{site.fileId, site.line})) {
        if (e.column == site.column)
            siteAddresses.insert(e.address);
    }
    int inside = 0;
    for (const U64 a : std::as_const(Db().LineAddrList)) {
        const QList<CSrcLoc> rows = Db().LinesByAddr.values(a);
        if (a < range.start || a >= range.End()) {
            continue;
        }
        ++inside;
        ASSERT_GE(rows.size(), 2) << std::hex << a;
        EXPECT_EQ(rows.first().line, site.line) << std::hex << a;
        EXPECT_EQ(rows.first().column, site.column) << std::hex << a;
        EXPECT_NE(rows.last().line, site.line) << std::hex << a;
        EXPECT_TRUE(siteAddresses.contains(a)) << std::hex << a;
    }
    EXPECT_GT(inside, 0);
}
