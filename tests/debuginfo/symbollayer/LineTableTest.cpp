#include "debuginfo/symbollayer/LineTable.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/FileServices.h"
#include "target/CoreModule.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/DatabaseDump.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/debuginfo/TestElfBuilder.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <thread>
#include <vector>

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
    // The tables as a query reaching every row finds them.
    bool Open(const QString& elf, const ElfReaderSettings& settings = {})
    {
        if (OpenProgramSymbols(elf, settings) != 0)
            return false;
        EnsureAllLines();
        return true;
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

// The rows are read unit by unit as queries need them. Whatever order the
// queries come in (here: downwards through the addresses, and file by
// file), the tables end up as one read of every row makes them.
TEST_F(LineTableTest, UnitsReadInAnyOrderGiveTheTablesOfOneRead)
{
    QUELT_REQUIRE_TOOL(objdump, "objdump");
    QStringList missing;
    for (const char* name : {"cm3_O0.elf", "cm3_O2.elf", "cm3_cpp_O2.elf", "cm3_operands_gc.elf", "cm3_semihost.elf",
                             "rv32_inline_O2.elf"}) {
        const QString elf = qtest_support::firmwarePath(QLatin1String(name));
        if (elf.isEmpty()) {
            missing.append(QLatin1String(name));
            continue;
        }
        SCOPED_TRACE(name);
        const ElfReaderSettings settings = QLatin1String(name).startsWith(QLatin1String("rv32")) ? ElfReaderSettings{}
                                                                                                 : ThumbCore;
        ASSERT_TRUE(Open(elf, settings));
        const QByteArray atOnce = DumpProgramDatabase();
        CloseProgramSymbols();

        QList<DecodedRow> rows = ObjdumpRows(elf);
        ASSERT_GT(rows.size(), 10);
        std::sort(rows.begin(), rows.end(), [](const DecodedRow& a, const DecodedRow& b) { return a.address > b.address; });
        ASSERT_EQ(OpenProgramSymbols(elf, settings), 0);
        ASSERT_GT(Db().LineUnits.groupsLeft, 1u) << "nothing is read by the open";
        for (const DecodedRow& r : rows)
            (void)GetSourceLocsAtAddr(r.address);
        EXPECT_EQ(DumpProgramDatabase(), atOnce);
        CloseProgramSymbols();

        ASSERT_EQ(OpenProgramSymbols(elf, settings), 0);
        QList<SourceFileId> files = Db().SourcePaths.keys();
        std::sort(files.begin(), files.end(), std::greater<>());
        for (const SourceFileId f : files)
            (void)GetSourceLineAddrs(CSrcLoc{f, 1, 0, 0});
        EXPECT_EQ(DumpProgramDatabase(), atOnce);
        CloseProgramSymbols();
    }
    QUELT_SKIP_UNBUILT_FIRMWARE(missing);
}

// A build that drops unused functions keeps their line rows, in a
// sequence that starts at address 0, where this program's vector table
// lies inside its code section. The whole sequence is left out, as gdb
// leaves it: no address of the table has a line (addr2line: ??), and the
// discarded functions' lines have no address (gdb's "info line": out of
// range, or no code), while the kept functions' lines keep theirs.
TEST_F(LineTableTest, RowsOfDiscardedFunctionsOverCodeAtZeroAreLeftOutLikeGdb)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_edges_gc.elf");
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    QUELT_REQUIRE_TOOL(gdb, "gdb-multiarch");
    ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);
    // Address to line over the vector table and the first kept code.
    QStringList addresses;
    for (U64 a = 0; a < 0x180; a += 2)
        addresses.append(QStringLiteral("0x%1").arg(a, 0, 16));
    const QStringList answers =
        qtest_support::runTool(addr2line, QStringList{"-e", elf} + addresses).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(answers.size(), addresses.size());
    int withLine = 0;
    for (int i = 0; i < answers.size(); ++i) {
        const U64 a = addresses[i].toULongLong(nullptr, 16);
        const QList<CSrcLoc> ours = GetSourceLocsAtAddr(a);
        if (answers[i].startsWith(QLatin1String("??"))) {
            EXPECT_TRUE(ours.isEmpty()) << addresses[i].toStdString() << " has line " << (ours.isEmpty() ? 0 : ours.first().line);
            continue;
        }
        ++withLine;
        ASSERT_FALSE(ours.isEmpty()) << addresses[i].toStdString();
    }
    EXPECT_GT(withLine, 0) << "main's code is among the addresses";

    // Line to address: every line of the C unit against gdb's "info line".
    SourceFileId unit = ~SourceFileId(0);
    for (auto it = Db().SourcePaths.cbegin(); it != Db().SourcePaths.cend(); ++it) {
        if (it.value().endsWith(QLatin1String("edges_c.c")))
            unit = it.key();
    }
    ASSERT_NE(unit, ~SourceFileId(0));
    QStringList commands;
    const U32 lastLine = 145;
    for (U32 line = 60; line <= lastLine; ++line)
        commands << QStringLiteral("info line edges_c.c:%1").arg(line);
    QStringList replies;
    for (const QString& line :
         qtest_support::runTool(gdb, QStringList{QStringLiteral("-batch")} + [&] {
             QStringList args;
             for (const QString& c : commands)
                 args << QStringLiteral("-ex") << c;
             return args;
         }() << elf).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Line ")))
            replies << line;
    }
    ASSERT_EQ(replies.size(), commands.size());
    static const QRegularExpression startsAt(QStringLiteral(R"(^Line (\d+) of .* starts at address (0x[0-9a-f]+))"));
    int kept = 0;
    int dropped = 0;
    for (U32 line = 60; line <= lastLine; ++line) {
        const QString& reply = replies[int(line - 60)];
        const U64 ours = GetSourceLineAddr(CSrcLoc{unit, line, 0, 0});
        const auto m = startsAt.match(reply);
        if (m.hasMatch() && m.captured(1).toUInt() == line) {
            ++kept;
            EXPECT_EQ(ours, m.captured(2).toULongLong(nullptr, 16)) << line << ": " << reply.toStdString();
        } else if (reply.contains(QLatin1String("out of range")) || reply.contains(QLatin1String("no code"))) {
            ++dropped;
            EXPECT_EQ(ours, ~U64(0)) << line << ": " << reply.toStdString();
        }
    }
    EXPECT_GT(kept, 5);
    EXPECT_GT(dropped, 5);
}

// A line lookup reads the units whose code holds the address, not every
// unit: the answer is addr2line's all the same.
TEST_F(LineTableTest, ALookupReadsOnlyTheUnitsItNeeds)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);
    const U32 groups = Db().LineUnits.groupsLeft;
    ASSERT_EQ(groups, Db().LineUnits.groupUnits.size()) << "nothing is read by the open";
    ASSERT_GE(groups, 5u);
    EXPECT_TRUE(Db().LinesByAddr.isEmpty());

    const QStringList symbol =
        qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n')).filter(QStringLiteral(" T main"));
    ASSERT_EQ(symbol.size(), 1);
    const U64 main = symbol.first().section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16) & ~U64(1);
    const QString where =
        qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x%1").arg(main, 0, 16)}).trimmed();
    const QString place = where.section(QLatin1Char(' '), 0, 0);
    const CSrcLoc loc = GetSourceLocAtAddr(main);
    EXPECT_EQ(QStringLiteral("%1:%2").arg(Db().SourceFileNames.value(loc.fileId)).arg(loc.line),
              FileNameOfPath(place.section(QLatin1Char(':'), 0, 0)) + QLatin1Char(':') + place.section(QLatin1Char(':'), 1, 1));
    // main's own unit, and the units whose code is not known (read before
    // any probe).
    const U32 unplaced = Db().LineUnits.unplacedGroup < groups ? 1 : 0;
    EXPECT_EQ(Db().LineUnits.groupsLeft, groups - 1 - unplaced) << "the lookup read more units than it needs";
    CloseProgramSymbols();
}

// Threads asking at once, each in its own order, get the answers of one
// read of every row.
TEST_F(LineTableTest, ThreadsAskingAtOnceGetTheAnswersOfOneRead)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_semihost.elf");
    QUELT_REQUIRE_TOOL(objdump, "objdump");
    std::vector<U64> addresses;
    for (const DecodedRow& r : ObjdumpRows(elf))
        addresses.push_back(r.address);
    ASSERT_GT(addresses.size(), 100u);
    ASSERT_TRUE(Open(elf, ThumbCore));
    std::vector<QList<CSrcLoc>> expected;
    for (const U64 a : addresses)
        expected.push_back(GetSourceLocsAtAddr(a));
    CloseProgramSymbols();
    ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);

    lock.unlock();
    constexpr int Threads = 4;
    std::vector<int> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another place and walks its own way.
            const size_t n = addresses.size();
            for (size_t k = 0; k < n; ++k) {
                const size_t i = t % 2 == 0 ? (k + t * n / Threads) % n : (n - 1 - k + t * n / Threads) % n;
                if (GetSourceLocsAtAddr(addresses[i]) != expected[i])
                    ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    lock.relock();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    CloseProgramSymbols();
}

namespace {
void strayPut(QByteArray& b, U64 v, int width)
{
    for (int i = 0; i < width; ++i)
        b.append(static_cast<char>(v >> (8 * i)));
}

void strayText(QByteArray& b, const char* s)
{
    b.append(s);
    b.append('\0');
}

// A line program of one file with a sequence of two statement rows at each
// start: start (line 1) and start + 2 (line 2).
QByteArray strayLineProgram(const char* file, std::initializer_list<U32> starts)
{
    QByteArray h("\x02\x01\x01\xfb\x0e\x0d", 6);
    h.append("\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 12);
    h.append('\0');
    strayText(h, file);
    h.append("\0\0\0", 3);
    h.append('\0');
    QByteArray code;
    for (const U32 start : starts) {
        code.append("\x00\x05\x02", 3);
        strayPut(code, start, 4);
        code.append("\x01\x21\x00\x01\x01", 5);
    }
    QByteArray unit;
    strayPut(unit, 4, 2);
    strayPut(unit, static_cast<U64>(h.size()), 4);
    unit += h + code;
    QByteArray out;
    strayPut(out, static_cast<U64>(unit.size()), 4);
    return out + unit;
}

// Two units: a.c's code at 0x100, b.c's at 0x200, but b.c's line program
// also has rows at 0x100 (left over from code the linker dropped), so the
// two units' rows meet at one address though their code does not.
QString strayRowsProgram()
{
    enum { FormAddr = 0x01, FormData1 = 0x0b, FormString = 0x08, FormSecOffset = 0x17 };
    QByteArray abbrev;
    abbrev.append('\x01');
    abbrev.append(static_cast<char>(DW_TAG_compile_unit));
    abbrev.append('\0');
    for (const auto& [attribute, form] : {std::pair{int(DW_AT_name), int(FormString)},
                                          std::pair{int(DW_AT_stmt_list), int(FormSecOffset)},
                                          std::pair{int(DW_AT_low_pc), int(FormAddr)},
                                          std::pair{int(DW_AT_high_pc), int(FormData1)}}) {
        abbrev.append(static_cast<char>(attribute));
        abbrev.append(static_cast<char>(form));
    }
    abbrev.append("\0\0\0", 3);
    const QByteArray lineA = strayLineProgram("/src/a.c", {0x100});
    const QByteArray lineB = strayLineProgram("/src/b.c", {0x200, 0x100});
    QByteArray info;
    const struct {
        const char* name;
        U32 lineOffset;
        U32 low;
    } units[] = {{"/src/a.c", 0, 0x100}, {"/src/b.c", static_cast<U32>(lineA.size()), 0x200}};
    for (const auto& u : units) {
        QByteArray body("\x01", 1);
        strayText(body, u.name);
        strayPut(body, u.lineOffset, 4);
        strayPut(body, u.low, 4);
        strayPut(body, 4, 1);
        QByteArray unit;
        strayPut(unit, 4, 2);
        strayPut(unit, 0, 4);
        strayPut(unit, 4, 1);
        unit += body;
        strayPut(info, static_cast<U64>(unit.size()), 4);
        info += unit;
    }
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(0x110, '\0')});
    b.sections.append({".debug_info", 1, 0, 0, info});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_line", 1, 0, 0, lineA + lineB});
    constexpr U8 Function = 2;
    constexpr U8 Global = 1;
    b.symbols.append({"a", 0x101, 4, Function, Global, TestElfBuilder::sectionIndex(0)});
    b.symbols.append({"b", 0x201, 4, Function, Global, TestElfBuilder::sectionIndex(0)});
    b.segments.append({1, 5, 0x100, 0x100, 0, 0x110});
    return TestElfBuilder::write(b.build(), QStringLiteral("stray-rows.elf"));
}
} // namespace

// Rows of a unit outside its own code meet the rows of the unit whose code
// it is: read in either order, the address ends up as one read of both
// makes it (the first row in reader order kept, both lines listed there).
TEST_F(LineTableTest, StrayRowsMeetTheRowsOfTheCodeTheyLieIn)
{
    const QString elf = strayRowsProgram();
    ASSERT_TRUE(Open(elf, ThumbCore));
    ASSERT_EQ(Db().LineUnits.groupUnits.size(), 2u) << "each unit placed by its own code";
    const QByteArray atOnce = DumpProgramDatabase();
    ASSERT_EQ(Db().LinesByFileLine.count(LineKey{FileIdOfPath("/src/a.c"), 1}), 1);
    ASSERT_EQ(Db().LinesByFileLine.count(LineKey{FileIdOfPath("/src/b.c"), 1}), 2) << "at 0x100 and at 0x200";
    CloseProgramSymbols();

    for (const U64 first : {U64(0x200), U64(0x100)}) {
        SCOPED_TRACE(first);
        ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);
        (void)GetSourceLocsAtAddr(first);
        EXPECT_EQ(Db().LineUnits.groupsLeft, 1u);
        (void)GetSourceLocsAtAddr(first == 0x200 ? 0x100 : 0x200);
        EXPECT_EQ(Db().LineUnits.groupsLeft, 0u);
        EXPECT_EQ(DumpProgramDatabase(), atOnce);
        CloseProgramSymbols();
    }
}
