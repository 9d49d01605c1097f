// The disassembly line table against the toolchains' own disassembler:
// every line's address, length and encoding over the whole program, and the
// label and source lines of a function start.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "views/source/DisassemblyLineTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace dasm_test;

namespace {

struct LineTableFirmware {
    const char* elf;
    U32 coreId;
    const char* objdump;
    const char* addr2line;
};

void PrintTo(const LineTableFirmware& c, std::ostream* os)
{
    *os << c.elf;
}

QString EncodingAt(U64 address)
{
    char buffer[512] = {};
    if (Core::GetItemEncodingText(address, buffer, sizeof buffer) < 0)
        return {};
    return QString::fromLatin1(buffer).remove(QLatin1Char(' ')).toLower();
}

// The lines of [start, end) as the view builds them, table after table.
QList<U64> TableAddresses(U64 start, U64 end)
{
    QList<U64> addresses;
    while (start < end) {
        ResetDisassemblyAddressBuffer();
        QVector<U64>& buffer = DisassemblyAddressBuffer();
        if (AnalyzeRange(start, end, U32(buffer.size()), buffer.data()) != 0)
            break;
        const DisassemblyLineTable table = BuildLineTable(start, end, false);
        if (table.lines.isEmpty())
            break;
        for (const DisassemblyLine& line : table.lines)
            addresses.append(line.address);
        start = table.start + table.size;
    }
    return addresses;
}

void SetLineTablePreference(int index, U64 value)
{
    SysVarSetValue(SysVarAt(index), value, false);
}

class DisassemblyObjdumpTest : public ::testing::TestWithParam<LineTableFirmware> {};

TEST_P(DisassemblyObjdumpTest, LinesOfTheWholeProgramMatchObjdump)
{
    const LineTableFirmware& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, c.elf);
    QUELT_REQUIRE_TOOL(objdump, c.objdump);
    DisassemblyProgram program(elf, c.coreId);
    ASSERT_TRUE(program.ok());

    const QList<ObjdumpLine> rows = ObjdumpListing(objdump, elf);
    ASSERT_GT(rows.size(), 50);
    // Contiguous runs of listed lines are the code sections.
    qsizetype first = 0;
    int compared = 0;
    while (first < rows.size()) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows[last + 1].address == rows[last].address + rows[last].encoding.size() / 2)
            ++last;
        const U64 start = rows[first].address;
        const U64 end = rows[last].address + U64(rows[last].encoding.size() / 2);
        const QList<U64> ours = TableAddresses(start, end);
        ASSERT_EQ(ours.size(), last - first + 1) << c.elf << " section at 0x" << std::hex << start;
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const ObjdumpLine& row = rows[first + i];
            ASSERT_EQ(ours[i], row.address) << c.elf << " line " << i << " " << row.text.toStdString();
            const U64 next = i + 1 < ours.size() ? ours[i + 1] : end;
            EXPECT_EQ(next - ours[i], U64(row.encoding.size() / 2)) << std::hex << row.address;
            EXPECT_EQ(EncodingAt(row.address), row.encoding) << std::hex << row.address << " " << row.text.toStdString();
            ++compared;
        }
        first = last + 1;
    }
    EXPECT_EQ(compared, rows.size());
}

INSTANTIATE_TEST_SUITE_P(Firmware, DisassemblyObjdumpTest,
                         ::testing::Values(LineTableFirmware{"cm3_O0.elf", core_test::kCortexM3,
                                                             "arm-none-eabi-objdump", "arm-none-eabi-addr2line"},
                                           LineTableFirmware{"cm3_O2.elf", core_test::kCortexM3,
                                                             "arm-none-eabi-objdump", "arm-none-eabi-addr2line"},
                                           LineTableFirmware{"rv32_O0.elf", core_test::kRv32,
                                                             "riscv64-unknown-elf-objdump",
                                                             "riscv64-unknown-elf-addr2line"},
                                           LineTableFirmware{"rv32_O2.elf", core_test::kRv32,
                                                             "riscv64-unknown-elf-objdump",
                                                             "riscv64-unknown-elf-addr2line"}));

class DisassemblyExtraLinesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetLineTablePreference(PREF_SHOW_ASM_LABELS, 1);
        SetLineTablePreference(PREF_SHOW_ASM_SOURCE, 1);
    }
};

// At main: its labels, then the statement addr2line names, then the
// instruction; every group ends with its instruction line.
TEST_F(DisassemblyExtraLinesTest, FunctionStartHasItsLabelThenItsSourceLine)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    DisassemblyProgram program(elf, core_test::kCortexM3);
    ASSERT_TRUE(program.ok());
    SetLineTablePreference(PREF_SHOW_ASM_LABELS, 1);
    SetLineTablePreference(PREF_SHOW_ASM_SOURCE, 1);

    const U64 main = GetMainFunctionAddr();
    ASSERT_NE(main, ~U64(0));
    const QList<DisassemblyLine> lines = BuildAddressLines(main, true);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0].text, QStringLiteral("main"));
    EXPECT_EQ(lines[0].backColor, COLOR_ASM_LABEL_BACKG);
    EXPECT_TRUE(lines.last().text.isEmpty());
    for (const DisassemblyLine& line : lines)
        EXPECT_EQ(line.address, main);

    // addr2line: "/path/main.c:42" (maybe with a discriminator).
    const QString where = qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf,
                                                             QStringLiteral("0x") + QString::number(main, 16)})
                              .trimmed();
    const QString path = where.section(QLatin1Char(':'), 0, -2);
    const int lineNo = where.section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).value(lineNo - 1).trimmed();
    // The labels (main and the mapping symbol's item name) come first.
    EXPECT_EQ(lines[lines.size() - 2].text, expected);
    EXPECT_NE(lines[lines.size() - 2].backColor, COLOR_ASM_LABEL_BACKG);

    // Labels off: the source line comes first; both off: the instruction alone.
    SetLineTablePreference(PREF_SHOW_ASM_LABELS, 0);
    EXPECT_EQ(BuildAddressLines(main, true).first().text, expected);
    SetLineTablePreference(PREF_SHOW_ASM_SOURCE, 0);
    EXPECT_EQ(BuildAddressLines(main, true).size(), 1);

    // A table over main: extra lines precede an instruction of their address.
    SetLineTablePreference(PREF_SHOW_ASM_LABELS, 1);
    SetLineTablePreference(PREF_SHOW_ASM_SOURCE, 1);
    ResetDisassemblyAddressBuffer();
    ASSERT_EQ(AnalyzeRange(main, main + 64, DASM_MAX_TABLE_INSTRUCTIONS, DisassemblyAddressBuffer().data()), 0);
    const DisassemblyLineTable table = BuildLineTable(main, main + 64, true);
    ASSERT_FALSE(table.lines.isEmpty());
    EXPECT_EQ(table.start, main);
    EXPECT_TRUE(table.lines.last().text.isEmpty());
    for (qsizetype i = 0; i + 1 < table.lines.size(); ++i) {
        if (!table.lines[i].text.isEmpty()) {
            EXPECT_EQ(table.lines[i].address, table.lines[i + 1].address);
        }
        EXPECT_LE(table.lines[i].address, table.lines[i + 1].address);
    }
}

// Merging keeps the first table up to the second's first address; a source
// line whose file is not at hand shows the file name and line number.
TEST(DisassemblyLineTableMerge, MergeCutsOverlapAndKeepsTheSpan)
{
    auto make = [](std::initializer_list<U64> addresses, U64 size) {
        DisassemblyLineTable t;
        for (U64 a : addresses)
            t.lines.append({QString(), 0, 0, a});
        t.start = t.lines.isEmpty() ? 0 : t.lines.first().address;
        t.size = size;
        return t;
    };
    const DisassemblyLineTable a = make({0x100, 0x102, 0x104, 0x108}, 0xA);
    const DisassemblyLineTable b = make({0x104, 0x106, 0x10A}, 0x8);
    const DisassemblyLineTable m = MergeLineTables(a, b);
    QList<U64> got;
    for (const DisassemblyLine& l : m.lines)
        got.append(l.address);
    EXPECT_EQ(got, (QList<U64>{0x100, 0x102, 0x104, 0x106, 0x10A}));
    EXPECT_EQ(m.start, 0x100u);
    EXPECT_EQ(m.size, 0xCu);
    EXPECT_EQ(MergeLineTables(DisassemblyLineTable(), b).lines.size(), 3);
    EXPECT_EQ(MergeLineTables(a, DisassemblyLineTable()).lines.size(), 4);
    // A second table whose end overflows saturates.
    DisassemblyLineTable high = make({~U64(0) - 1}, 4);
    EXPECT_EQ(MergeLineTables(a, high).size, ~U64(0) - 0x100);

    // Appending in place gives the merged table.
    DisassemblyLineTable appended = a;
    AppendLineTable(appended, DisassemblyLineTable(b));
    EXPECT_EQ(appended.lines.size(), m.lines.size());
    EXPECT_EQ(appended.start, m.start);
    EXPECT_EQ(appended.size, m.size);

    DisassemblyLineTable cut = a;
    RemoveLinesFrom(cut, 0x104);
    EXPECT_EQ(cut.lines.size(), 2);
    EXPECT_TRUE(BuildLineTable(0x200, 0x100, false).lines.isEmpty());
}

// A table grows at both ends while paging through a large image. Lines
// already in it never move (a growth that copied them all would stall the
// window once the table is megabytes), and the result is the merge's.
TEST(DisassemblyLineTableMerge, GrowingAtBothEndsKeepsEveryLineInPlace)
{
    auto run = [](U64 from, int count) {
        DisassemblyLineTable t;
        for (int i = 0; i < count; ++i)
            t.lines.append({QString(), 0, 0, from + U64(i) * 2});
        t.start = from;
        t.size = U64(count) * 2;
        return t;
    };
    // Runs of 2,000 lines, 2 bytes apart, with no gaps between them.
    const U64 middle = 0x100000;
    DisassemblyLineTable table = run(middle, 2000);
    DisassemblyLineTable merged = table;
    // Where lines were seen, with their addresses (a moved line's old place
    // is not read again).
    std::vector<std::pair<const DisassemblyLine*, U64>> places;
    // Sixty steps each way: past several doublings of the line count.
    for (int step = 1; step <= 60; ++step) {
        // Each added run overlaps the table by one line, as decodes do: an
        // appended run replaces the last line, a prepended one loses its own.
        const U64 after = middle + U64(step) * 4000 - 2;
        AppendLineTable(table, run(after, 2001));
        merged = MergeLineTables(merged, run(after, 2001));
        const U64 before = middle - U64(step) * 4000;
        PrependLineTable(run(before, 2001), table);
        merged = MergeLineTables(run(before, 2001), merged);
        for (const qsizetype i : {qsizetype(0), table.lines.size() - 2})
            places.emplace_back(&table.lines[i], table.lines[i].address);
    }
    ASSERT_EQ(table.lines.size(), 2000 + 60 * 4000);
    EXPECT_EQ(table.start, merged.start);
    EXPECT_EQ(table.size, merged.size);
    ASSERT_EQ(table.lines.size(), merged.lines.size());
    for (qsizetype i = 0; i < table.lines.size(); ++i)
        ASSERT_EQ(table.lines[i].address, merged.lines[i].address) << i;
    // Every line seen near an end of the table is still where it was.
    for (const auto& [place, address] : places) {
        const qsizetype index = qsizetype((address - table.start) / 2);
        ASSERT_LT(index, table.lines.size());
        EXPECT_EQ(&table.lines[index], place) << index;
    }
    // Prepending to an empty table takes the added one whole.
    DisassemblyLineTable empty;
    PrependLineTable(run(0x40, 3), empty);
    EXPECT_EQ(empty.lines.size(), 3);
    EXPECT_EQ(empty.start, 0x40u);
    EXPECT_EQ(empty.size, 6u);
}

} // namespace
