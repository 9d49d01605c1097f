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

#include "tests/views/trace/profile/CodeProfileTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

INSTANTIATE_TEST_SUITE_P(Cores, CodeProfileFirmware, ::testing::ValuesIn(kProfileFirmware),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

} // namespace
