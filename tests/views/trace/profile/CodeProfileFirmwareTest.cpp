// The code profile on the simulated target: the profile firmware runs to
// its break instruction with instruction trace on, the probe's statistics
// go into the execution counters, and the tree's figures are checked
// against the firmware's known call counts and against objdump's listing
// and line table.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"
#include "views/trace/profile/CCodeProfileExportDialog.h"
#include "tests/support/QemuExecLog.h"

#include "tests/views/trace/profile/CodeProfileTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

struct ProfileFirmware {
    const char* name;
    const char* elf;
    const char* device;
    U32 core;
    const char* objdump;
};

const ProfileFirmware kProfileFirmware[] = {
    {"CM3", "cm3_profile.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
    {"RV32", "rv32_profile.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
    // Started by _start, a function at address 0.
    {"RV32_start0", "rv32_start0.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
    // Started by hand-written code at 0 under a bare label, assembled with
    // -g, which calls routines without a size that constants follow.
    {"RV32_start0_asm", "rv32_start0_asm.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

// What objdump says of one function: its instruction lines (data words
// left out) and its address range.
struct ListedFunction {
    U64 start = 0;
    U64 end = 0;
    int instructions = 0;
};

std::map<QString, ListedFunction> ListFunctions(const QString& objdump, const QString& elf)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    const QRegularExpression head(QStringLiteral("^([0-9a-f]+) <([^>]+)>:$"));
    const QRegularExpression inst(QStringLiteral("^\\s+([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)"));
    std::map<QString, ListedFunction> functions;
    ListedFunction* current = nullptr;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (const auto m = head.match(line); m.hasMatch()) {
            current = &functions[m.captured(2)];
            current->start = current->end = m.captured(1).toULongLong(nullptr, 16);
            continue;
        }
        const auto m = inst.match(line);
        if (!current || !m.hasMatch())
            continue;
        current->end = m.captured(1).toULongLong(nullptr, 16) + 1;
        if (!m.captured(2).startsWith(QLatin1Char('.')))
            ++current->instructions;
    }
    return functions;
}

// Line numbers of the line table rows at addresses in [start, end).
std::multimap<U64, U32> LineRows(const QString& objdump, const QString& elf)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("--dwarf=decodedline"), elf});
    const QRegularExpression row(QStringLiteral("^profile_main\\.c\\s+(\\d+)\\s+(0x[0-9a-f]+)"));
    std::multimap<U64, U32> rows;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (const auto m = row.match(line); m.hasMatch())
            rows.emplace(m.captured(2).toULongLong(nullptr, 16), m.captured(1).toUInt());
    }
    return rows;
}

// The line table of the assembler source as readelf decodes it: per line,
// the address ranges of its rows (each up to the next row).
std::map<U32, std::vector<std::pair<U64, U64>>> AsmLineRanges(const QString& readelf, const QString& elf,
                                                              const QString& file)
{
    const QString out = qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=decodedline"), elf});
    const QRegularExpression row(
        QStringLiteral(R"(^%1\s+(\d+|-)\s+(0x[0-9a-f]+|0))").arg(QRegularExpression::escape(file)));
    std::map<U32, std::vector<std::pair<U64, U64>>> lines;
    U32 open = 0;
    U64 from = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(2).toULongLong(nullptr, 0);
        if (open != 0 && address > from)
            lines[open].emplace_back(from, address);
        open = m.captured(1) == QLatin1String("-") ? 0 : m.captured(1).toUInt();
        from = address;
    }
    return lines;
}

// The cells of a CSV row whose quoted cells may hold commas.
QStringList CsvCells(const QString& row)
{
    QStringList cells(1);
    bool quoted = false;
    for (const QChar c : row) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            cells.append(QString());
        else
            cells.last() += c;
    }
    return cells;
}

const CCodeProfileNode* FindChild(const CCodeProfileNode& parent, const QString& name)
{
    for (const CCodeProfileNode& child : parent.Children) {
        if (child.Name == name)
            return &child;
    }
    return nullptr;
}

#if defined(QUELT_CODEPROFILE_SIM)

class CodeProfileFirmware : public codeprofile_test::ProfileProbeFixture,
                            public ::testing::WithParamInterface<ProfileFirmware> {};

TEST_P(CodeProfileFirmware, CountsMatchTheFirmwareAndObjdump)
{
    const ProfileFirmware& fw = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, fw.elf);
    QUELT_REQUIRE_TOOL(objdump, fw.objdump);
    // The tools run before the simulator's threads start.
    const std::map<QString, ListedFunction> listed = ListFunctions(objdump, elf);
    const std::multimap<U64, U32> lineRows = LineRows(objdump, elf);
    const std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
    ASSERT_FALSE(segments.empty());

    core_test::FirmwareSession session(elf, fw.core);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    ClearInstructionCaches();
    ResetExecutionCounters();

    RunToBreak(fw.device, segments);
    ASSERT_FALSE(HasFatalFailure());

    CCodeProfileDataModel model;
    model.Rebuild(false, false);
    ASSERT_FALSE(model.CodeRanges().isEmpty());
    codeprofile_test::ApplyProbeStatistics(model.CodeRanges());
    ASSERT_FALSE(HasFatalFailure());
    model.UpdateStatistics();

    const CCodeProfileNode& root = model.Root();
    const struct {
        const char* function;
        U64 runs;
    } calls[] = {{"prof_leaf", 1000}, {"prof_loop", 1}, {"prof_twice", 2}, {"prof_never", 0}, {"main", 1}};
    for (const auto& c : calls) {
        SCOPED_TRACE(c.function);
        const CCodeProfileNode* node = FindChild(root, QLatin1String(c.function));
        ASSERT_NE(node, nullptr);
        const CP_COUNTERS& all = node->Counters[CP_ALL];
        EXPECT_EQ(all.RunCount, c.runs);
        const auto it = listed.find(QLatin1String(c.function));
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(node->Address, it->second.start);
        EXPECT_EQ(int(all.InstCount), it->second.instructions);
        std::set<U32> lines;
        for (auto row = lineRows.lower_bound(node->Address); row != lineRows.end() && row->first < node->Address + node->Size;
             ++row)
            lines.insert(row->second);
        EXPECT_EQ(all.LineCount, U32(lines.size()));
        // Called functions ran every instruction, so every line of theirs
        // is covered; the one never called none.
        if (c.runs == 0) {
            EXPECT_EQ(all.InstsCovered, 0u);
            EXPECT_EQ(all.LinesCovered, 0u);
        } else if (QLatin1String(c.function) != QLatin1String("main")) {
            EXPECT_EQ(all.InstsCovered, U64(all.InstCount));
            EXPECT_EQ(all.LinesCovered, U64(lines.size()));
        }
    }

    // The root holds every fetch; the function ranges do not overlap (each
    // as objdump lists it), so its children and "[Unaccounted]" add up to
    // the total.
    EXPECT_FLOAT_EQ(root.Counters[CP_ALL].LoadPercent, 100.0f);
    ASSERT_EQ(root.Children.back().Kind, int(CP_NODE_UNACCOUNTED));
    U64 sum = 0;
    for (const CCodeProfileNode& child : root.Children) {
        sum += child.Counters[CP_ALL].FetchCount;
        for (const CCodeProfileNode& other : root.Children) {
            const U64 start = std::max(child.Address, other.Address);
            const U64 end = std::min(child.Address + child.Size, other.Address + other.Size);
            EXPECT_FALSE(&other < &child && start < end)
                << child.Name.toStdString() << " overlaps " << other.Name.toStdString();
        }
    }
    EXPECT_EQ(sum, GetTotalFetchCount());
    EXPECT_GT(GetTotalFetchCount(), 5000u);

    ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    CloseProgramSymbols();
    ResetExecutionCounters();
}

// The export's rows against QEMU's own log of the same run: every
// instruction row is an instruction objdump lists, fetched as often as QEMU
// ran it, and every function QEMU ran in has its row (the function at
// address 0 included, and code that only a label heads).
TEST_P(CodeProfileFirmware, ExportedCountsAreQemus)
{
    const ProfileFirmware& fw = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, fw.elf);
    QUELT_REQUIRE_TOOL(objdump, fw.objdump);
    const std::map<QString, ListedFunction> listed = ListFunctions(objdump, elf);
    std::set<U64> starts;
    U64 stop = ~U64(0);
    const QString listing = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    const QRegularExpression inst(QStringLiteral(R"(^\s+([0-9a-f]+):\t[0-9a-f ]+\t(\S+))"));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        if (const auto m = inst.match(line); m.hasMatch() && !m.captured(2).startsWith(QLatin1Char('.'))) {
            starts.insert(m.captured(1).toULongLong(nullptr, 16));
            if (stop == ~U64(0) && (m.captured(2) == QLatin1String("bkpt") || m.captured(2) == QLatin1String("ebreak")))
                stop = m.captured(1).toULongLong(nullptr, 16);
        }
    }
    ASSERT_NE(stop, ~U64(0));
    const std::vector<U64> qemu = qtest_support::QemuExecutedBefore(elf, stop);
    if (qemu.empty())
        GTEST_SKIP() << "QEMU for this core not installed or it did not reach the break";
    std::map<U64, U64> ran;
    for (const U64 a : qemu)
        ++ran[a];
    std::unique_ptr<core_test::FirmwareSession> session;
    const auto cleanup = qScopeGuard([] {
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        CloseProgramSymbols();
        ResetExecutionCounters();
    });
    ResetExecutionCounters();
    OpenAndRunToBreak(elf, fw.core, fw.device, session);
    ASSERT_FALSE(HasFatalFailure());
    CCodeProfileDataModel model;
    model.Rebuild(false, false);
    codeprofile_test::ApplyProbeStatistics(model.CodeRanges());
    CCodeProfileExportDialog dialog;
    ASSERT_FALSE(HasFatalFailure());

    // The first export after the run: nothing has decoded the code yet.
    ClearInstructionCaches();
    QTemporaryDir dir;
    const QString insts = dir.filePath(QStringLiteral("insts.csv"));
    const QString funcs = dir.filePath(QStringLiteral("funcs.csv"));
    const QString lines = dir.filePath(QStringLiteral("lines.csv"));
    ASSERT_TRUE(dialog.ExportCSV(insts, CSV_INSTS));
    ASSERT_TRUE(dialog.ExportCSV(funcs, CSV_FUNCS));
    ASSERT_TRUE(dialog.ExportCSV(lines, CSV_LINES));
    const auto rowsOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly | QIODevice::Text)
            ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList();
    };
    // Instructions: address, opcode, fetched, executed, not executed,
    // conditional.
    std::map<U64, U64> exported;
    for (const QString& row : rowsOf(insts).mid(1)) {
        const QStringList cells = row.split(QLatin1Char(','));
        ASSERT_GE(cells.size(), 3) << row.toStdString();
        const U64 address = cells[0].toULongLong(nullptr, 16);
        EXPECT_TRUE(starts.count(address)) << "no instruction starts at " << row.toStdString();
        EXPECT_FALSE(cells[1].isEmpty()) << "no opcode in " << row.toStdString();
        exported[address] = cells[2].toULongLong();
    }
    U64 compared = 0;
    for (const auto& [address, count] : ran) {
        if (!starts.count(address))
            continue; // outside every listed function: the RV32 reset jump
        ASSERT_EQ(exported.count(address), 1u) << std::hex << address;
        EXPECT_EQ(exported[address], count) << std::hex << address;
        ++compared;
    }
    EXPECT_GT(compared, 50u);
    // Functions: the quoted name, lines, lines covered, instructions,
    // covered, runs, executed. A routine the symbol table gives no size
    // (readelf) has the instructions objdump lists under its name, up to
    // the next symbol.
    std::set<QString> sizeless;
    const QString readelf =
        qtest_support::toolPath(QString(fw.objdump).replace(QLatin1String("objdump"), QLatin1String("readelf")));
    if (!readelf.isEmpty()) {
        const QRegularExpression symbol(
            QStringLiteral(R"(^\s*\d+:\s+[0-9a-f]+\s+0\s+(FUNC|NOTYPE)\s+\w+\s+\w+\s+\d+\s+(\S+)$)"));
        const QString table = qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf});
        for (const QString& line : table.split(QLatin1Char('\n'))) {
            if (const auto m = symbol.match(line); m.hasMatch())
                sizeless.insert(m.captured(2));
        }
    }
    std::map<QString, U64> executed;
    for (const QString& row : rowsOf(funcs).mid(1)) {
        const QStringList cells = row.split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 7) << row.toStdString();
        const QString name = QString(cells[0]).remove(QLatin1Char('"'));
        executed[name] = cells[6].toULongLong();
        if (const auto it = listed.find(name); it != listed.end() && sizeless.count(name)) {
            EXPECT_EQ(cells[3].toInt(), it->second.instructions) << name.toStdString();
        }
    }
    // Lines of the assembler source: each line readelf decodes, fetched as
    // often as QEMU ran its addresses, the start-up code at 0 included.
    const QString source = QStringLiteral("start0_asm.S");
    const std::map<U32, std::vector<std::pair<U64, U64>>> asmLines =
        fw.core == core_test::kRv32 && !readelf.isEmpty() ? AsmLineRanges(readelf, elf, source)
                                                          : std::map<U32, std::vector<std::pair<U64, U64>>>();
    if (!asmLines.empty()) {
        std::map<U32, U64> fetched;
        for (const QString& row : rowsOf(lines).mid(1)) {
            const QStringList cells = CsvCells(row);
            ASSERT_EQ(cells.size(), 8) << row.toStdString();
            if (cells[0] == source)
                fetched[cells[1].toUInt()] = cells[5].toULongLong();
        }
        std::map<U32, U64> expected;
        for (const auto& [line, ranges] : asmLines) {
            for (const auto& [from, to] : ranges) {
                for (auto it = ran.lower_bound(from); it != ran.end() && it->first < to; ++it)
                    expected[line] += it->second;
            }
            expected.try_emplace(line, 0);
        }
        EXPECT_EQ(fetched, expected);
        EXPECT_EQ(asmLines.begin()->second.front().first, 0u) << "the start-up's first line is at 0";
    }
    for (const auto& [name, function] : listed) {
        U64 inside = 0;
        for (auto it = ran.lower_bound(function.start); it != ran.end() && it->first < function.end; ++it)
            inside += it->second;
        if (inside == 0)
            continue;
        // Executed leaves out the branches that were not taken, which
        // QEMU's log counts as fetched.
        ASSERT_EQ(executed.count(name), 1u) << name.toStdString();
        EXPECT_GT(executed[name], 0u) << name.toStdString();
        EXPECT_LE(executed[name], inside) << name.toStdString();
    }
    if (listed.begin()->second.start == 0) {
        EXPECT_TRUE(executed.count(listed.begin()->first)) << "the function at 0";
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, CodeProfileFirmware, ::testing::ValuesIn(kProfileFirmware),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

} // namespace
