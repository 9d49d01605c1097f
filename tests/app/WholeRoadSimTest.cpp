// The main road on the simulated Cortex-M4, driven only through what a
// person uses (menus, tool-bar buttons, keys, clicks in windows, console
// lines): breakpoints with a condition and on data set in the breakpoint
// window, an expression watched and edited, locals and globals, a function
// found with quick find, memory edited in the memory window; then the
// terminal's semihosting and SWO output, the code profile, the instruction
// trace and the timeline after a run; then the RTOS window's tasks, a
// peripheral register of the board's SVD read and written, and a snapshot
// saved and loaded back; quit with the session still open, halted and
// running; and a program printing through semihosting while data and power
// sampling and the trace run. Every value is compared with what gdb, objdump,
// addr2line or nm say about the same program, and every step leaves a
// screenshot.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/RepeatedText.h"

#include "foundation/SysVars.h"
#include "target/samples/KvbSampleStore.h"
#include "target/samples/PowerSampleStore.h"
#include "target/samples/SamplingStores.h"
#include "views/terminal/CTerminalWindow.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "views/timeline/plot/PaneTimeAlignment.h"
#include "views/timeline/CTimelineWindow.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "target/trace/InstTraceStore.h"
#include "views/trace/itrace/CInstTraceWindow.h"
#include "views/trace/profile/CCodeProfileDataModel.h"
#include "views/trace/profile/CCodeProfileWindow.h"

#include <algorithm>

namespace {

using namespace app_road;

class WholeRoadSim : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4_O0.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString ShotSuite() const override { return QStringLiteral("WholeRoadSim"); }
};

TEST_F(WholeRoadSim, BreakpointsDataWatchFindAndMemory)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    WalkTheDebuggingSteps();
    ASSERT_FALSE(HasFatalFailure());
    // Quit from the halt, the session still open.
    QuitWithoutStopping();
}

// The profile tree's node of the name, searched depth first.
const CCodeProfileNode* RoadProfileNode(const CCodeProfileNode& node, const QString& name)
{
    if (node.Name == name)
        return &node;
    for (const CCodeProfileNode& child : node.Children) {
        if (const CCodeProfileNode* found = RoadProfileNode(child, name))
            return found;
    }
    return nullptr;
}

TEST_F(WholeRoadSim, TerminalProfileTraceAndTimelineAfterARun)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    // SWO on for the ITM text (SWO is then the trace source), and the
    // program's semihosting switched on.
    auto* terminal = qobject_cast<CTerminalWindow*>(main->terminalWindow);
    ShowWithTheMenu(main->ui.actionWindowShowTerminal, terminal);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetSWO (1, \"2 MHz\", \"72 MHz\")"),
                                            QStringLiteral("Project.SetSWO")));
    SemihostingOnAndTwoRunsToItmWrite();
    ASSERT_FALSE(HasFatalFailure());

    // The terminal: "hello" through SWO, then "hello\n" through
    // semihosting, once for the first pass.
    terminal->GetDock()->raise();
    // The SWO bytes are read after the halt, the semihosting line is
    // written at once: the order of the two is not the program's.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = terminal->GetText();
            return text.count(QLatin1String("hello\n")) == 1 && text.count(QLatin1String("hello")) == 2;
        },
        kRoadLimitMs))
        << terminal->GetText().toStdString();
    Shot(QStringLiteral("terminal"), terminal->GetDock());

    // Instruction trace from the trace pins instead: Stop, the source
    // chosen in the console, Start again; a pass of the program from its
    // start to itm_write.
    QTest::mouseClick(ToolButtonOf(main->ui.actionDebugStop), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetTraceSource (\"Trace Pins\")"),
                                            QStringLiteral("Project.SetTraceSource")));
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    ContinueWithF5();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("itm_write"));
    ASSERT_EQ(TargetWord(facts.SymbolAddress(QStringLiteral("g_counter"))), 1u);

    // The instruction trace, newest block first: the halt's PC (itm_write,
    // nm), before it the call in main (objdump's bl), and the oldest
    // Reset_Handler's first instruction (nm).
    auto* trace = qobject_cast<CInstTraceWindow*>(main->instTraceWindow);
    ShowWithTheMenu(main->ui.actionWindowShowInstTrace, trace);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace->BlockCount() > 2 && !trace->IsUpdating(); }, kRoadLimitMs))
        << trace->GetStatusText().toStdString();
    const InstTraceBlock& newest = trace->GetBlock(0);
    const InstTraceBlock& caller = trace->GetBlock(1);
    const InstTraceBlock& oldest = trace->GetBlock(trace->BlockCount() - 1);
    ASSERT_FALSE(newest.addresses.isEmpty() || caller.addresses.isEmpty() || oldest.addresses.isEmpty());
    EXPECT_EQ(trace->HeaderName(0), QStringLiteral("itm_write"));
    EXPECT_EQ(newest.addresses.first(), facts.SymbolAddress(QStringLiteral("itm_write")));
    EXPECT_EQ(trace->HeaderName(1), QStringLiteral("main"));
    EXPECT_EQ(facts.MnemonicAt(caller.addresses.first()), QStringLiteral("bl"))
        << "0x" << std::hex << caller.addresses.first();
    EXPECT_EQ(trace->HeaderName(trace->BlockCount() - 1), QStringLiteral("Reset_Handler")) << [&] {
        // The blocks, newest first, with their sizes, and what the store holds.
        QStringList blocks;
        for (int b = 0; b < trace->BlockCount(); ++b) {
            if (b < 5 || b >= trace->BlockCount() - 10)
                blocks << trace->HeaderName(b) + QLatin1Char(' ') + QString::number(trace->GetBlock(b).addresses.size());
            else if (b == 5)
                blocks << QStringLiteral("...");
        }
        return (QString::number(InstTraceCount()) + QStringLiteral(" stored; ") + blocks.join(QStringLiteral(", ")))
            .toStdString();
    }();
    EXPECT_EQ(oldest.addresses.last(), facts.SymbolAddress(QStringLiteral("Reset_Handler")));
    Shot(QStringLiteral("instruction-trace"), trace->GetDock());

    // The code profile of the traced pass: main calls work_item 1000 times,
    // fact five times (itself four of them), level1 once; semihosting is
    // off again in the downloaded program.
    auto* profile = qobject_cast<CCodeProfileWindow*>(main->codeProfileWindow);
    ShowWithTheMenu(main->ui.actionWindowShowCodeProfile, profile);
    ASSERT_FALSE(HasFatalFailure());
    CCodeProfileDataModel* profileModel = profile->GetDataModel();
    const auto runCount = [&](const char* name) {
        const CCodeProfileNode* node = RoadProfileNode(profileModel->Root(), QLatin1String(name));
        return node ? node->Counters[CP_ALL].RunCount : ~U64(0);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return runCount("work_item") == 1000u; }, kRoadLimitMs)) << runCount("work_item");
    EXPECT_EQ(runCount("fact"), 5u);
    EXPECT_EQ(runCount("level1"), 1u);
    EXPECT_EQ(runCount("semihost_write"), 0u);
    const QStringList functions = facts.FunctionNames();
    for (const CCodeProfileNode& child : profileModel->Root().Children) {
        // "[NoSource]" and the like are the profile's own; an inlined
        // function ("mix (always inlined)") has no symbol of its own.
        if (!child.Name.startsWith(QLatin1Char('[')) && !child.Name.contains(QLatin1String(" ("))) {
            EXPECT_TRUE(functions.contains(child.Name)) << child.Name.toStdString() << " is not nm's";
        }
    }
    Shot(QStringLiteral("code-profile"), profile->GetDock());

    // The timeline: the code pane takes every instruction of the trace.
    auto* timeline = qobject_cast<CTimelineWindow*>(main->timelineWindow);
    ShowWithTheMenu(main->ui.actionWindowShowTimeline, timeline);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return InstTraceCount() > 0 && timeline->ProcessedInstructions() == U64(InstTraceCount()); },
        kRoadLimitMs))
        << timeline->ProcessedInstructions() << " of " << InstTraceCount();
    // Each pane's legend box docks in its plot's top-right corner a moment
    // after the plot is first shown.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const CDockableWidget* box : timeline->findChildren<CDockableWidget*>()) {
                if (box->isVisible() && box->geometry().right() < box->parentWidget()->width() - 8)
                    return false;
            }
            return true;
        },
        kRoadLimitMs));
    Shot(QStringLiteral("timeline"), timeline->GetDock());
    // The whole window with the three after-run views docked beside the code.
    Shot(QStringLiteral("after-a-run"));

    StopAndQuit();
}


// The kernel firmware on the same board: its tasks in the RTOS window and a
// peripheral register of the board's SVD.
class WholeRoadSimKernel : public WholeRoadSim {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4_kernel.elf"); }
};

TEST_F(WholeRoadSimKernel, RtosTaskAndPeripheralRegister)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    main->resize(1400, 900);
    StartWithTheKernelPluginAndActivateATask();
    ASSERT_FALSE(HasFatalFailure());

    // The board's SVD: SCB.CPUID read.
    PeripheralRegisterThroughTheSvd(qtest_support::binDir() + QStringLiteral("/Config/SVD/QUELT_SIM_CM4.svd"),
                                    {QStringLiteral("Peripherals"), QStringLiteral("SCB"), QStringLiteral("SysTick")},
                                    QStringLiteral("CPUID"), 0xE000ED00);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TargetWord(0xE000ED00) >> 4 & 0xFFFu, 0xC24u) << "a Cortex-M4's part number";
    // SysTick's reload value (the kernel does not use SysTick) written.
    PeripheralRegisterWrite(QStringLiteral("RVR"), 0xE000E014, 0x12345);
    ASSERT_FALSE(HasFatalFailure());

    // Quit while the tasks run, the session still open.
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Clear (\"qk_switched\")"), QStringLiteral("Break.Clear")));
    ASSERT_TRUE(WaitBreakpointsIdle());
    const qsizetype runs = statusTexts.count(QStringLiteral("CPU running..."));
    QTest::keyClick(main, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !device->IsTargetHaltedCopy() && statusTexts.count(QStringLiteral("CPU running...")) > runs; },
        kRoadLimitMs));
    // What the user sees of it: the run state in the status bar and the
    // key's command in the console.
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU running..."), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().endsWith(QStringLiteral("Debug.Continue();")); },
                                kRoadLimitMs))
        << Console()->GetText().right(200).toStdString();
    Shot(QStringLiteral("running-before-quit"));
    QuitWithoutStopping();
}

// A program that prints through semihosting while the data graph samples
// its SysTick count and the power graph samples the current, run on the
// simulated Cortex-M3 to a breakpoint after 40 prints: every print stops
// the core for the host and resumes it, and none of that ends the run. The
// samples cover the whole run (the program's own millisecond count is the
// sample count and every sample's value), the code track and the data
// graph span the same time on the simulated core's one clock, and the
// function that holds the semihosting trap runs as often as it was called.
constexpr U64 kSemiprintClockHz = 25000000; // the simulated Cortex-M3's
constexpr U32 kSemiprintPrints = 40;        // the firmware's SP_PRINTS
constexpr I64 kPicosecondsPerMs = 1000000000;

class SemihostSamplingRoad : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_semiprint.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM3"); }
    QString ShotSuite() const override { return QStringLiteral("SemihostSamplingRoad"); }

    // The program's count 256 times over: the longest sum an expression
    // holds today.
    static QString LongTicksSum() { return qtest_support::RepeatedText("g_sp_ticks", " + g_sp_ticks", 255); }

    void TearDown() override
    {
        // The next test finds the sampling and the trace as they were.
        if (main) {
            if (auto* data = qobject_cast<CDataSamplingWindow*>(main->dataSamplingWindow)) {
                data->RemoveItem(QStringLiteral("g_sp_ticks"));
                data->RemoveItem(LongTicksSum());
            }
        }
        for (const int variable : {VAR_KVB_SPEED, VAR_POWER_SAMPLING_SPEED, VAR_TRACE_SOURCE})
            ResetSysVar(variable);
        RoadSteps::TearDown();
    }
};

TEST_F(SemihostSamplingRoad, PrintsLeaveTheSamplesOfTheWholeRunOnOneClock)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    // The simulated core's clock is the trace's.
    EXPECT_EQ(U64(SysVarValue(SysVarAt(VAR_TRACE_CORE_CLOCK))), kSemiprintClockHz);
    EXPECT_EQ(InstTraceCpuFrequency(), kSemiprintClockHz);

    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetTraceSource (\"Trace Pins\")"),
                                            QStringLiteral("Project.SetTraceSource")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsSimpleInstTraceStarted(); }, kRoadLimitMs));
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 1000, false);
    auto* data = qobject_cast<CDataSamplingWindow*>(main->dataSamplingWindow);
    ShowWithTheMenu(main->ui.actionWindowShowDataGraph, data);
    ASSERT_FALSE(HasFatalFailure());
    auto* power = qobject_cast<CPowerSamplingWindow*>(main->powerSamplingWindow);
    ShowWithTheMenu(main->ui.actionWindowShowPowerGraph, power);
    ASSERT_FALSE(HasFatalFailure());
    data->AddItem(QStringLiteral("g_sp_ticks"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsKVBStarted(); }, kRoadLimitMs));

    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"sp_done\")"), QStringLiteral("Break.Set")));
    ASSERT_TRUE(WaitBreakpointsIdle());
    ContinueWithF5();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("sp_done"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !data->IsUpdating() && !power->IsUpdating() && GetKvbUnreadCount() == 0; }, kRoadLimitMs));

    const U32 prints = TargetWord(facts.SymbolAddress(QStringLiteral("g_sp_prints")));
    const U32 ticks = TargetWord(facts.SymbolAddress(QStringLiteral("g_sp_ticks")));
    ASSERT_EQ(prints, kSemiprintPrints);
    ASSERT_GE(ticks, kSemiprintPrints * 5);
    auto* terminal = qobject_cast<CTerminalWindow*>(main->terminalWindow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->GetText().count(QLatin1String("tick\n")) == int(prints); },
                                kRoadLimitMs))
        << terminal->GetText().toStdString();

    // One sample a millisecond from the resume at main (count 0) to the
    // halt: the program's count, each sample one more than the one before
    // or the same, none lost to a print.
    const U64 held = kvb_samples::Held();
    EXPECT_LE(held, U64(ticks) + 2);
    EXPECT_GE(held + 2, U64(ticks));
    CExpression* counter = data->GetSetupModel()->GetExpression(0);
    ASSERT_NE(counter, nullptr);
    ASSERT_GT(held, 1u);
    EXPECT_LE(GetSampledExpressionValue(counter, 0), 1.0);
    EXPECT_GE(GetSampledExpressionValue(counter, held - 1) + 1.0, double(ticks));
    int steps = 0;
    for (U64 r = 1; r < held; ++r) {
        const double step = GetSampledExpressionValue(counter, r) - GetSampledExpressionValue(counter, r - 1);
        EXPECT_TRUE(step == 0.0 || step == 1.0) << "sample " << r << " steps by " << step;
        steps += step == 1.0 ? 1 : 0;
    }
    EXPECT_GE(steps + 2, int(ticks));
    // The power graph samples one a millisecond too, and every sample the
    // probe made reaches it: no gap between the first and the last. Its
    // start is a job of its own, which a loaded machine may run some
    // milliseconds into the run, so what it can miss of the program's
    // count is the time between the data samples' first and last (the
    // resume at main and the halt) that its samples' times do not cover.
    const U64 powerCount = power_samples::Count();
    ASSERT_GT(powerCount, 1u);
    EXPECT_EQ(power_samples::FirstTimeUs(), 0);
    EXPECT_EQ(power_samples::TimeUs(powerCount - 1), (powerCount - 1) * 1000)
        << "the probe's samples came with gaps";
    const U64 powerFirstUs = GetPowerBaseTime();
    const U64 powerLastUs = powerFirstUs + power_samples::TimeUs(powerCount - 1);
    const U64 dataFirstUs = kvb_samples::RecordTime(0);
    const U64 dataLastUs = kvb_samples::RecordTime(held - 1);
    EXPECT_GE(powerFirstUs + 1000, dataFirstUs);
    EXPECT_LE(powerLastUs, dataLastUs + 1000);
    const U64 uncoveredMs = (std::max(powerFirstUs, dataFirstUs) - dataFirstUs) / 1000
                            + (dataLastUs - std::min(powerLastUs, dataLastUs)) / 1000;
    EXPECT_LE(powerCount, U64(ticks) + 2);
    EXPECT_GE(powerCount + uncoveredMs + 2, U64(ticks))
        << "power samples from " << powerFirstUs << " to " << powerLastUs << " us, data samples from " << dataFirstUs
        << " to " << dataLastUs << " us";

    // The code track and the data graph span the same time: the trace ran
    // from main to the halt, the samples from the resume at main to it.
    auto* trace = qobject_cast<CInstTraceWindow*>(main->instTraceWindow);
    ShowWithTheMenu(main->ui.actionWindowShowInstTrace, trace);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return InstTraceCount() > 0 && !trace->IsUpdating(); }, kRoadLimitMs));
    auto* timeline = qobject_cast<CTimelineWindow*>(main->timelineWindow);
    ShowWithTheMenu(main->ui.actionWindowShowTimeline, timeline);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return InstTraceCount() > 0 && timeline->ProcessedInstructions() == U64(InstTraceCount()); },
        kRoadLimitMs));
    EXPECT_NEAR(double(CodeDuration()) / double(kPicosecondsPerMs), double(DataDuration()) / double(kPicosecondsPerMs),
                2.0);
    EXPECT_NEAR(double(CodeDuration()) / double(kPicosecondsPerMs), double(ticks), 6.0);
    Shot(QStringLiteral("timeline"), timeline->GetDock());

    // The trap runs once a print, as QEMU's log counts it: the function it
    // opens runs as often as main called it.
    auto* profile = qobject_cast<CCodeProfileWindow*>(main->codeProfileWindow);
    ShowWithTheMenu(main->ui.actionWindowShowCodeProfile, profile);
    ASSERT_FALSE(HasFatalFailure());
    const auto runCount = [&](const char* name) {
        const CCodeProfileNode* node = RoadProfileNode(profile->GetDataModel()->Root(), QLatin1String(name));
        return node ? node->Counters[CP_ALL].RunCount : ~U64(0);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return runCount("sp_print") == prints; }, kRoadLimitMs)) << runCount("sp_print");
    EXPECT_EQ(runCount("sp_semihost"), U64(prints));
    Shot(QStringLiteral("code-profile"), profile->GetDock());
}

// The program's count sampled alone and as a sum of 256 terms while the
// timeline draws both, through a run of 40 prints: the halt completes and
// the window answers a console command at once, everything sampled reaches
// the data pane, and every record's sum is 256 times its count.
TEST_F(SemihostSamplingRoad, ALongSampledSumSettlesAtTheHalt)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    auto* data = qobject_cast<CDataSamplingWindow*>(main->dataSamplingWindow);
    ShowWithTheMenu(main->ui.actionWindowShowDataGraph, data);
    ASSERT_FALSE(HasFatalFailure());
    auto* timeline = qobject_cast<CTimelineWindow*>(main->timelineWindow);
    ShowWithTheMenu(main->ui.actionWindowShowTimeline, timeline);
    ASSERT_FALSE(HasFatalFailure());
    data->AddItem(QStringLiteral("g_sp_ticks"));
    data->AddItem(LongTicksSum());
    ASSERT_EQ(data->GetSetupModel()->GetExpressionCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsKVBStarted(); }, kRoadLimitMs));

    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"sp_done\")"), QStringLiteral("Break.Set")));
    ASSERT_TRUE(WaitBreakpointsIdle());
    ContinueWithF5();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("sp_done"));
    // The window answers while the records of the run are evaluated.
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Clear (\"sp_done\")"), QStringLiteral("Break.Clear")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !data->IsUpdating() && GetKvbUnreadCount() == 0; }, kRoadLimitMs));

    const U32 ticks = TargetWord(facts.SymbolAddress(QStringLiteral("g_sp_ticks")));
    const U64 held = kvb_samples::Held();
    ASSERT_GT(held, 1u);
    EXPECT_GE(held + 2, U64(ticks));
    CExpression* count = data->GetSetupModel()->GetExpression(0);
    CExpression* sum = data->GetSetupModel()->GetExpression(1);
    for (U64 r = 0; r < held; ++r)
        ASSERT_EQ(GetSampledExpressionValue(sum, r), 256.0 * GetSampledExpressionValue(count, r)) << "record " << r;
    // The data pane drew every record of both.
    EXPECT_EQ(GetDataGraphStatistic(1, 2), 256.0 * GetDataGraphStatistic(0, 2));
    EXPECT_EQ(GetDataGraphStatistic(0, 2), GetSampledExpressionValue(count, held - 1));
    EXPECT_GE(GetDataGraphStatistic(0, 2) + 2.0, double(ticks));
    Shot(QStringLiteral("long-sum"), timeline->GetDock());
}

} // namespace
