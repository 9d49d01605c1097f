// The source window on the simulated Cortex-M3 running the test firmware:
// the PC line against addr2line, the call sites of the caller frames, steps
// by line or by instruction, value tool tips against gdb's print, and
// side-bar clicks that set and clear breakpoints in the probe.
#include "app/ProgramHooks.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"
#include "tests/support/CoreModuleOverrides.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "tests/views/source/SourceViewTestSupport.h"
#include "ui/AppColors.h"
#include "ui/CSideBar.h"
#include "ui/CToolTip.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindowSideBar.h"
#include "tests/support/SourceViewOverrides.h"

#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QComboBox>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using dasm_test::DisassemblyProgram;
using dasm_test::WaitForDisassembly;
using source_view_test::SourceWindowScope;

namespace {

class SourcePcListener : public CDeviceEventListener {
public:
    int stops = 0;
    bool connected = false;
    void OnDeviceConnectDone(CONNECT_MODES) override { connected = true; }
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++stops; }
    void OnDeviceStepped(U64) override { ++stops; }
};

struct SourcePcFileLine {
    QString file;
    int line = 0;
};

// The locations addr2line gives for an address: the innermost first, then
// (with inlines) the call sites outwards.
QList<SourcePcFileLine> Addr2Line(const QString& elf, U64 address, bool inlines)
{
    QStringList args{QStringLiteral("-e"), elf};
    if (inlines)
        args.append(QStringLiteral("-i"));
    args.append(QStringLiteral("0x") + QString::number(address, 16));
    const QString text = qtest_support::runTool(QStringLiteral("arm-none-eabi-addr2line"), args);
    const QRegularExpression pattern(QStringLiteral("^(.*):(\\d+)"));
    QList<SourcePcFileLine> result;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = pattern.match(line.trimmed());
        if (m.hasMatch())
            result.append({FileNameOfPath(m.captured(1)), m.captured(2).toInt()});
    }
    return result;
}

// gdb's print of an expression over the ELF file alone (initial values).
QString GdbPrint(const QString& elf, const QString& format, const QString& expression)
{
    const QString text = qtest_support::runTool(
        QStringLiteral("gdb-multiarch"),
        {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
         QStringLiteral("print") + format + QLatin1Char(' ') + expression, elf});
    const qsizetype eq = text.indexOf(QStringLiteral(" = "));
    return eq < 0 ? QString() : text.mid(eq + 3).trimmed();
}

class SourceWindowPcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        SetCoreDeviceAccess(DeviceCoreAccess());
        DrainDeviceEvents(INT_MAX);
        device = new CDevice;
        // The program's own hooks: among them, the call stack's news reach
        // the window through the window framework. No breakpoint manager
        // runs here: the side bars keep the code views' own breakpoints,
        // the device's table.
        InstallProgramHooks(*device);
        SetSourceViewServices(nullptr);
        CDeviceDataManager::Instance();
        program = std::make_unique<DisassemblyProgram>(elf, core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitForDisassembly([&] { return listener.connected; }));
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(WaitForDisassembly([&] { return listener.stops > 0; }));
        dasm_test::DownloadAndResetHalt(device, *program);
        ASSERT_FALSE(HasFatalFailure());
        DrainDeviceEvents(INT_MAX);
        scope = std::make_unique<SourceWindowScope>();
        window = scope->window;
        window->resize(760, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        SetAddressBreakpointSource({});
    }

    void TearDown() override
    {
        CCallStack::Instance()->Clear();
        scope.reset();
        delete CDisassemblyWindow::Existing();
        if (device && device->IsConnected()) {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        delete device;
        device = nullptr;
        DrainDeviceEvents(INT_MAX);
        CDeviceDataManager::DeleteInstance();
        program.reset();
        SetCoreDeviceAccess({});
    }

    U64 Function(const char* name) const
    {
        const I64 index = program->session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(program->session->file, U32(index)) & ~U64(1);
    }

    U64 WaitStop(int before)
    {
        EXPECT_TRUE(WaitForDisassembly([&] { return listener.stops > before && device->IsTargetHaltedCopy(); }));
        return U64(device->GetCurrentPC());
    }

    U64 RunTo(U64 address)
    {
        const int before = listener.stops;
        EXPECT_EQ(device->RunToAsync(address), 0);
        return WaitStop(before);
    }

    // Runs to the start of a line of main's file and waits until the window
    // shows the PC there; the line's location. A failure is the test's.
    CSrcLoc HaltAtMainLine(U32 line)
    {
        const CSrcLoc loc{GetSourceLocAtAddr(Function("main")).fileId, line, 0, 0};
        const U64 start = GetSourceLineAddr(loc);
        EXPECT_NE(start, ~U64(0));
        EXPECT_EQ(RunTo(start), start);
        EXPECT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == start; }));
        return loc;
    }

    // Unwinds the whole call stack of the halt (the call stack window does
    // this in the program).
    bool Unwind(int frames)
    {
        CCallStack* stack = CCallStack::Instance();
        stack->UnwindAll();
        return WaitForDisassembly(
            [&] { return !stack->IsPassActive() && stack->GetFrames().size() >= frames; }, 20000);
    }

    bool DeviceHasBreakpoint(U64 address) const
    {
        std::vector<BP> list(BP_LIST_SIZE);
        const int n = device->BpListCopyUsed(list.data());
        for (int i = 0; i < n; ++i) {
            if (list[size_t(i)].Addr == address && list[size_t(i)].State == BP_STATE_ON)
                return true;
        }
        return false;
    }

    // The visible row of a source line; -1 when it is not in view.
    int VisibleRow(int line) const
    {
        CSourceEditor* editor = window->GetTextEditor();
        const int row = editor->GetRowOfSourceLine(line) - editor->GetFirstVisibleRow();
        return row >= 0 && row < editor->GetVisibleRows() ? row : -1;
    }

    int Marker(int line, int layer) const
    {
        const int row = VisibleRow(line);
        return row < 0 ? -1 : window->GetSideBar()->GetMarker(row, layer);
    }

    bool IsCallSiteColour(QRgb colour) const
    {
        return colour == GetApplicationColor(COLOR_CALL_SITE_ACTIVE).rgba()
            || colour == GetApplicationColor(COLOR_CALL_SITE_INACTIVE).rgba();
    }

    bool IsPcColour(QRgb colour) const
    {
        return colour == GetApplicationColor(COLOR_PC_ACTIVE).rgba()
            || colour == GetApplicationColor(COLOR_PC_INACTIVE).rgba();
    }

    QString elf;
    CDevice* device = nullptr;
    std::unique_ptr<DisassemblyProgram> program;
    SourcePcListener listener;
    std::unique_ptr<SourceWindowScope> scope;
    CSourceWindow* window = nullptr;
};

} // namespace

// A halt three calls deep: the PC line is addr2line's line of the PC, and
// each caller's call site is marked; selecting a caller frame moves the
// arrow onto its line.
TEST_F(SourceWindowPcTest, PcLineAndCallSitesFollowAHalt)
{
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    const U64 pc = RunTo(Function("level3"));
    ASSERT_EQ(pc, Function("level3"));
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == pc; }));

    const QList<SourcePcFileLine> expected = Addr2Line(elf, pc, false);
    ASSERT_FALSE(expected.isEmpty());
    const CSrcLoc loc = window->GetPcLocation();
    ASSERT_TRUE(loc.IsValid());
    EXPECT_EQ(FileNameOfPath(GetSourceFilePath(loc.fileId)), expected.first().file);
    EXPECT_EQ(int(loc.line), expected.first().line);
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path), expected.first().file);
    CSourceEditor* editor = window->GetTextEditor();
    EXPECT_TRUE(IsPcColour(editor->GetLineHighlight(int(loc.line))));
    EXPECT_EQ(Marker(int(loc.line), 2), SIDEBAR_ICON_PC);

    // level3 <- level2 <- level1 <- main.
    ASSERT_TRUE(Unwind(4));
    const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
    int marked = 0;
    for (int i = 1; i < frames.size() && i <= 2; ++i) {
        const CSrcLoc site = frames[i].GetSourceLocation();
        ASSERT_EQ(site.fileId, loc.fileId) << i;
        const QList<SourcePcFileLine> caller = Addr2Line(elf, frames[i].pc, false);
        ASSERT_FALSE(caller.isEmpty());
        EXPECT_EQ(int(site.line), caller.first().line) << i;
        EXPECT_TRUE(IsCallSiteColour(editor->GetLineHighlight(int(site.line)))) << i;
        ++marked;
    }
    EXPECT_EQ(marked, 2);

    // The caller frame selected: its line gets the caller arrow, the PC
    // line loses its arrow.
    CCallStack::Instance()->SelectFrame(1);
    window->UpdateSidebar();
    const int callerLine = int(frames[1].GetSourceLocation().line);
    EXPECT_EQ(Marker(callerLine, 2), SIDEBAR_ICON_CALLER_FRAME);
    EXPECT_EQ(Marker(int(loc.line), 2), 0);
    CCallStack::Instance()->SelectFrame(0);
    window->UpdateSidebar();
    EXPECT_EQ(Marker(int(loc.line), 2), SIDEBAR_ICON_PC);

    // Running: no PC mark, no call-site highlight.
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitForDisassembly([&] { return !device->IsTargetHaltedCopy(); }));
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == ~U64(0); }));
    EXPECT_FALSE(editor->HasLineHighlight(int(loc.line)));
    EXPECT_EQ(Marker(int(loc.line), 2), 0);
    const int before = listener.stops;
    ASSERT_EQ(device->HaltAsync(), 0);
    WaitStop(before);
}

// Halted at main in the inlined helper: the PC line and the inline call
// site are addr2line's; a side-bar click sets a breakpoint at the line's
// lowest address that the running target stops at, and a second click
// clears it.
TEST_F(SourceWindowPcTest, HaltInMainAndSidebarBreakpoints)
{
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    const U64 main = Function("main");
    const CSrcLoc mainLoc = GetSourceLocAtAddr(main);
    ASSERT_TRUE(mainLoc.IsValid());
    // The body of the inlined helper (main.c line 7).
    const QList<U64> inlined = GetSourceLineAddrs(CSrcLoc{mainLoc.fileId, 7, 0, 0});
    ASSERT_FALSE(inlined.isEmpty());
    const U64 pc = RunTo(inlined.first());
    ASSERT_EQ(pc, inlined.first());
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == pc; }));
    const QList<SourcePcFileLine> chain = Addr2Line(elf, pc, true);
    ASSERT_GE(chain.size(), 2);
    EXPECT_EQ(int(window->GetPcLocation().line), chain.at(0).line);
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path), QStringLiteral("main.c"));

    ASSERT_TRUE(Unwind(2));
    CSourceEditor* editor = window->GetTextEditor();
    EXPECT_TRUE(IsCallSiteColour(editor->GetLineHighlight(chain.at(1).line))) << chain.at(1).line;

    // A click on the side bar row of "g_result = fact(5u);".
    const int line = 19;
    const U64 lowest = GetSourceLineAddr(CSrcLoc{mainLoc.fileId, U32(line), 0, 0});
    ASSERT_NE(lowest, ~U64(0));
    const int row = VisibleRow(line);
    ASSERT_GE(row, 0);
    QSignalSpy selected(window, &CWindow::SrcLocSelected);
    const int height = editor->GetLineHeight();
    QTest::mouseClick(window->GetSideBar(), Qt::LeftButton, {}, QPoint(4, row * height + height / 2));
    ASSERT_TRUE(WaitForDisassembly([&] { return DeviceHasBreakpoint(lowest); }));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).value<CSrcLoc>().line, U32(line));
    EXPECT_TRUE(WaitForDisassembly([&] { return Marker(line, 1) == SIDEBAR_ICON_BP; }));
    EXPECT_EQ(Marker(chain.at(0).line, 2), SIDEBAR_ICON_PC);
    EXPECT_FALSE(qtest_support::saveScreenshot(window, QStringLiteral("source_view"),
                                               QStringLiteral("source_window_pc_call_site_breakpoint"))
                     .isEmpty());

    // The probe has it: the running target stops there.
    const int before = listener.stops;
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    EXPECT_EQ(WaitStop(before), lowest);

    // A right click only selects the line; a left click clears the breakpoint.
    selected.clear();
    window->OnSidebarClicked(VisibleRow(line), Qt::RightButton);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_TRUE(DeviceHasBreakpoint(lowest));
    window->OnSidebarClicked(VisibleRow(line), Qt::LeftButton);
    EXPECT_TRUE(WaitForDisassembly([&] { return !DeviceHasBreakpoint(lowest); }));
    EXPECT_TRUE(WaitForDisassembly([&] { return Marker(line, 1) == SIDEBAR_ICON_CODE_DOT; }));
}

// A step from a collapsed line runs to another line; from the same line
// expanded it runs one instruction.
TEST_F(SourceWindowPcTest, StepsByLineCollapsedAndByInstructionExpanded)
{
    const CSrcLoc counterLine = HaltAtMainLine(13);
    ASSERT_FALSE(HasFailure());

    int before = listener.stops;
    window->StepIntoAsync();
    const U64 afterLine = WaitStop(before);
    const CSrcLoc reached = GetSourceLocAtAddr(afterLine);
    EXPECT_EQ(reached.fileId, counterLine.fileId);
    EXPECT_NE(reached.line, 13u);
    EXPECT_TRUE(IsLineStartAddr(afterLine)) << std::hex << afterLine;

    HaltAtMainLine(13);
    ASSERT_FALSE(HasFailure());
    CSourceEditor* editor = window->GetTextEditor();
    editor->RequestLineExpansion(counterLine);
    const int sourceRow = editor->GetRowOfSourceLine(13);
    ASSERT_TRUE(editor->GetLine(sourceRow).isExpanded);
    const QList<U64> instructions = editor->GetLine(sourceRow).instructionAddresses;
    ASSERT_GE(instructions.size(), 2);
    // The PC's row is now its instruction row.
    EXPECT_EQ(window->GetPcTextPos(), QPoint(0, sourceRow + 1));

    before = listener.stops;
    window->StepIntoAsync();
    EXPECT_EQ(WaitStop(before), instructions.at(1));
    // Past the first instruction the arrow sits on the instruction row.
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == instructions.at(1); }));
    window->UpdateSidebar();
    const int first = editor->GetFirstVisibleRow();
    EXPECT_EQ(window->GetSideBar()->GetMarker(sourceRow + 2 - first, 2), SIDEBAR_ICON_PC);
    EXPECT_EQ(window->GetSideBar()->GetMarker(sourceRow - first, 2), 0);

    before = listener.stops;
    window->StepOverAsync();
    EXPECT_EQ(WaitStop(before), instructions.size() > 2 ? instructions.at(2) : U64(device->GetCurrentPC()));
}

// A step pressed before the window has shown where the last one stopped
// goes by the row of the PC the processor has reached, not by the row the
// window still shows: the window's PC on an expanded line's instruction row
// does not make the step from the next line an instruction step.
TEST_F(SourceWindowPcTest, StepGoesByTheRowOfThePcTheProcessorReached)
{
    const CSrcLoc counterLine = HaltAtMainLine(13);
    ASSERT_FALSE(HasFailure());
    const U64 start = GetSourceLineAddr(counterLine);
    CSourceEditor* editor = window->GetTextEditor();
    editor->RequestLineExpansion(counterLine);
    const int sourceRow = editor->GetRowOfSourceLine(13);
    ASSERT_TRUE(editor->GetLine(sourceRow).isExpanded);
    ASSERT_EQ(window->GetPcTextPos(), QPoint(0, sourceRow + 1));

    // A step the window has not heard of yet: its report waits unread.
    DEVICE_JOB step{};
    step.Type = JT_STEP_OVER;
    ASSERT_EQ(ScheduleJob(device, &step), 0);
    ASSERT_TRUE(WaitForDeviceState(
        [&] {
            return !IsRunControlJobUnfinished(device) && device->IsTargetHaltedCopy() && !device->IsSourceStepActive();
        },
        DeviceWaitEvents::None, qtest_support::WaitLimitMs(20000)));
    const U64 reached = U64(device->GetProcessorPC());
    const QList<SourcePcFileLine> reachedPlace = Addr2Line(elf, reached, false);
    ASSERT_FALSE(reachedPlace.isEmpty());
    ASSERT_NE(reachedPlace.first().line, 13) << std::hex << reached;
    ASSERT_TRUE(IsLineStartAddr(reached)) << std::hex << reached;
    ASSERT_EQ(window->GetPcAddress(), start);

    window->StepOverAsync();
    ASSERT_TRUE(WaitForDisassembly([&] {
        return !IsRunControlJobUnfinished(device) && device->IsTargetHaltedCopy() && !device->IsSourceStepActive()
            && U64(device->GetProcessorPC()) != reached;
    }));
    // A line step: it ends at the start of another line (addr2line), not one
    // instruction on.
    const U64 stop = U64(device->GetProcessorPC());
    const QList<SourcePcFileLine> stopPlace = Addr2Line(elf, stop, false);
    ASSERT_FALSE(stopPlace.isEmpty());
    EXPECT_NE(stopPlace.first().line, reachedPlace.first().line) << std::hex << stop;
    EXPECT_TRUE(IsLineStartAddr(stop)) << std::hex << stop;
}

// Value tool tips at a halt in main show what gdb's print shows for the
// same globals.
TEST_F(SourceWindowPcTest, ValueToolTipsMatchGdbPrint)
{
    QUELT_REQUIRE_TOOL(gdb, "gdb-multiarch");
    const CSrcLoc mainLoc = GetSourceLocAtAddr(Function("main"));
    const U64 start = GetSourceLineAddr(CSrcLoc{mainLoc.fileId, 13, 0, 0});
    ASSERT_EQ(RunTo(start), start);
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == start; }));
    CSourceEditor* editor = window->GetTextEditor();
    const int row = editor->GetRowOfSourceLine(13);
    CToolTip* tip = CToolTip::Instance();
    for (const char* name : {"g_flags.count", "g_flags.delta", "g_array[4]", "g_array[15]", "g_const_table[6]",
                             "g_word.u32", "g_state.id", "g_state.bytes[3]", "g_state_ptr->id", "g_mode"}) {
        SCOPED_TRACE(name);
        const QString expression = QString::fromLatin1(name);
        tip->Cancel();
        window->ShowValueToolTip(expression, QPoint(10, 10), row, true);
        ASSERT_TRUE(tip->IsShowPending() || tip->isVisible());
        EXPECT_EQ(tip->Text(), expression);
        const QStringList names = tip->RowNames();
        const QStringList values = tip->RowValues();
        const qsizetype dec = names.indexOf(QStringLiteral("Dec"));
        ASSERT_GE(dec, 0);
        const QString printed = GdbPrint(elf, QString(), expression);
        ASSERT_FALSE(printed.isEmpty());
        if (QString::fromLatin1(name) == QLatin1String("g_mode")) {
            // An enumeration: its name first.
            EXPECT_TRUE(values.at(dec).startsWith(printed)) << values.at(dec).toStdString();
            continue;
        }
        // The tool tip groups digits; gdb adds the character to a byte.
        const QString shown = QString(values.at(dec)).remove(QChar(0x2008)).remove(QLatin1Char(' '));
        EXPECT_EQ(shown, printed.section(QLatin1Char(' '), 0, 0));
        // Negative values: gdb's /x shows the field's own width, the tool
        // tip the promoted one.
        if (printed.startsWith(QLatin1Char('-')))
            continue;
        const qsizetype hex = names.indexOf(QStringLiteral("Hex"));
        ASSERT_GE(hex, 0);
        const QString printedHex = GdbPrint(elf, QStringLiteral("/x"), expression);
        EXPECT_EQ(QString(values.at(hex)).remove(QChar(0x2008)).remove(QLatin1Char(' ')).toULongLong(nullptr, 16),
                  printedHex.toULongLong(nullptr, 16))
            << values.at(hex).toStdString() << " vs " << printedHex.toStdString();
    }
    // A text that names nothing shows no tool tip.
    tip->Cancel();
    window->ShowValueToolTip(QStringLiteral("no_such_name"), QPoint(10, 10), row, true);
    EXPECT_FALSE(tip->IsShowPending()) << tip->Text().toStdString();
}

// A word no symbol answers that names a register shows the register
// catalogue's tool tip; the disassembly window asks the catalogue first.
TEST_F(SourceWindowPcTest, RegisterNamesShowTheRegisterToolTip)
{
    QStringList asked;
    SetRegisterToolTipSource([&asked](const QString& name, int) {
        asked << name;
        return name == QLatin1String("CTRL") || name == QLatin1String("g_counter");
    });
    const CSrcLoc mainLoc = GetSourceLocAtAddr(Function("main"));
    const int row = window->GetTextEditor()->GetRowOfSourceLine(int(mainLoc.line));
    CToolTip* tip = CToolTip::Instance();
    tip->Cancel();
    window->ShowValueToolTip(QStringLiteral("CTRL"), QPoint(10, 10), row, true);
    EXPECT_EQ(asked, QStringList({"CTRL"}));
    // A symbol's own tool tip comes first in the source.
    asked.clear();
    window->ShowValueToolTip(QStringLiteral("g_counter"), QPoint(10, 10), row, true);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(tip->Text(), QStringLiteral("g_counter"));
    // Neither: no tool tip.
    tip->Cancel();
    window->ShowValueToolTip(QStringLiteral("no_such_name"), QPoint(10, 10), row, true);
    EXPECT_FALSE(tip->IsShowPending());

    asked.clear();
    CDisassemblyWindow* disassembly = CDisassemblyWindow::Instance();
    EXPECT_TRUE(disassembly->ShowValueToolTip(INT32_MAX, QStringLiteral("g_counter"), false, 0));
    EXPECT_EQ(asked, QStringList({"g_counter"})) << "registers first";
    SetRegisterToolTipSource(nullptr);
    tip->Cancel();
}

// A line step into a function of another file: the window shows the callee's
// file, and its header bar names the function the PC is in, also after the
// document was left and shown again.
TEST_F(SourceWindowPcTest, HeaderBarNamesTheFunctionEntered)
{
    // main.c:19, "g_result = fact(5u);".
    const CSrcLoc mainLoc = GetSourceLocAtAddr(Function("main"));
    const U64 call = GetSourceLineAddr(CSrcLoc{mainLoc.fileId, 19, 0, 0});
    ASSERT_NE(call, ~U64(0));
    ASSERT_EQ(RunTo(call), call);
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == call; }));
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "main");

    const int before = listener.stops;
    window->StepIntoAsync();
    const U64 pc = WaitStop(before);
    const U64 fact = Function("fact");
    // The step ends on the first instruction with a new line: the callee's
    // entry, the row of its opening brace.
    EXPECT_EQ(pc, fact);
    ASSERT_EQ(GetFunctionAtAddr(pc, false), GetFunctionAtAddr(fact, false)) << std::hex << pc;
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == pc; }));
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path).toStdString(), "work.c");
    // work.c's first entry in name order is bump_static; the box shows the
    // function the PC is in.
    ASSERT_GT(window->ui.comboBoxSymbols->findText(QStringLiteral("bump_static")), -1);
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "fact");

    // Leaving the document and coming back keeps it.
    window->Open(CSourceWindow::PathOfSrcLoc(mainLoc));
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path).toStdString(), "main.c");
    window->Open(CSourceWindow::PathOfSrcLoc(GetSourceLocAtAddr(pc)));
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "fact");
}
