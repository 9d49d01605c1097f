// The code pane's input handler on synthetic call blocks: the picked and
// cursor blocks and the function-info label, the searches for executions
// and neighbouring functions, the pointer's level in both layouts, tool-tip
// timing and rows, Up and Down by one instruction.
#include "tests/views/timeline/plot/PlotInputTestRig.h"
#include "tests/views/timeline/plot/SyntheticCodeSource.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <memory>

namespace {

// The range function below has no parameter for its source, so the fixture leaves the address
// here. It is valid only while that fixture lives.
SyntheticCodeSource* g_timelineInputSource = nullptr;

// Gives the pane its ranges. The two limit constants together ask for the whole data, here 1000
// instructions x 1000 ps. They must be replaced before GetLevelRange runs, because it expects real
// times. The offset pointer may be null.
void TimelineInputTestRange(I64* start, I64* end, double* low, double* high, U64* offset)
{
    const I64 last = I64(g_timelineInputSource->count) * g_timelineInputSource->period;
    if (*start == PLOT_RANGE_FIRST && *end == PLOT_RANGE_LAST) {
        *start = 0;
        *end = last;
    }
    const QPair<double, double> rows = GetLevelRange(*start, *end);
    *low = rows.first;
    *high = rows.second;
    if (offset)
        *offset = 0;
}

struct TimelineInputFixture : ::testing::Test {
    TimelineInputFixture()
        : shared(&rig.window)
    {
        // main over everything but the last 50 instructions; f1 three times
        // (the first at position 0), f2 and f3 between; f4 inside f2.
        source.count = 1000;
        source.Add(0, 0, 0, 950);
        source.Add(1, 1, 0, 100);
        source.Add(1, 2, 150, 300);
        source.Add(1, 1, 400, 500);
        source.Add(1, 3, 600, 700);
        source.Add(1, 1, 800, 900);
        source.Add(2, 4, 160, 180);
        source.Add(2, 4, 200, 230);
        source.names = {{0, "main"}, {1, "f1"}, {2, "f2"}, {3, "f3"}, {4, "f4"}};
        static U64 programs = 5000;
        // Function names are cached per program stamp, so each fixture takes a new one. Counting
        // starts at 5000, well apart from the painter tests, which start at 1000.
        source.stamp = ++programs;
        g_timelineInputSource = &source;
        SetTimelineCodeSource(&source);
        painter = new CTimelinePainter;
        GetTimelineCodeShared().painter = painter;
        pane = std::make_unique<PlotRigPane>(&rig.window, shared, painter, QStringLiteral("timelinePainter"), 0);
        pane->state.IsCodePane = true;
        pane->controls.cursorScroll = &cursorScroll;
        PlotRigControls::SetUpBar(cursorScroll);
        pane->controls.gotoFuncStart = &funcStart;
        pane->controls.gotoFuncEnd = &funcEnd;
        pane->controls.gotoNextFunc = &nextFunc;
        pane->controls.gotoPrevFunc = &prevFunc;
        pane->controls.gotoNextExec = &nextExec;
        pane->controls.gotoPrevExec = &prevExec;
        pane->controls.functionInfo = &info;
        shared.timeScale.setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
        handler = new CTimelineInputHandler(&rig.window);
        pane->Wire(handler, &TimelineInputTestRange);
    }
    ~TimelineInputFixture() override
    {
        // Members are destroyed after this body, so the handler goes while the pane, the actions
        // and the controls it was wired to still exist.
        delete handler;
        SetTimelineCodeSource(nullptr);
        // The layout is a global setting that one test changes. Resetting it here also covers the
        // case where a failed assertion ends that test before it does so itself.
        SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), 0, false);
        GetTimelineCodeShared().painter = nullptr;
    }
    PlotState& S() { return pane->state; }
    I64 T(double position) const { return I64(position * double(source.period)); }
    // SetPlotCursor takes a time but no pane, so the pane is made the current one first. The
    // handler is then told directly, which brings the cursor block and the info label up to date
    // before the call returns.
    void Cursor(double position)
    {
        SetCurrentPlotPane(handler->Pane());
        SetPlotCursor(T(position));
        handler->OnCursorPosChanged();
    }
    // The painter pixel of a position on a level's row.
    QPoint At(double position, int level) const
    {
        // Half a row is added to aim at the middle of the row, away from the borders between
        // levels.
        return painter->MapToPixel(QPointF(double(T(position)), level + 0.5)).toPoint();
    }
    CallBlock Block(int level, int n) const { return NormalizeTimelineBlock(source.levels[size_t(level)][size_t(n)], 0); }

    SyntheticCodeSource source;
    PlotRigWindow rig;
    PlotRigControls shared;
    CLongRangeScrollBar cursorScroll{Qt::Horizontal};
    QAction funcStart{QStringLiteral("start")};
    QAction funcEnd{QStringLiteral("end")};
    QAction nextFunc{QStringLiteral("next function")};
    QAction prevFunc{QStringLiteral("previous function")};
    QAction nextExec{QStringLiteral("next execution")};
    QAction prevExec{QStringLiteral("previous execution")};
    QLabel info;
    CTimelinePainter* painter = nullptr;
    std::unique_ptr<PlotRigPane> pane;
    CTimelineInputHandler* handler = nullptr;
};

TEST_F(TimelineInputFixture, PressesPickBlocksAndTheLabelCountsTheBlockInUse)
{
    Cursor(450);
    EXPECT_TRUE(SameTimelineBlock(handler->CursorBlock(), Block(1, 2)));
    // Position 450 lies in main and in the f1 block from 400 to 500. The inner one counts, so the
    // label shows 500 - 400 = 100. A picked block takes precedence over it: f2 gives 300 - 150 =
    // 150.
    EXPECT_EQ(info.text(), "100 Insts");
    const QPoint onF2 = At(200, 1);
    rig.Mouse(QEvent::MouseButtonPress, painter, onF2.x(), onF2.y(), Qt::RightButton);
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 1)));
    EXPECT_EQ(info.text(), "150 Insts");
    rig.Mouse(QEvent::MouseButtonRelease, painter, onF2.x(), onF2.y(), Qt::RightButton);
    // Empty space above the rows: no picked block, the cursor's counts.
    const QPoint empty = At(500, 4);
    rig.Mouse(QEvent::MouseButtonPress, painter, empty.x(), empty.y(), Qt::RightButton);
    rig.Mouse(QEvent::MouseButtonRelease, painter, empty.x(), empty.y(), Qt::RightButton);
    // An end of 0 is the sign for no block. The start cannot serve for this, because the first f1
    // block really does start at 0.
    EXPECT_EQ(handler->PickedBlock().end, 0u);
    EXPECT_EQ(info.text(), "100 Insts");
    Cursor(970); // after main: no block at all
    EXPECT_EQ(handler->CursorBlock().end, 0u);
    EXPECT_EQ(info.text(), "0 Insts");
}

TEST_F(TimelineInputFixture, SearchesForExecutionsAndNeighbours)
{
    struct Case {
        const char* what;
        std::optional<CallBlock> found;
        int level; // -1: none
        int n;
    };
    // The searches run while this table is built. A block's number counts within its level, so on
    // level 1 the three f1 blocks are 0, 2 and 4, with f2 at 1 and f3 at 3. A next search from
    // 500, where one f1 block ends, finds the one at 800. A result at position 0 must not be taken
    // for nothing found.
    const Case cases[] = {
        {"previous f1 reaches position 0", FindPrevExecution(1, T(400)), 1, 0},
        {"next f1", FindNextExecution(1, T(500)), 1, 4},
        {"no f1 after the last", FindNextExecution(1, T(900)), -1, 0},
        {"no f1 before the first", FindPrevExecution(1, T(0)), -1, 0},
        {"f4 inside f2, next", FindNextExecution(4, T(180)), 2, 1},
        {"next on level 1", FindNextFunction(1, T(300)), 1, 2},
        {"previous on level 1", FindPrevFunction(1, T(150)), 1, 0},
        {"nothing after the last on level 1", FindNextFunction(1, T(900)), -1, 0},
        {"block at a time", FindTimelineBlockAt(T(650.5), 1), 1, 3},
        {"innermost at a time", FindTimelineCursorBlock(T(210)), 2, 1},
        {"nothing outside the data", FindTimelineBlockAt(T(-5), 0), -1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.found.has_value(), c.level >= 0) << c.what;
        if (c.found)
            EXPECT_TRUE(SameTimelineBlock(*c.found, Block(c.level, c.n))) << c.what;
    }
}

TEST_F(TimelineInputFixture, NavigationMovesTheCursorAndPicksTheBlock)
{
    Cursor(450); // f1 at 400..500
    prevExec.trigger();
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 0)));
    // The cursor goes to the middle of an instruction, not to its border. The first instruction
    // runs from 0 to 1000 ps, so the cursor lands on 500. The end of a block works alike: for 400
    // to 500 it is the middle of instruction 499.
    EXPECT_EQ(S().CursorTime, T(0.5));
    nextExec.trigger();
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 2)));
    EXPECT_EQ(S().CursorTime, T(400.5));
    funcEnd.trigger();
    EXPECT_EQ(S().CursorTime, T(499.5));
    nextFunc.trigger();
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 3)));
    EXPECT_EQ(S().CursorTime, T(600.5));
    nextExec.trigger(); // f3 has no later execution
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 3)));
    EXPECT_EQ(S().CursorTime, T(600.5));
    funcStart.trigger();
    EXPECT_EQ(S().CursorTime, T(600.5));
    prevFunc.trigger();
    EXPECT_TRUE(SameTimelineBlock(handler->PickedBlock(), Block(1, 2)));
    // The navigation texts name the function in use.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), painter->mapToGlobal(QPoint(10, 10)));
    // The actions get their texts on the way to the context menu, so the event has to be sent
    // before the texts are compared. The block in use is the f1 block picked just above.
    QApplication::sendEvent(&rig.window, &menu);
    EXPECT_EQ(nextExec.text(), "Go To &Next execution of f1");
    EXPECT_EQ(funcStart.text(), "Go To &Start of f1");
}

TEST_F(TimelineInputFixture, ThePointersLevelFollowsTheLayout)
{
    // With the current frame at the bottom the outermost row is on top.
    SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), 1, false);
    painter->grab();
    const QPoint topRow = painter->MapToPixel(QPointF(double(T(210)), 2.5)).toPoint();
    // Three levels are in use, so the top row is level 2 in layout 0 and level 0 in layout 1. The
    // second lookup uses the same pixel with no paint in between, so it also shows that the lookup
    // follows a changed setting at once.
    const std::optional<CallBlock> b = FindTimelineBlockUnder(topRow);
    ASSERT_TRUE(b);
    EXPECT_TRUE(SameTimelineBlock(*b, Block(0, 0)));
    SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), 0, false);
    EXPECT_TRUE(SameTimelineBlock(*FindTimelineBlockUnder(topRow), Block(2, 1)));
}

TEST_F(TimelineInputFixture, TheToolTipWaitsUntilThePointerRestsAwayFromThePress)
{
    const QPoint p = At(200, 1);
    rig.Mouse(QEvent::MouseButtonPress, painter, p.x(), p.y(), Qt::RightButton);
    rig.Mouse(QEvent::MouseButtonRelease, painter, p.x(), p.y(), Qt::RightButton);
    struct Case {
        int dx;
        bool starts;
    };
    for (const Case& c : {Case{5, false}, Case{-5, false}, Case{6, true}}) {
        // A timer left running by the case before would hide whether this movement starts it. Up
        // to 5 pixels from the press, on either side, counts as resting on it, and 6 does not.
        handler->TooltipTimer()->stop();
        rig.Hover(painter, p.x() + c.dx, p.y());
        EXPECT_EQ(handler->TooltipTimer()->isActive(), c.starts) << c.dx;
        EXPECT_EQ(handler->TooltipTimer()->interval(), 500);
    }
}

TEST_F(TimelineInputFixture, ToolTipRowsCountInstructionsCallsAndTime)
{
    // f2: 150 instructions, two f4 calls of 20 and 30.
    const QStringList rows = TimelineTooltipRows(Block(1, 1), 0, 100000000);
    // The two f4 calls take 20 + 30 = 50 instructions, which leaves 150 - 50 = 100 for f2 itself.
    // At 1000 ps each, 150 instructions last 150 ns.
    EXPECT_EQ(rows, (QStringList{"150 instructions executed (100 + 50 in 2 calls)", "150 ns"}));
    // The five calls on level 1 take 100 + 150 + 100 + 100 + 100 = 550. The f4 calls one level
    // deeper are already part of f2 and are not added again. In cycles, 950 ns at 100 MHz is 95.
    EXPECT_EQ(TimelineTooltipRows(Block(0, 0), 1, 100000000),
              (QStringList{"950 instructions executed (400 + 550 in 5 calls)", "95 Cycles"}));
    EXPECT_EQ(TimelineTooltipRows(Block(2, 0), 0, 1).first(), "20 instructions executed");
    // Digits grouped as everywhere (the separator is a setting).
    EXPECT_EQ(TimelineDurationText(-2500000, 0, 0), FormatUInt64Grouped(2500, true) + " ns");
    EXPECT_EQ(TimelineDurationText(1000000000000, 1, 16000000), FormatUInt64Grouped(16000000, true));
    EXPECT_EQ(TimelineFunctionInfoText(CallBlock{0, 0, 5, 1005, 0}), FormatUInt64Grouped(1000, true) + " Insts");
}

TEST_F(TimelineInputFixture, UpAndDownMoveByOneInstruction)
{
    // Key presses need a painter with the focus, and for that the window must be shown.
    rig.Show(painter);
    ASSERT_TRUE(painter->hasFocus());
    Cursor(450.5);
    handler->SetPickedBlock(Block(1, 2));
    rig.Key(Qt::Key_Down);
    EXPECT_EQ(S().CursorTime, T(451.5));
    EXPECT_EQ(handler->PickedBlock().end, 0u) << "a key clears the picked block";
    rig.Key(Qt::Key_Up);
    rig.Key(Qt::Key_Up);
    EXPECT_EQ(S().CursorTime, T(449.5));
}

} // namespace
