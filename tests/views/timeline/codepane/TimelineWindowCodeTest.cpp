// The timeline window on the trace of the profile firmware run to its break
// on the simulated Cortex-M3: the code pane's call blocks, its status text
// and the navigation between executions of a function.
#include "views/timeline/CTimelineWindow.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/timeline/plot/TimelineCodeData.h"
#include "tests/views/timeline/plot/SyntheticCodeSource.h"
#include "target/trace/InstTraceStore.h"
#include "ui/EventLoopPass.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QAbstractSlider>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

#if defined(QUELT_CODEPROFILE_SIM)
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"
#include "target/trace/CodeAnalysis.h"

namespace {

bool PumpTimelineUntil(const std::function<bool()>& done, int limitMs = qtest_support::WaitLimitMs(60000))
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
    }
    return done();
}

using namespace insttrace_test;

// The profile firmware run to its break on the simulated Cortex-M3, its
// trace in the trace store and the timeline window fed from it.
class TimelineCodeRun : public codeprofile_test::ProfileProbeFixture {
protected:
    void SetUp() override
    {
        const TraceFirmware& fw = kTraceFirmware[0];
        elf = qtest_support::firmwarePath(QLatin1String(fw.elf));
        if (elf.isEmpty())
            GTEST_SKIP() << "firmware missing";
        OpenAndRunToBreak(elf, fw.core, fw.device, session);
        ASSERT_FALSE(HasFatalFailure());
        trace = ReadProbeTrace();
        ASSERT_FALSE(trace.empty());
        InitInstTraceStore(INST_TRACE_DEFAULT_MAX, INST_TRACE_DEFAULT_CLOCK);
        ASSERT_EQ(AppendInstTraceItems(I64(trace.size()), trace.data()), I64(trace.size()));

        window = CTimelineWindow::Instance(nullptr);
        window->resize(1000, 620);
        window->show();
        ASSERT_TRUE(PumpTimelineUntil([&] { return window->ProcessedInstructions() == trace.size(); }))
            << window->ProcessedInstructions() << " of " << trace.size();
    }
    void TearDown() override
    {
        delete CTimelineWindow::Existing();
        ClearInstTraceStore();
        ClearTimeMarkers();
        FreeCallBlockModel();
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        ProbeFixture::TearDown();
        CloseProgramSymbols();
        ClearInstructionCaches();
        session.reset();
    }
    static QString FunctionName(I32 function)
    {
        const ELF_SYM_HANDLE h = CallFunctionSymbol(function);
        return h ? GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) : QString();
    }
    // Level and number of the first block of the function.
    static bool FindFirstBlock(const QString& name, int* level, int* n)
    {
        for (int l = CallLevelLow(); l <= CallLevelHigh(); ++l) {
            for (int k = 0;; ++k) {
                const std::optional<CallBlock> b = GetCallBlock(l, k);
                if (!b)
                    break;
                if (FunctionName(b->function) == name) {
                    *level = l;
                    *n = k;
                    return true;
                }
            }
        }
        return false;
    }

    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<U64> trace;
    CTimelineWindow* window = nullptr;
};

TEST_F(TimelineCodeRun, CodePaneShowsTheCallsBelowMain)
{
    // The first batch starts at the program counter: one address more.
    EXPECT_EQ(CallModelInstructionCount(), U64(trace.size()) + 1);
    int mainLevel = 0;
    int mainBlock = 0;
    ASSERT_TRUE(FindFirstBlock(QStringLiteral("main"), &mainLevel, &mainBlock));
    int loopLevel = 0;
    int loopBlock = 0;
    ASSERT_TRUE(FindFirstBlock(QStringLiteral("prof_loop"), &loopLevel, &loopBlock));
    EXPECT_EQ(loopLevel, mainLevel + 1);
    const CallBlock inMain = *GetCallBlock(mainLevel, mainBlock);
    const CallBlock loop = *GetCallBlock(loopLevel, loopBlock);
    EXPECT_GE(loop.start, inMain.start);
    EXPECT_LE(loop.end, inMain.end);

    // The code pane's status: the instruction count and the trace's span.
    window->ui.timelinePainter->setFocus();
    ASSERT_TRUE(PumpTimelineUntil([&] { return QApplication::focusWidget() == window->ui.timelinePainter; }, 5000));
    const QString status = window->GetStatusText();
    const QString head = QStringLiteral("Timeline: ") + FormatUInt64Grouped(CallModelInstructionCount(), true) +
                         QStringLiteral(" instructions (");
    EXPECT_TRUE(status.startsWith(head)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QLatin1Char(')'))) << status.toStdString();
    // Zoom: the scale's time per division; pan: the scroll bar moves the
    // view of every pane alike.
    const PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
    window->ui.comboBoxTimeScale->setCurrentIndex(12);
    ASSERT_TRUE(PumpTimelineUntil([&] { return code.TimePerDiv == 10000000; }, 5000)) << code.TimePerDiv;
    const PlotViewState& data = CTimelineWindow::ViewState(PANE_DATA);
    const I64 before = code.ViewStart;
    const I64 dataBefore = data.ViewStart;
    window->ui.scrollBarX->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_TRUE(PumpTimelineUntil([&] { return code.ViewStart < before; }, 5000));
    EXPECT_EQ(data.ViewStart - dataBefore, code.ViewStart - before);

    window->ui.comboBoxTimeScale->setCurrentIndex(34);
    ASSERT_TRUE(PumpTimelineUntil([&] { return code.TimePerDiv != 10000000; }, 5000));
    qtest_support::saveScreenshot(window, QStringLiteral("TimelineWindow"), QStringLiteral("code-pane"));

    // The code pane alone draws the marker labels: the cursor's label keeps
    // clear of the code legend.
    // The code pane takes the height the other two leave.
    const int codeHeight = window->ui.widgetCode->height();
    window->ui.buttonShowData->setChecked(false);
    window->ui.buttonShowPower->setChecked(false);
    ASSERT_TRUE(PumpTimelineUntil([&] { return window->ui.widgetCode->height() > codeHeight; }, 5000));
    qtest_support::saveScreenshot(window, QStringLiteral("TimelineWindow"), QStringLiteral("code-pane-alone"));
    ASSERT_FALSE(PlotLabelRects().isEmpty());
    for (const QRect& label : PlotLabelRects())
        EXPECT_FALSE(label.intersects(window->ui.widgetCodeLegend->geometry()));
}

// A resume starts the pane over; the store keeps the last halt's trace until
// the next halt's read replaces it, and while the target runs no block is
// built from it.
TEST_F(TimelineCodeRun, WhileTheTargetRunsTheLastHaltsTraceIsNotBuiltAgain)
{
    SyntheticCodeSource target;
    target.running = true;
    SetTimelineCodeSource(&target);
    const auto restore = qScopeGuard([] { SetTimelineCodeSource(nullptr); });
    window->OnDeviceResumeDone(GO_USER);
    // Ticks past the window's 10 ms gap between two builds, which a build
    // of the last halt's trace would have used.
    QElapsedTimer ticks;
    ticks.start();
    while (ticks.elapsed() < 30)
        window->OnPeriodicUpdateTimeout();
    EXPECT_EQ(window->ProcessedInstructions(), 0u);
    EXPECT_EQ(CallModelInstructionCount(), 0u);
    // Halted: the blocks are built from the store.
    target.running = false;
    ASSERT_TRUE(PumpTimelineUntil([&] { return window->ProcessedInstructions() == trace.size(); }))
        << window->ProcessedInstructions() << " of " << trace.size();
}

// The resume after a served semihosting request goes on with the run: the
// pane keeps its blocks and its time origin.
TEST_F(TimelineCodeRun, TheResumeAfterASemihostingRequestKeepsThePane)
{
    ASSERT_TRUE(PumpTimelineUntil([&] { return window->ProcessedInstructions() == trace.size(); }));
    const U64 blocks = CallModelInstructionCount();
    ASSERT_GT(blocks, 0u);
    window->OnDeviceResumeDone(GO_AFTER_TRAP);
    for (int i = 0; i < 5; ++i)
        window->OnPeriodicUpdateTimeout();
    EXPECT_EQ(window->ProcessedInstructions(), trace.size());
    EXPECT_EQ(CallModelInstructionCount(), blocks);
}

TEST_F(TimelineCodeRun, NavigationMovesBetweenExecutionsOfAFunction)
{
    int level = 0;
    int first = 0;
    ASSERT_TRUE(FindFirstBlock(QStringLiteral("prof_leaf"), &level, &first));
    const CallBlock leaf = *GetCallBlock(level, first);
    const CallBlock next = *GetCallBlock(level, first + 1);
    ASSERT_EQ(FunctionName(next.function), QStringLiteral("prof_leaf"));
    window->ui.timelinePainter->setFocus();
    const I64 inside = TimelineTimeOf(double(leaf.start + leaf.end) / 2);
    window->SetCursorTimeAllPanes(inside);
    const PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
    ASSERT_TRUE(PumpTimelineUntil([&] { return code.CursorTime == inside; }, 5000)) << code.CursorTime;
    ASSERT_LT(TimelineTimeOf(double(leaf.start) + 0.5), inside);
    ASSERT_GT(TimelineTimeOf(double(next.start) + 0.5), inside);

    window->ui.actionGraphWindowGotoNextExec->trigger();
    EXPECT_EQ(code.CursorTime, TimelineTimeOf(double(next.start) + 0.5));
    window->ui.actionGraphWindowGotoPrevExec->trigger();
    EXPECT_EQ(code.CursorTime, TimelineTimeOf(double(leaf.start) + 0.5));
    const CallBlock picked = CTimelineInputHandler::Instance()->BlockInUse();
    EXPECT_EQ(picked.start, leaf.start);
    window->ui.actionGraphWindowGotoFuncEnd->trigger();
    EXPECT_EQ(code.CursorTime, TimelineTimeOf(double(picked.end) - 0.5));
    // The other panes follow the code pane's cursor.
    EXPECT_EQ(CTimelineWindow::ViewState(PANE_DATA).CursorTime, code.CursorTime);
}

// A halt's delivery and the other windows' refreshes often come in one pass
// of the event loop: the blocks wait for a lighter one, but not forever.
TEST_F(TimelineCodeRun, ABatchDueInABusyPassWaitsForALaterTickButNotForever)
{
    qint64 cpu = 0;
    EventLoopPass::SetClockForTest([&] { return cpu; });
    const auto restore = qScopeGuard([] { EventLoopPass::SetClockForTest({}); });
    const std::vector<U64> saved(trace.begin(), trace.begin() + 3000);
    // The pass starts here and has taken 30 ms of processor time by the
    // window's ticks.
    QCoreApplication::processEvents();
    ClearInstTraceStore();
    ASSERT_EQ(AppendInstTraceItems(I64(saved.size()), saved.data()), I64(saved.size()));
    window->OnDebugSnapshotLoaded();
    cpu += 30000000;
    // Past the window's 10 ms gap between two batches: each tick finds one due.
    QTest::qSleep(11);
    std::vector<U64> processed;
    for (int tick = 0; tick < 6; ++tick) {
        window->OnPeriodicUpdateTimeout();
        processed.push_back(window->ProcessedInstructions());
    }
    EXPECT_EQ(processed, (std::vector<U64>{0, 0, 0, 0, saved.size(), saved.size()}));
    // The same blocks as a batch in a light pass builds.
    EXPECT_EQ(CallModelInstructionCount(), U64(saved.size()) + 1);
}

TEST_F(TimelineCodeRun, ASnapshotLoadedIntoAHaltedTargetShowsItsOwnCallBlocks)
{
    // The live session's blocks: the whole run from reset.
    int level = 0;
    int n = 0;
    ASSERT_TRUE(FindFirstBlock(QStringLiteral("Reset_Handler"), &level, &n));
    // A snapshot load replaces the store with the snapshot's trace (here
    // the run's newest 3,000 instructions: main's last loop calls and
    // prof_done) while the target stays halted.
    const std::vector<U64> saved(trace.begin(), trace.begin() + 3000);
    ClearInstTraceStore();
    ASSERT_EQ(AppendInstTraceItems(I64(saved.size()), saved.data()), I64(saved.size()));
    window->OnDebugSnapshotLoaded();
    ASSERT_TRUE(PumpTimelineUntil([&] { return window->ProcessedInstructions() == saved.size(); }, 5000))
        << window->ProcessedInstructions();
    // The first batch starts at the program counter: one address more.
    EXPECT_EQ(CallModelInstructionCount(), U64(saved.size()) + 1);
    EXPECT_FALSE(FindFirstBlock(QStringLiteral("Reset_Handler"), &level, &n));
    // As many prof_leaf blocks as the snapshot's trace enters prof_leaf.
    int leaf = -1;
    for (int f = 0; f < CallFunctionCount() && leaf < 0; ++f)
        leaf = FunctionName(f) == QLatin1String("prof_leaf") ? f : -1;
    ASSERT_GE(leaf, 0);
    qsizetype entries = std::count(saved.begin(), saved.end(), CallFunctionStart(leaf));
    ASSERT_GT(entries, 10);
    // A trace that begins inside a call has a block for its rest too.
    if (FindFunctionIndex(saved.back()) == leaf && saved.back() != CallFunctionStart(leaf))
        ++entries;
    ASSERT_TRUE(FindFirstBlock(QStringLiteral("prof_leaf"), &level, &n));
    int leafBlocks = 0;
    for (int k = 0; GetCallBlock(level, k); ++k)
        leafBlocks += FunctionName(GetCallBlock(level, k)->function) == QLatin1String("prof_leaf");
    EXPECT_EQ(leafBlocks, entries);
}

} // namespace

#endif
