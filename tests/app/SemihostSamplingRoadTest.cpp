// A program that prints through semihosting while the data graph samples
// its SysTick count and the power graph samples the current, run on the
// simulated Cortex-M3 to a breakpoint after 40 prints: every print stops
// the core for the host and resumes it, and none of that ends the run. The
// samples cover the whole run (the program's own millisecond count is the
// sample count and every sample's value), the code track and the data
// graph span the same time on the simulated core's one clock, and the
// function that holds the semihosting trap runs as often as it was called.
#include "tests/app/WholeRoadSteps.h"

#include "foundation/SysVars.h"
#include "target/samples/KvbSampleStore.h"
#include "target/samples/SamplingStores.h"
#include "target/trace/InstTraceStore.h"
#include "views/terminal/CTerminalWindow.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "views/timeline/CTimelineWindow.h"
#include "views/timeline/plot/PaneTimeAlignment.h"
#include "views/trace/itrace/CInstTraceWindow.h"
#include "views/trace/profile/CCodeProfileDataModel.h"
#include "views/trace/profile/CCodeProfileWindow.h"

namespace {

using namespace app_road;

constexpr U64 kSemiprintClockHz = 25000000; // the simulated Cortex-M3's
constexpr U32 kSemiprintPrints = 40;        // the firmware's SP_PRINTS
constexpr I64 kPicosecondsPerMs = 1000000000;

class SemihostSamplingRoad : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_semiprint.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM3"); }
    QString ShotSuite() const override { return QStringLiteral("SemihostSamplingRoad"); }

    void TearDown() override
    {
        SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
        SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 0, false);
        RoadSteps::TearDown();
    }
};

// The profile tree's node of the name, searched depth first.
const CCodeProfileNode* SemiprintProfileNode(const CCodeProfileNode& node, const QString& name)
{
    if (node.Name == name)
        return &node;
    for (const CCodeProfileNode& child : node.Children) {
        if (const CCodeProfileNode* found = SemiprintProfileNode(child, name))
            return found;
    }
    return nullptr;
}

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
    // The power graph samples as long, from the start: the simulated probe
    // hands its samples over five at a time, so the last few of the run
    // may not have come by the halt.
    EXPECT_EQ(power_samples::FirstTimeUs(), 0);
    EXPECT_LE(power_samples::Count(), U64(ticks) + 2);
    EXPECT_GE(power_samples::Count() + 10, U64(ticks))
        << "the last " << power_samples::TimeUs(power_samples::Count() - 1) << " us";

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
        const CCodeProfileNode* node = SemiprintProfileNode(profile->GetDataModel()->Root(), QLatin1String(name));
        return node ? node->Counters[CP_ALL].RunCount : ~U64(0);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return runCount("sp_print") == prints; }, kRoadLimitMs)) << runCount("sp_print");
    EXPECT_EQ(runCount("sp_semihost"), U64(prints));
    Shot(QStringLiteral("code-profile"), profile->GetDock());
}

} // namespace
