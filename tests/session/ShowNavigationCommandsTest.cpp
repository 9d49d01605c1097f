// The Show commands on the Cortex-M3 test firmware: the source line
// addr2line names, a symbol's definition with its name selected, its data
// in the memory window and the memory usage window, the PC in the
// disassembly and source windows; and the refusals with their texts.
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/NumberFormat.h"
#include "target/TraxoApi.h"
#include "tests/commands/CommandTestSupport.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemoryWindow.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr int kShowNavLimitMs = qtest_support::WaitLimitMs(60000);

class ShowNavigationCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        ASSERT_FALSE(HasFatalFailure());
        // The windows learn of the program and of halts once wired up.
        ASSERT_TRUE(session_test::ShowMainWindow(main));
        const QString project = dir.filePath(QStringLiteral("show.tqproj"));
        ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                    kShowNavLimitMs));
    }
    void TearDown() override
    {
        if (session) {
            if (device->IsConnected())
                ExecuteCommand(CommandId::DebugStop);
            session_test::TearDownSessionWorld(device, session);
        }
    }
    static I64 Run(int id, const QStringList& arguments = {})
    {
        ExecuteCommandWithList(id, arguments);
        return GetCommandResult(id);
    }
    static U64 SymbolAddress(const QString& name)
    {
        return GetSymbolAddress(FindSymbolsByName(name, true, false, false, true, false).value(0), true);
    }
    CSourceWindow* Source() const { return qobject_cast<CSourceWindow*>(main->sourceWindow); }
    // The active document's file name and the 1-based line of its cursor.
    QPair<QString, int> SourcePlace() const
    {
        const CSourceWindow* source = Source();
        if (!source || !source->GetTextEditor())
            return {};
        return {QFileInfo(source->GetActiveFile().path).fileName(),
                source->GetTextEditor()->GetCursorTextPos().y() + 1};
    }

    QString elf;
    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ShowNavigationCommands, SourceAndDefinitionOpenTheLinesTheToolsName)
{
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    ASSERT_NE(Source(), nullptr);
    for (const QString& function : {QStringLiteral("main"), QStringLiteral("fact")}) {
        const U64 address = SymbolAddress(function);
        if (address == ~U64(0))
            continue;
        SCOPED_TRACE(function.toStdString());
        const QString hex = QStringLiteral("0x") + QString::number(address & ~U64(1), 16);
        // "file:line" of the address, as the tool gives it.
        const QString answer = qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf, hex}).trimmed();
        const QString file = QFileInfo(answer.section(QLatin1Char(':'), 0, -2)).fileName();
        const int line = answer.section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt();
        EXPECT_EQ(Run(CommandId::ShowSource, {hex}), 0);
        EXPECT_TRUE(GetCommandErrorText(CommandId::ShowSource).isEmpty());
        EXPECT_EQ(SourcePlace(), qMakePair(file, line));
    }

    // The definition of main: its line, with its name selected.
    EXPECT_EQ(Run(CommandId::ShowDefinition, {QStringLiteral("main")}), 0);
    EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QStringLiteral("main"));
    EXPECT_EQ(Run(CommandId::ShowDeclaration, {QStringLiteral("g_counter")}), 0);
    EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QStringLiteral("g_counter"));

    struct Refusal {
        int id;
        QString argument;
        QString text;
    };
    for (const Refusal& row : {Refusal{CommandId::ShowDefinition, QStringLiteral("no_such_thing"),
                                       QStringLiteral("No source code definition information")},
                               Refusal{CommandId::ShowDeclaration, QStringLiteral("no_such_thing"),
                                       QStringLiteral("No source code declaration information")},
                               Refusal{CommandId::ShowData, QStringLiteral("no_such_thing"),
                                       QStringLiteral("Could not resolve the data location of this symbol")},
                               Refusal{CommandId::ShowMemoryMap, QStringLiteral("no_such_thing"),
                                       QStringLiteral("Could not resolve the memory location of this symbol")},
                               Refusal{CommandId::ShowMemoryMap, QStringLiteral("0xF0000000"),
                                       QStringLiteral("Not contained in memory map")}}) {
        SCOPED_TRACE(row.argument.toStdString());
        const QString line = GetCommandName(row.id) + QStringLiteral(" (\"%1\");").arg(row.argument);
        const QString text = session_test::ConsoleOutputOf(main, line);
        EXPECT_TRUE(text.contains(row.text)) << text.toStdString();
    }
}

TEST_F(ShowNavigationCommands, DataGoesToTheMemoryWindowAndTheMemoryMap)
{
    const U64 array = SymbolAddress(QStringLiteral("g_array"));
    ASSERT_NE(array, ~U64(0));
    auto* memory = qobject_cast<CMemoryWindow*>(main->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    // The array's size from the debug information: 0x40 bytes selected.
    EXPECT_EQ(Run(CommandId::ShowData, {QStringLiteral("g_array")}), 0);
    EXPECT_EQ(memory->Editor()->CursorRecord().address, array);
    EXPECT_EQ(memory->Editor()->SelectionRecord().length, 0x40u);
    // The window's name writes its address as every window writes one: the
    // core's eight digits in groups, in flash as in RAM.
    for (const QString& name : {QStringLiteral("g_const_table"), QStringLiteral("g_array")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Run(CommandId::ShowData, {name}), 0);
        const U64 base = memory->Editor()->ViewBase();
        const QString shown = memory->GetDisplayName().section(QStringLiteral(" @ "), 1);
        EXPECT_EQ(shown, FormatHexValue(base, 8, false, true, false));
        QString digits = shown;
        digits.removeIf([](QChar ch) { return !ch.isLetterOrNumber(); });
        EXPECT_EQ(digits.size(), 8) << shown.toStdString();
        EXPECT_EQ(digits.toULongLong(nullptr, 16), base);
        // Its title bar the same.
        EXPECT_EQ(memory->GetWindowTitle(), memory->GetDisplayName());
    }
    EXPECT_EQ(Run(CommandId::ShowData, {QStringLiteral("g_array")}), 0);

    auto* usage = qobject_cast<CMemoryUsageWindow*>(main->memoryUsageWindow);
    ASSERT_NE(usage, nullptr);
    usage->Update();
    EXPECT_EQ(Run(CommandId::ShowMemoryMap, {QStringLiteral("g_array")}), 0);
    EXPECT_TRUE(GetCommandErrorText(CommandId::ShowMemoryMap).isEmpty())
        << GetCommandErrorText(CommandId::ShowMemoryMap).toStdString();
    // The innermost region that holds the array is selected: its symbol.
    const REGION_GROUP selection = usage->GetSelection();
    ASSERT_NE(selection.first, nullptr);
    EXPECT_EQ(selection.first, selection.last);
    EXPECT_EQ(selection.first->kind, REGION_SYMBOL);
    EXPECT_EQ(selection.first->start, array);
    EXPECT_EQ(selection.first->size, 0x40u);
    // An address inside the array selects the region that holds it.
    const U64 inside = array + 0x10;
    EXPECT_EQ(Run(CommandId::ShowMemoryMap, {QStringLiteral("0x") + QString::number(inside, 16)}), 0);
    const MEM_REGION* region = usage->GetSelection().first;
    ASSERT_NE(region, nullptr);
    EXPECT_LE(region->start, inside);
    EXPECT_GT(region->start + region->size, inside);
}

TEST_F(ShowNavigationCommands, ThePcInTheDisassemblyAndItsLineInTheSource)
{
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kShowNavLimitMs));
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(main->disassemblyWindow);
    ASSERT_NE(disassembly, nullptr);
    const U64 pc = U64(device->GetCurrentPC());
    // The window fills its line table once it is on screen.
    main->show();
    main->ActivateDebugWindow(disassembly, false);
    disassembly->ArrangeAt(pc, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disassembly->IsEmpty(); }, kShowNavLimitMs));
    // Away from the PC first, so that the command has to bring it back.
    EXPECT_EQ(Run(CommandId::ShowDisassembly, {QStringLiteral("fact")}), 0);
    QSignalSpy selected(disassembly, &CWindow::InstSelected);
    EXPECT_EQ(Run(CommandId::ShowPC), 0);
    EXPECT_EQ(GetLastRequestedAddress(), pc);
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).toULongLong(), pc);
    // The PC's line is in the table (the cursor marks the PC line).
    EXPECT_GE(disassembly->FindLineOfAddress(pc), 0);

    // The PC's line in the source window, as addr2line names it, after the
    // source window was moved elsewhere.
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    const QString answer =
        qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(pc, 16)})
            .trimmed();
    const QString file = QFileInfo(answer.section(QLatin1Char(':'), 0, -2)).fileName();
    const int line = answer.section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt();
    // The source window learns of the halt from the device's events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Source()->GetPcAddress() == pc; }, kShowNavLimitMs));
    ASSERT_EQ(Run(CommandId::ShowSource, {QStringLiteral("fact")}), 0);
    ASSERT_NE(SourcePlace(), qMakePair(file, line));
    const QString pcLine = session_test::ConsoleOutputOf(main, QStringLiteral("Show.PCLine ();"));
    EXPECT_FALSE(pcLine.contains(QLatin1String("rror"))) << pcLine.toStdString();
    EXPECT_EQ(SourcePlace(), qMakePair(file, line)) << pcLine.toStdString();
}
