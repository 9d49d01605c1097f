// The timeline's code pane painting the call blocks of the profile
// firmware's trace, and searching them, without the window around it.
#include "tests/target/trace/calls/CallBlockTestSupport.h"

#include "target/trace/InstTraceStore.h"
#include "target/trace/calls/CallBlockModel.h"
#include "tests/support/Screenshot.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/timeline/plot/TimelineCodeData.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QMap>
#include <QWidget>

#include <optional>

#if defined(QUELT_CODEPROFILE_SIM)

using namespace insttrace_test;

namespace {

using CodePaneRun = callblock_test::CallBlockFirmwareRun;

// Paints the whole trace once, looks up the painted blocks by function name, then runs the
// execution searches on a function that is called twice.
TEST_P(CodePaneRun, TheCodePaneShowsTheCallsByName)
{
    // The trace in the store too, for the times of the positions.
    InitInstTraceStore(trace.size(), INST_TRACE_DEFAULT_CLOCK);
    // Both calls must take the full trace: a short count would leave the block positions and their
    // times covering different stretches of the run.
    ASSERT_EQ(AppendInstTraceItems(I64(trace.size()), trace.data()), I64(trace.size()));
    ASSERT_EQ(AddTimelineInstructions(trace.size(), trace.data()), U64(trace.size()));
    const U64 n = CallModelInstructionCount();
    const int low = CallLevelLow();
    const int rows = CallLevelHigh() - low + 1;

    QWidget pane;
    // A row of 24 pixels for each call level from the lowest to the highest, plus 70 for the rest
    // of the pane.
    pane.resize(1000, 70 + 24 * rows);
    CTimelinePainter painter(&pane);
    painter.setGeometry(pane.rect());
    painter.SetFont(QFont());
    PlotViewState state;
    painter.SetViewState(&state);
    const QRect area = painter.GetPlotRect();
    // The end is the time of position n, the instruction count; dividing it by the plot's width
    // fits the whole run into view.
    state.DataEnd = TimelineTimeOf(double(n));
    state.DataSpan = state.DataEnd;
    state.TimePerPixel = double(state.DataEnd) / area.width();
    state.ViewSpan = state.DataEnd;
    state.ViewEnd = state.DataEnd;
    // One level is 24 pixels high, as in the pane's size above. ValueMax is then the number of
    // rows that fit: 10 for a plot 240 pixels high.
    state.ValuePerPixel = 1.0 / 24;
    state.ValueMax = area.height() / 24.0;
    // Left of the plot, so that no cursor crosses the blocks.
    state.CursorX = -100;
    // Grabbing renders the widget at once without showing it, so the painter has painted before
    // its visible blocks are read.
    painter.grab();

    // main on one row, prof_loop on the next, both listed and named.
    QMap<QString, int> rowOf;
    for (const auto& entry : painter.VisibleBlocks()) {
        // An entry is a row and a block number within it. Rows count from the lowest level, so low
        // turns them back into levels: with low at -2, row 3 is level 1.
        const CallBlock b = *GetCallBlock(low + entry.first, entry.second);
        const QString name = GetFunctionName(b.function);
        if (b.function >= 0) {
            EXPECT_EQ(name, Name(b.function));
        }
        rowOf.insert(name, entry.first);
    }
    ASSERT_TRUE(rowOf.contains(QStringLiteral("main"))) << rowOf.keys().join(',').toStdString();
    ASSERT_TRUE(rowOf.contains(QStringLiteral("prof_loop")));
    EXPECT_EQ(rowOf[QStringLiteral("prof_loop")], rowOf[QStringLiteral("main")] + 1);
    const QPair<double, double> range = GetLevelRange(0, state.DataEnd);
    EXPECT_EQ(range.second, double(rows));

    // prof_twice twice: the searches find the second from the first and
    // nothing after it.
    int twice = -1;
    for (int f = 0; f < CallFunctionCount() && twice < 0; ++f) {
        if (Name(f) == QLatin1String("prof_twice"))
            twice = f;
    }
    ASSERT_GE(twice, 0);
    const std::optional<CallBlock> first = FindNextExecution(twice, 0);
    ASSERT_TRUE(first);
    // Searching from the first call's end, not its start, moves past that call.
    const std::optional<CallBlock> second = FindNextExecution(twice, TimelineTimeOf(double(first->end)));
    ASSERT_TRUE(second);
    EXPECT_GT(second->start, first->end);
    EXPECT_FALSE(FindNextExecution(twice, TimelineTimeOf(double(second->end))));
    const std::optional<CallBlock> back = FindPrevExecution(twice, TimelineTimeOf(double(second->start)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, first->start);

    // A picture around the two calls.
    const double t0 = double(TimelineTimeOf(double(first->start)));
    // Leaves 30% of the span from the call to the end as room on its left: a call at 800 of 1000
    // gives a view from 740, 260 wide.
    const double from = t0 - (double(state.DataEnd) - t0) * 0.3;
    state.ViewStart = I64(from);
    state.TimePerPixel = (double(state.DataEnd) - from) / area.width();
    state.ViewSpan = state.DataEnd - state.ViewStart;
    state.ViewEnd = state.DataEnd;
    state.TimePerDiv = I64(state.TimePerPixel * 100);
    state.CursorTime = I64(t0);
    state.CursorX = int(painter.MapToPixel(QPointF(t0, 0)).x());
    EXPECT_FALSE(qtest_support::saveScreenshot(&pane, QStringLiteral("TimelineCodePane"),
                                               QString::fromLatin1(GetParam().name))
                     .isEmpty());
    // The store outlives the test body, so it is emptied before the next firmware's run.
    ClearInstTraceStore();
}

// The lambda's result becomes part of the test name, so firmware names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Firmware, CodePaneRun, ::testing::ValuesIn(kTraceFirmware),
                         [](const ::testing::TestParamInfo<TraceFirmware>& info) { return info.param.name; });

} // namespace

#endif
