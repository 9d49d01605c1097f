// The call stack window driven by the call-frame test program halted on the
// simulated Cortex-M3: its rows against gdb's "bt" for the same program
// halted at the same point in QEMU (frames, parameter texts, source lines),
// activating and selecting frames, the parameter options, the row order of
// the two layouts, a pass ended early, and a stack as deep as the depth
// limit. Its model and the sort proxy run under QAbstractItemModelTester.
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "views/callstack/CCallStackDataModel.h"
#include "views/callstack/CCallStackWindow.h"
#include "views/callstack/CallStackNews.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "tests/support/CoreModuleOverrides.h"
#include "target/TraxoApi.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/UiOverrides.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/symbols/TargetSession.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CSortFilter.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QTimer>

#include <QRegularExpression>

#include <memory>

using namespace symbols_test;

namespace {

using Model = CCallStackDataModel;

// ---------------------------------------------------------------- gdb

struct GdbBacktraceFrame {
    QString function;
    QString arguments; // between the parentheses
    QString file;
    int line = 0;
};

// gdb's "bt" for the firmware in QEMU halted at the hits-th arrival at
// address, past main as our frames go, with parameters as they are now
// (not also their values at entry); empty when QEMU or gdb could not be
// run.
QList<GdbBacktraceFrame> CallStackWindowGdbBacktrace(const QString& gdbPath, const QString& elf, U64 address,
                                                     int hits)
{
    QList<GdbBacktraceFrame> frames;
    qtest_support::QemuGdbServer qemu;
    QString why;
    if (!qemu.Start(elf, why))
        return frames;
    QStringList commands{QStringLiteral("set pagination off"), QStringLiteral("set width 0"),
                         QStringLiteral("set backtrace past-main on"), QStringLiteral("set print entry-values no"),
                         QStringLiteral("target remote %1").arg(QString::fromStdString(qemu.HostPort())),
                         QStringLiteral("break *0x%1").arg(address, 0, 16)};
    for (int i = 0; i < hits; ++i)
        commands << QStringLiteral("continue");
    commands << QStringLiteral("bt");
    static const QRegularExpression row(
        QStringLiteral(R"(^#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+) \((.*)\)(?: at (\S+):(\d+))?\s*$)"));
    for (const QString& line : Gdb(gdbPath, elf, commands)) {
        if (const auto m = row.match(line.trimmed()); m.hasMatch())
            frames.append({m.captured(2), m.captured(3), m.captured(4), m.captured(5).toInt()});
    }
    return frames;
}

// ---------------------------------------------------------------- fixture

// Show.Source, Show.Disassembly and Show.Data as the main window links
// them: each run records its arguments.
struct CallStackWindowCommands {
    command_test::CommandWindow host;
    QList<QPair<int, QStringList>> runs;
    CallStackWindowCommands()
    {
        for (const int id : {155, 157, 160})
            host.add(id, [this, id] { runs.append({id, GetCommandArguments(id)}); });
        host.link();
    }
};

CallStackWindowCommands& SharedCallStackCommands()
{
    static CallStackWindowCommands commands;
    return commands;
}

class CallStackWindowTarget : public TargetValues {
protected:
    void TearDown() override
    {
        testers.clear();
        window.reset();
        // The frame register table as the depth preference's default has it.
        if (Core::IsInitialized())
            Core::ResizeFrameRegCache(U32(SysVarDefaultValue(SysVarAt(PREF_CALLSTACK_DEPTH_LIMIT))),
                                      Core::GetStaticInfo().MaxUnwindRegIndex + 1);
        StopTarget();
        SetSelectedFrameSource({});
        SetTraceItemAddressReader(nullptr);
        SetBacktraceSelection(-1);
        for (const int id : {PREF_CALLSTACK_LAYOUT, PREF_CALLSTACK_DEPTH_LIMIT, PREF_CALLSTACK_PARAM_NAMES,
                             PREF_CALLSTACK_PARAM_VALUES, PREF_CALLSTACK_PARAM_TYPES})
            ResetSysVar(id);
        Core::FreeDataItems();
        TargetValues::TearDown();
    }

    // The program open, the target halted at reset with the program in
    // flash, and the window made the way the main window makes it, with
    // parameter names and values shown. False with the reason when
    // something is missing.
    bool Start(const char* name)
    {
        SharedCallStackCommands().runs.clear();
        if (!Open(name))
            return false;
        Core::BuildDataItems();
        SetSelectedFrameSource(CallStackFrameSource());
        if (!StartTarget()) {
            if (!IsTraxoApiLoaded())
                skipReason = "probe library libTraxo_x64.so not built";
            return false;
        }
        SetPreference(PREF_CALLSTACK_PARAM_NAMES, 1);
        SetPreference(PREF_CALLSTACK_PARAM_VALUES, 1);
        // The main window hands every window the call stack's news.
        HandCallStackNewsToWindows();
        window = std::make_unique<CCallStackWindow>(nullptr);
        window->resize(900, 240);
        window->show();
        model = window->GetCallStackModel();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            window->GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        QObject::connect(CCallStack::Instance(), &CCallStack::UnwindComplete, window.get(), [this] { ++passes; });
        return true;
    }

    void SetPreference(int id, I64 value)
    {
        SysVarSetValue(SysVarAt(id), U64(value), false);
        if (window)
            window->SetPreference(id, value);
    }

    U64 FunctionAddress(const char* name) const
    {
        const I64 index = session->SymbolIndex(QLatin1String(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? ~U64(0) : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    // Runs to the address; the halt starts the window's pass, which is
    // waited for.
    void HaltAt(U64 address, int hits = 1)
    {
        for (int i = 0; i < hits && !HasFatalFailure(); ++i) {
            const int before = passes;
            RunTo(address);
            ASSERT_TRUE(DrainUntil([&] { return passes > before; })) << "no pass after the halt";
        }
    }

    // The window as a person sees it: the filter bar lays its parts out in
    // timer ticks.
    void ScreenshotCallStack(const QString& name)
    {
        QCoreApplication::processEvents();
        if (auto* bar = window->findChild<CFilterHeaderView*>()) {
            const QTimer* timer = bar->findChild<QTimer*>();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !timer || !timer->isActive(); }, 10000));
            // The filter bar is hidden: the rows start under the header.
            EXPECT_TRUE(bar->ui.frameFilterBar->isHidden());
            EXPECT_EQ(bar->ui.frameTableView->geometry().top(), bar->ui.frameTableHeader->geometry().bottom() + 1);
        }
        EXPECT_FALSE(qtest_support::saveScreenshot(window.get(), QStringLiteral("callstack"), name).isEmpty());
    }

    QString Cell(int row, int column) const { return model->index(row, column).data().toString(); }

    // The frame rows as the view shows them, top to bottom (source rows).
    QList<int> ViewOrder() const
    {
        QList<int> rows;
        const QAbstractItemModel* proxy = window->GetProxy();
        for (int r = 0; r < proxy->rowCount(); ++r)
            rows.append(window->GetProxy()->mapToSource(proxy->index(r, 0)).row());
        return rows;
    }

    std::unique_ptr<CCallStackWindow> window;
    Model* model = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    int passes = 0;
};

// A window that notes the call stack news the window framework hands it.
class CallStackNewsListener : public CWindow {
public:
    CallStackNewsListener()
        : CWindow(nullptr, QStringLiteral("Call Stack News"))
    {
    }
    void OnCallFrameEvaluated(int frame, U32, U64*, U8*) override { frames.append(frame); }
    void OnCallStackUnwinded() override { ++unwinds; }
    QList<int> frames;
    int unwinds = 0;
};

struct CallStackWindowStop {
    const char* elf;
    const char* function;
    bool afterPrologue;
    int hits;
};

// ---------------------------------------------------------------- tests

// At a halt in the leaf of a call chain the rows are gdb's frames: the
// function column reads as gdb's "name (arguments)" (a prototyped function
// without parameters shows "(void)" where gdb leaves the parentheses
// empty), each frame's
// source line is gdb's, and the last row says why the stack ends. Stops:
// the 3-deep chain, an inlined frame with a call inside it, the recursion,
// and the chain and the recursion at -O2, where parameters live in
// registers.
TEST_F(CallStackWindowTarget, RowsMatchGdbBacktrace)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const QList<CallStackWindowStop> stops{
        {"cm3_frames_O0.elf", "level3", true, 1},
        {"cm3_frames_O0.elf", "frames_leaf", true, 1},
        {"cm3_frames_O0.elf", "fact", true, 4},
        {"cm3_frames_O2.elf", "level3", false, 2},
        {"cm3_frames_O2.elf", "fact", false, 3},
    };
    for (const CallStackWindowStop& s : stops) {
        SCOPED_TRACE(std::string(s.elf) + " " + s.function + " hit " + std::to_string(s.hits));
        if (!Start(s.elf))
            GTEST_SKIP() << skipReason;
        U64 address = FunctionAddress(s.function);
        if (s.afterPrologue)
            address = FindLineStartAfter(address);
        HaltAt(address, s.hits);
        const QList<GdbBacktraceFrame> gdb = CallStackWindowGdbBacktrace(gdbPath, elf, address, s.hits);
        ASSERT_FALSE(gdb.isEmpty()) << "QEMU/gdb run failed";

        const QList<CCallFrame> frames = CCallStack::Instance()->GetFrames();
        ASSERT_EQ(frames.size(), gdb.size());
        ASSERT_EQ(model->rowCount(), frames.size() + 1);
        for (int i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const QString arguments = gdb[i].arguments.isEmpty() ? QStringLiteral("void") : gdb[i].arguments;
            const QString expected = gdb[i].function + QStringLiteral(" (") + arguments + QLatin1Char(')');
            // A caller's parameter whose location ends at the call is looked
            // up at the call's last byte, as gdb looks it up: where gdb has
            // no value the row has none (an empty value text).
            const QString function = Cell(i, Model::COLUMN_FUNCTION);
            EXPECT_EQ(function, QString(expected).replace(QStringLiteral("=<optimized out>"), QStringLiteral("=")));
            const CSrcLoc location = frames[i].GetSourceLocation();
            EXPECT_EQ(int(location.line), gdb[i].line);
            // The Source column ("file:line:column") names gdb's line: the
            // caller of an inlined frame is at the line of the inlined call.
            const int columnLine = Cell(i, Model::COLUMN_SOURCE).section(QLatin1Char(':'), 1, 1).toInt();
            EXPECT_EQ(columnLine, gdb[i].line) << Cell(i, Model::COLUMN_SOURCE).toStdString();
            EXPECT_EQ(Cell(i, Model::COLUMN_PC), FormatHexValue(frames[i].pc, 8, false, true, true));
        }
        const int stop = int(frames.size());
        EXPECT_TRUE(Cell(stop, Model::COLUMN_FUNCTION).startsWith(QStringLiteral("Top of stack")));
        EXPECT_EQ(Cell(stop, Model::COLUMN_FUNCTION), CCallStack::Instance()->FormatUnwindStopReason());
        for (int column = 1; column < Model::COLUMN_COUNT; ++column)
            EXPECT_TRUE(Cell(stop, column).isEmpty()) << column;
        EXPECT_FALSE(model->index(stop, 0).data(RegularRowRole).toBool());
        EXPECT_TRUE(model->index(0, 0).data(RegularRowRole).toBool());
        // Frame 0 is selected: the current-frame arrow, and the view's
        // current row.
        EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).isNull());
        EXPECT_TRUE(model->index(1, 0).data(Qt::DecorationRole).isNull());
        EXPECT_EQ(window->MapToSource(window->GetCurrentIndex(-1)).row(), 0);

        if (QByteArray(s.function) == "level3" && s.afterPrologue)
            ScreenshotCallStack(QStringLiteral("level3_O0"));
        if (QByteArray(s.function) == "frames_leaf")
            ScreenshotCallStack(QStringLiteral("inlined_O0"));
        TearDown();
    }
}

// Stack Frame and Stack Used are right-aligned to one width per column;
// the numbers are the frame sizes, SP and the usage from each frame out.
TEST_F(CallStackWindowTarget, NumberColumnsAlign)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FunctionAddress("fact"), 5);
    const CCallStack* stack = CCallStack::Instance();
    const QList<CCallFrame> frames = stack->GetFrames();
    ASSERT_EQ(frames.size(), 7) << "fact five times, main, Reset_Handler";
    const qsizetype at = Cell(0, Model::COLUMN_STACK_FRAME).indexOf(QStringLiteral(" @ "));
    const qsizetype usedWidth = Cell(0, Model::COLUMN_STACK_USED).size();
    ASSERT_GT(at, 0);
    for (int i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QString frameText = Cell(i, Model::COLUMN_STACK_FRAME);
        EXPECT_EQ(frameText.indexOf(QStringLiteral(" @ ")), at) << frameText.toStdString();
        EXPECT_EQ(frameText.left(at).trimmed().toUInt(), frames[i].frameSize);
        EXPECT_TRUE(frameText.endsWith(FormatHexValue(frames[i].sp, 8, false, true, true)));
        const QString used = Cell(i, Model::COLUMN_STACK_USED);
        EXPECT_EQ(used.size(), usedWidth);
        EXPECT_EQ(used.trimmed().toULongLong(), stack->GetStackUsage(i));
        EXPECT_EQ(model->index(i, Model::COLUMN_STACK_USED).data(ValueRole).toULongLong(), stack->GetStackUsage(i));
        EXPECT_EQ(Cell(i, Model::COLUMN_RETURN_ADDRESS), frames[i].GetReturnAddressText());
    }
    EXPECT_EQ(usedWidth, CallStackColumnWidth(stack->GetStackUsage(0)));
}

// Enter on a caller's row shows its source (Show.Source with its PC, the
// disassembly window being closed) and makes it the frame that values are
// read in: its PC for the layers below, and its own parameter's value, as
// gdb reads it in that frame. The stop-reason row neither activates nor
// stays current.
TEST_F(CallStackWindowTarget, ActivatingAFrameShowsItsSourceAndSelectsIt)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    const QList<CCallFrame> frames = CCallStack::Instance()->GetFrames();
    ASSERT_EQ(frames.size(), 5);
    window->show();
    CTreeView* view = window->GetView();
    QList<int> evaluated;
    QObject::connect(CCallStack::Instance(), &CCallStack::EvalFrameDone, window.get(),
                     [&](int index, U32, U64*, U8*) { evaluated.append(index); });
    // Other windows hear the selection through the window framework, each
    // news once.
    CallStackNewsListener listener;

    auto& commands = SharedCallStackCommands();
    commands.runs.clear();
    view->setCurrentIndex(window->MapFromSource(model->index(1, 0)));
    QTest::keyClick(view, Qt::Key_Return);
    const QString pc = QString::fromLatin1(FormatHexText(frames[1].pc, 8, true));
    ASSERT_EQ(commands.runs.size(), 1) << commands.runs.last().first;
    EXPECT_EQ(commands.runs[0].first, 157);
    EXPECT_EQ(commands.runs[0].second, QStringList{pc});
    EXPECT_EQ(GetSourceLocAtAddr(frames[1].pc).line, frames[1].GetSourceLocation().line);

    EXPECT_EQ(CCallStack::Instance()->GetSelectedFrameIndex(), 1);
    EXPECT_TRUE(evaluated.contains(1));
    EXPECT_EQ(listener.frames, evaluated);
    EXPECT_EQ(CoreServices().SelectedFrame(), 1u);
    // Its locals are looked up at its call's last byte, as gdb's are.
    EXPECT_EQ(CoreServices().SelectedProgramCounter(), frames[1].pc + Core::GetItemSize(frames[1].pc) - 1);
    EXPECT_EQ(window->MapToSource(window->GetCurrentIndex(-1)).row(), 1);
    EXPECT_TRUE(model->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_FALSE(model->index(1, 0).data(Qt::DecorationRole).isNull());
    // level2's v (level1's v + 1) read in the selected frame.
    UpdateLocalScope(frames[1].pc);
    const QList<ELF_SYM_HANDLE> handles = FindSymbolsByName(QStringLiteral("v"), false, true, false, false, false);
    ASSERT_FALSE(handles.isEmpty());
    CSymbol v = CSymbol::CSymbolFromEntry(handles.first(), ~U64(0), -1, nullptr);
    v.MarkAsRoot();
    v.SetValueBytes(v.ReadValue());
    EXPECT_EQ(v.FormatValue(0, true), QStringLiteral("2"));
    EXPECT_EQ(model->GetParameterText(1), QStringLiteral("v=2"));

    // The stop-reason row: a click moves the current row back to the
    // selected frame; Enter on it runs nothing.
    const QModelIndex stopRow = window->MapFromSource(model->index(5, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(stopRow).center());
    EXPECT_EQ(window->MapToSource(window->GetCurrentIndex(-1)).row(), 1);
    commands.runs.clear();
    window->OnItemActivated(model->index(5, 0));
    EXPECT_TRUE(commands.runs.isEmpty());
    EXPECT_EQ(CCallStack::Instance()->GetSelectedFrameIndex(), 1);

    // A new halt selects frame 0 again.
    const int passesBefore = passes;
    const int unwindsBefore = listener.unwinds;
    HaltAt(FunctionAddress("level3"));
    EXPECT_EQ(listener.unwinds - unwindsBefore, passes - passesBefore);
    EXPECT_EQ(CCallStack::Instance()->GetSelectedFrameIndex(), 0);
    EXPECT_EQ(CoreServices().SelectedFrame(), 0u);
}

// A backtrace position in the instruction trace selects the frame of its
// function; the current PC selects frame 0.
TEST_F(CallStackWindowTarget, BacktraceSelectionSelectsTheFrameOfItsFunction)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    static U64 s_traceAddress = 0;
    s_traceAddress = CCallStack::Instance()->GetFrames().at(2).pc;
    SetTraceItemAddressReader([](U64 index, U64* address) {
        *address = s_traceAddress;
        return index == 0;
    });
    SetBacktraceSelection(1);
    window->OnBacktraceSelectionChanged(1);
    EXPECT_EQ(CCallStack::Instance()->GetSelectedFrameIndex(), 2);
    EXPECT_EQ(window->MapToSource(window->GetCurrentIndex(-1)).row(), 2);
    SetBacktraceSelection(0);
    window->OnBacktraceSelectionChanged(0);
    EXPECT_EQ(CCallStack::Instance()->GetSelectedFrameIndex(), 0);
}

// Each combination of the three parameter options, on the frame of a
// function with a parameter and on main (prototyped, none). The type is
// named as the type descriptions name uint32_t's base type.
TEST_F(CallStackWindowTarget, ParameterOptionsShapeTheFunctionColumn)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    ASSERT_EQ(Cell(3, Model::COLUMN_FUNCTION).left(4), QStringLiteral("main"));
    struct Case {
        int names, values, types;
        const char* level3;
        const char* main;
    };
    const Case cases[] = {
        {1, 1, 1, "level3 (ulong v=3)", "main (void)"},
        {1, 0, 0, "level3 (v)", "main (void)"},
        {0, 1, 0, "level3 (3)", "main (void)"},
        {0, 0, 1, "level3 (ulong)", "main (void)"},
        {0, 1, 1, "level3 (ulong 3)", "main (void)"},
        {0, 0, 0, "level3", "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level3);
        SetPreference(PREF_CALLSTACK_PARAM_NAMES, c.names);
        SetPreference(PREF_CALLSTACK_PARAM_VALUES, c.values);
        SetPreference(PREF_CALLSTACK_PARAM_TYPES, c.types);
        EXPECT_EQ(Cell(0, Model::COLUMN_FUNCTION), QLatin1String(c.level3));
        EXPECT_EQ(Cell(3, Model::COLUMN_FUNCTION), QLatin1String(c.main));
        window->UpdateActions();
        EXPECT_EQ(window->actionCallstackShowParamNames->isChecked(), c.names != 0);
        EXPECT_EQ(window->actionCallstackShowParamTypes->isChecked(), c.types != 0);
    }
}

// "Current Frame at Top" shows the frames in stack order with the stop
// reason last; "Current Frame at Bottom" turns the whole order round, so
// that frame 0 is the last row.
TEST_F(CallStackWindowTarget, LayoutTurnsTheRowOrderRound)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    window->show();
    EXPECT_EQ(ViewOrder(), (QList<int>{0, 1, 2, 3, 4, 5}));
    SetPreference(PREF_CALLSTACK_LAYOUT, 1);
    EXPECT_EQ(ViewOrder(), (QList<int>{5, 4, 3, 2, 1, 0}));
    window->UpdateActions();
    EXPECT_FALSE(window->actionCallstackCurrFrameOnTop->isChecked());
    // A new pass with another frame count keeps the order.
    HaltAt(FunctionAddress("fact"), 2);
    EXPECT_EQ(ViewOrder().last(), 0);
    ScreenshotCallStack(QStringLiteral("bottom_up"));
    SetPreference(PREF_CALLSTACK_LAYOUT, 0);
    EXPECT_EQ(ViewOrder().first(), 0);
}

// A disabled window ends each pass as soon as frame 0 is done: frame 0 and
// its caller, whose values are not worked out, and no stop reason. Clear
// empties the window and the call stack.
TEST_F(CallStackWindowTarget, DisabledWindowPublishesAfterFrameZero)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    window->SetEnabled(false);
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    const CCallStack* stack = CCallStack::Instance();
    ASSERT_EQ(stack->GetFrames().size(), 2);
    EXPECT_EQ(stack->GetStopReason(), 0);
    EXPECT_EQ(stack->GetFrames()[1].cfaState, 3);
    EXPECT_EQ(stack->GetFrames()[1].returnAddressState, 3);
    EXPECT_EQ(model->rowCount(), 3);

    window->SetEnabled(true);
    window->Update(U64(device->GetCurrentPC()), 0);
    ASSERT_TRUE(DrainUntil([&] { return !stack->IsPassActive(); }));
    EXPECT_EQ(model->rowCount(), 6);

    QSignalSpy changed(window.get(), &CCallStackWindow::CallStackChanged);
    window->Clear();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(stack->GetFrames().isEmpty());
    EXPECT_EQ(changed.size(), 1);
}

// Once the target is let go there is no program state to walk: a pass
// then leaves no rows at all, not a frame of all-ones values with a stop
// reason about them.
TEST_F(CallStackWindowTarget, NoRowsWithoutAConnection)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    ASSERT_EQ(model->rowCount(), 6);
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        ASSERT_EQ(device->Disconnect(), 0);
    }
    ASSERT_FALSE(device->IsConnected());
    const int before = passes;
    window->Update(~U64(0), 0);
    ASSERT_TRUE(DrainUntil([&] { return passes > before; }));
    EXPECT_EQ(model->rowCount(), 0) << Cell(0, 0).toStdString() << " | " << Cell(0, 1).toStdString();
    EXPECT_TRUE(CCallStack::Instance()->GetFrames().isEmpty());
}

// A stack whose frames repeat, as deep as a large depth limit, ends with
// the limit: frames whose reads are all answered from the cache are
// carried on one after the other, not one call deeper each.
TEST_F(CallStackWindowTarget, DeepStackEndsAtTheDepthLimit)
{
    if (!Start("cm3_frames_O0.elf"))
        GTEST_SKIP() << skipReason;
    SetPreference(PREF_CALLSTACK_PARAM_NAMES, 0);
    SetPreference(PREF_CALLSTACK_PARAM_VALUES, 0);
    HaltAt(FindLineStartAfter(FunctionAddress("level3")));
    const QList<CCallFrame> clean = CCallStack::Instance()->GetFrames();
    ASSERT_EQ(clean.size(), 5);
    // level2 returns into level2 again, with its own r7: the same frame over
    // and over.
    const CCallFrame& level2 = clean[1];
    U32 count = 0;
    const ELF_SYM_LOC* rules = level2.Rules(&count);
    ASSERT_NE(rules, nullptr);
    const ELF_SYM_LOC raSlot = level2.ResolveLocation(rules[Core::GetStaticInfo().PCRegIndex]);
    const ELF_SYM_LOC r7Slot = level2.ResolveLocation(rules[7]);
    U64 level2R7 = 0;
    U8 state = 1;
    ASSERT_EQ(level2.ReadRegister(7, &level2R7, &state), 0);
    auto poke = [&](U64 address, U32 value) {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        ASSERT_EQ(Traxo().TRAXOARM_WriteMemEx(U32(address), 4, &value, 0), 4);
        CDeviceDataManager::Instance()->InvalidateCaches();
    };
    poke(raSlot.pieces[0].address, U32(clean[0].returnAddress | 1));
    poke(r7Slot.pieces[0].address, U32(level2R7));

    constexpr int kDepth = 3000;
    SetPreference(PREF_CALLSTACK_DEPTH_LIMIT, kDepth);
    const int before = passes;
    window->Update(U64(device->GetCurrentPC()), 0);
    ASSERT_TRUE(DrainUntil([&] { return passes > before; }));
    EXPECT_EQ(CCallStack::Instance()->GetFrames().size(), kDepth);
    EXPECT_EQ(CCallStack::Instance()->GetStopReason(), CCallStack::STOP_DEPTH_LIMIT);
    EXPECT_EQ(model->rowCount(), kDepth + 1);
    EXPECT_EQ(Cell(kDepth, 0), QStringLiteral("Top of stack - depth limit reached"));
}

} // namespace
