// The call graph window on the profile firmware (Cortex-M3 and RV32): the
// callees of main with their call sites, grouping, recursion-free stack
// totals against the compiler's -fstack-usage figures, opening the tree at
// a function, and the model's consistency.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "ui/CTreeView.h"
#include "target/trace/CodeAnalysis.h"
#include "views/trace/callgraph/CCallGraphWindow.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace insttrace_test;

namespace {

// Function name to frame size, from the compiler's .su files of the
// image's C units (profile_main.c and the start-up code when it is C).
QMap<QString, int> StackUsageOf(const QString& elf)
{
    const QFileInfo info(elf);
    QMap<QString, int> sizes;
    for (const QString& name : info.dir().entryList({info.completeBaseName() + QStringLiteral("_*.su")}, QDir::Files)) {
        QFile file(info.dir().filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList cells = line.split(QLatin1Char('\t'));
            if (cells.size() >= 2)
                sizes.insert(cells[0].section(QLatin1Char(':'), -1), cells[1].toInt());
        }
    }
    return sizes;
}

// Started by hand-written code at 0, with routines without a size.
const TraceFirmware kTraceFirmwareSizeless[] = {
    {"RV32_start0_asm", "rv32_start0_asm.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

class CallGraphRun : public ::testing::TestWithParam<TraceFirmware> {
protected:
    void SetUp() override
    {
        const TraceFirmware& fw = GetParam();
        elf = qtest_support::firmwarePath(QLatin1String(fw.elf));
        objdump = qtest_support::toolPath(QLatin1String(fw.objdump));
        if (elf.isEmpty() || objdump.isEmpty())
            GTEST_SKIP() << "firmware or objdump missing";
        listed = ListInstructions(objdump, elf);
        session = std::make_unique<core_test::FirmwareSession>(elf, fw.core);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        window = CCallGraphWindow::Instance(nullptr);
        window->resize(700, 420);
        window->show();
        // Every function on the top level, so main is there.
        SetRoots(0);
        window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 0);
        model = window->GetDataModel();
    }
    void TearDown() override
    {
        SetRoots(1);
        window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
        delete window;
        SetCallGraphGroupCallees(true);
        CloseProgramSymbols();
        ClearInstructionCaches();
        session.reset();
    }
    static void SetRoots(U64 on) { SysVarSetValue(SysVarAt(PREF_CG_GROUP_BY_ROOT_FUNCS), on, false); }
    QModelIndex Child(const QModelIndex& parent, const QString& name) const
    {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            if (i.data().toString() == name)
                return i;
        }
        return {};
    }
    QString Cell(const QModelIndex& row, int column) const
    {
        return model->index(row.row(), column, row.parent()).data().toString();
    }
    // objdump's call sites of callee inside caller.
    QList<U64> CallSites(const QString& caller, const QString& callee) const
    {
        QList<U64> sites;
        for (const ListedInstruction& i : FunctionInstructions(listed, caller)) {
            if (i.text.contains(QLatin1Char('<') + callee + QLatin1Char('>')))
                sites.append(i.address);
        }
        return sites;
    }

    QString elf;
    QString objdump;
    QMap<U64, ListedInstruction> listed;
    std::unique_ptr<core_test::FirmwareSession> session;
    CCallGraphWindow* window = nullptr;
    CCallGraphDataModel* model = nullptr;
};

TEST_P(CallGraphRun, CalleesCallSitesAndStacksMatchTheCompiler)
{
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex main = Child({}, QStringLiteral("main"));
    ASSERT_TRUE(main.isValid());
    QStringList callees;
    for (int r = 0; r < model->rowCount(main); ++r)
        callees << model->index(r, 0, main).data().toString();
    EXPECT_EQ(callees, QStringList({"prof_loop", "prof_twice", "prof_never", "prof_done"}));

    // prof_twice is called twice: one child with both call sites, in order.
    const QModelIndex twice = Child(main, QStringLiteral("prof_twice"));
    const QList<U64> sites = CallSites(QStringLiteral("main"), QStringLiteral("prof_twice"));
    ASSERT_EQ(sites.size(), 2);
    const CallGraphNode* node = CCallGraphDataModel::NodeOf(twice);
    EXPECT_EQ(node->callSiteAddresses, sites);
    EXPECT_EQ(Cell(twice, CCallGraphDataModel::COL_CALLED_FROM).count(QStringLiteral("profile_main.c:")), 2);
    EXPECT_EQ(Cell(twice, CCallGraphDataModel::COL_CALL_SITE_PC).count(QLatin1Char(',')), 1);

    // Stack Local of each leaf is the compiler's frame size; main's Stack
    // Total the largest path sum below it.
    const QMap<QString, int> su = StackUsageOf(elf);
    ASSERT_FALSE(su.isEmpty());
    window->GetView()->expand(window->MapFromSource(main));
    const QModelIndex loop = Child(main, QStringLiteral("prof_loop"));
    window->GetView()->expand(window->MapFromSource(loop));
    const QModelIndex leaf = Child(loop, QStringLiteral("prof_leaf"));
    ASSERT_TRUE(leaf.isValid());
    for (const QModelIndex& i : {leaf, twice, Child(main, QStringLiteral("prof_done"))})
        EXPECT_EQ(Cell(i, CCallGraphDataModel::COL_STACK_LOCAL), QString::number(su[i.data().toString()]))
            << i.data().toString().toStdString();
    const int deepest = std::max({su["prof_loop"] + su["prof_leaf"], su["prof_twice"], su["prof_never"],
                                  su["prof_done"]});
    EXPECT_EQ(Cell(main, CCallGraphDataModel::COL_STACK_TOTAL), QString::number(su["main"] + deepest));
    // The reset handler sets the stack pointer (RV32: `la sp, _stack_top`,
    // an auipc and an addi of sp) and calls main: its own frame is the
    // compiler's (none for the assembler start-up, which has no .su row).
    const QString reset = QLatin1String(GetParam().name) == QLatin1String("RV32") ? QStringLiteral("reset_handler")
                                                                                 : QStringLiteral("Reset_Handler");
    const QModelIndex resetRow = Child({}, reset);
    ASSERT_TRUE(resetRow.isValid());
    EXPECT_EQ(Cell(resetRow, CCallGraphDataModel::COL_STACK_LOCAL), QString::number(su.value(reset, 0)));
    // (The C start-up's total is open: it calls the static constructors
    // through pointers.)
    if (QLatin1String(GetParam().name) == QLatin1String("RV32"))
        EXPECT_EQ(Cell(resetRow, CCallGraphDataModel::COL_STACK_TOTAL), QString::number(su["main"] + deepest));
    EXPECT_EQ(Cell(main, CCallGraphDataModel::COL_DEPTH), QStringLiteral("2"));
    // A leaf's code size is its own.
    EXPECT_EQ(Cell(leaf, CCallGraphDataModel::COL_CODE_TOTAL), Cell(leaf, CCallGraphDataModel::COL_CODE_LOCAL));

    qtest_support::saveScreenshot(window, QStringLiteral("CallGraphWindow"),
                                  QStringLiteral("main-") + QLatin1String(GetParam().name));

    // Without grouping every call site is a child of its own.
    window->actionCallGraphGroupCallees->trigger();
    const QModelIndex ungrouped = Child({}, QStringLiteral("main"));
    EXPECT_EQ(model->rowCount(ungrouped), 5);
}

TEST_P(CallGraphRun, ShowCallGraphOpensTheTreeAtTheFunctionBelowItsRoot)
{
    SetRoots(1);
    window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
    // Only functions nobody calls are on the top level.
    EXPECT_FALSE(Child({}, QStringLiteral("main")).isValid());
    window->ShowCallGraph(QStringLiteral("prof_leaf"));
    CallGraphNode* current = window->GetCurrentNode();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->name, QStringLiteral("prof_leaf"));
    ASSERT_NE(current->parent, nullptr);
    EXPECT_EQ(current->parent->name, QStringLiteral("prof_loop"));
    // The leaf has no call site of its own to show; its caller has.
    window->UpdateActions();
    EXPECT_TRUE(window->actionCallGraphShowCallSite->isEnabled());
    window->GetView()->setCurrentIndex(window->MapFromSource(model->index(0, 0)));
    window->UpdateActions();
    EXPECT_FALSE(window->actionCallGraphShowCallSite->isEnabled());
    // An unknown name leaves the tree as it is.
    window->ShowCallGraph(QStringLiteral("no_such_function"));
    EXPECT_EQ(window->GetCurrentNode(), CCallGraphDataModel::NodeOf(model->index(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Firmware, CallGraphRun, ::testing::ValuesIn(kTraceFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// The program started by _start, a function at address 0 that nothing
// calls: a root of the graph with its call of start0_init (objdump's call
// site) and its size (readelf's).
class CallGraphAtZeroRun : public CallGraphRun {};

TEST_P(CallGraphAtZeroRun, TheFunctionAtZeroIsARootWithItsCallee)
{
    SetRoots(1);
    window->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 1);
    const QModelIndex start = Child({}, QStringLiteral("_start"));
    ASSERT_TRUE(start.isValid());
    const QModelIndex init = Child(start, QStringLiteral("start0_init"));
    ASSERT_TRUE(init.isValid());
    EXPECT_EQ(CCallGraphDataModel::NodeOf(init)->callSiteAddresses,
              CallSites(QStringLiteral("_start"), QStringLiteral("start0_init")));
    const std::vector<ListedInstruction> code = FunctionInstructions(listed, QStringLiteral("_start"));
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.front().address, 0u);
    QUELT_REQUIRE_TOOL(readelf, "riscv64-unknown-elf-readelf");
    const QRegularExpression symbol(QStringLiteral(R"(^\s*\d+:\s+0+\s+(\d+)\s+FUNC\s+\w+\s+\w+\s+\d+\s+_start$)"));
    QString size;
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-sW"), elf}).split(QLatin1Char('\n'))) {
        if (const auto m = symbol.match(line); m.hasMatch())
            size = m.captured(1);
    }
    EXPECT_EQ(Cell(start, CCallGraphDataModel::COL_CODE_LOCAL), size);
}

INSTANTIATE_TEST_SUITE_P(CodeAtZero, CallGraphAtZeroRun, ::testing::ValuesIn(kTraceFirmwareAtZero),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// Hand-written start-up at 0: start0_init (C, sized) calls asm_tail, a
// routine the symbol table gives no size, followed by a constant pool that
// no symbol heads. The call is an edge at objdump's call site, and the
// routine's code is what its line sequence covers (readelf), not the pool.
class CallGraphSizelessRun : public CallGraphRun {};

TEST_P(CallGraphSizelessRun, ACallOfARoutineWithoutASizeIsAnEdge)
{
    const QModelIndex init = Child({}, QStringLiteral("start0_init"));
    ASSERT_TRUE(init.isValid());
    const QModelIndex tail = Child(init, QStringLiteral("asm_tail"));
    ASSERT_TRUE(tail.isValid());
    const QList<U64> sites = CallSites(QStringLiteral("start0_init"), QStringLiteral("asm_tail"));
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(CCallGraphDataModel::NodeOf(tail)->callSiteAddresses, sites);

    QUELT_REQUIRE_TOOL(readelf, "riscv64-unknown-elf-readelf");
    const std::vector<ListedInstruction> code = FunctionInstructions(listed, QStringLiteral("asm_tail"));
    ASSERT_FALSE(code.empty());
    const U64 start = code.front().address;
    // The end of the line sequence that holds the routine's start.
    const QRegularExpression row(QStringLiteral(R"(^start0_asm\.S\s+(\d+|-)\s+(0x[0-9a-f]+|0))"));
    U64 first = U64_ALL_ONES;
    U64 end = 0;
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=decodedline"), elf})
                                   .split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const U64 address = m.captured(2).toULongLong(nullptr, 0);
        if (m.captured(1) != QLatin1String("-")) {
            first = std::min(first, address);
        } else {
            if (first <= start && start < address)
                end = address;
            first = U64_ALL_ONES;
        }
    }
    ASSERT_GT(end, start);
    EXPECT_EQ(Cell(tail, CCallGraphDataModel::COL_CODE_LOCAL), QString::number(end - start));
    // objdump, which reads the assembler's data mapping symbol, ends the
    // routine's instructions there too.
    EXPECT_EQ(code.back().address + U64(code.back().length), end);
}

INSTANTIATE_TEST_SUITE_P(CodeWithoutSize, CallGraphSizelessRun, ::testing::ValuesIn(kTraceFirmwareSizeless),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

// The node texts that no firmware shows: recursion, calls through function
// pointers and undetermined frames.
TEST(CallGraphNodeTexts, RecursionPointerCallsAndUnknownStacks)
{
    CCallGraphDataModel model;
    auto& top = CallGraphTopLevel();
    top.clear();
    auto self = std::make_unique<CallGraphNode>();
    self->name = QStringLiteral("f");
    self->function.symbolIndex = 7;
    self->function.start = 0x100;
    self->function.end = 0x120;
    self->function.calleeCount = 2;
    self->function.callSites = {0x104, 0x108};
    self->function.totalStack = 1234;
    self->function.ownStack = 16;
    self->function.depth = 3;
    self->function.flags = ELF_CG_RECURSION | ELF_CG_UNKNOWN_CALLEE;
    auto recursion = CallGraphNewRecursionNode(*self);
    auto pointer = CallGraphNewNode(ELF_CG_UNKNOWN);
    top.push_back(std::move(self));
    top.push_back(std::move(recursion));
    top.push_back(std::move(pointer));
    top[1]->row = 1;
    top[2]->row = 2;
    struct Case {
        int row;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {0, CCallGraphDataModel::COL_DEPTH, "3 + R + FP"},
        {0, CCallGraphDataModel::COL_CODE_LOCAL, "32"},
        {1, CCallGraphDataModel::COL_NAME, "f <recursion>"},
        {1, CCallGraphDataModel::COL_DEPTH, "0"},
        {1, CCallGraphDataModel::COL_STACK_TOTAL, "N/A"},
        {1, CCallGraphDataModel::COL_STACK_LOCAL, "N/A"},
        {2, CCallGraphDataModel::COL_NAME, "<fp-call>"},
        {2, CCallGraphDataModel::COL_CODE_LOCAL, "0"},
        {2, CCallGraphDataModel::COL_STACK_LOCAL, "N/A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.index(c.row, c.column).data().toString(), QLatin1String(c.text)) << c.row << "/" << c.column;
    // Totals over a subtree with flags get a "+", in the grouping in force.
    EXPECT_EQ(model.index(0, CCallGraphDataModel::COL_STACK_TOTAL).data().toString(),
              FormatInt32Grouped(1234, true) + QLatin1Char('+'));
    // A recursion node has no row, so it never gets children.
    EXPECT_FALSE(CallGraphBuildChildren(top[1].get()));
    EXPECT_EQ(model.index(1, CCallGraphDataModel::COL_STACK_TOTAL).data(ValueRole).toLongLong(), -1);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.hasChildren());
}

} // namespace
