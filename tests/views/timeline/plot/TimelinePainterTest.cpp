// The code pane's painter on synthetic call blocks: rows by layout, the
// shrinking label font, name placement, the visible-block walk, task bands
// and markers, instruction ticks, highlighted blocks and the level range;
// sampled in offscreen paints.
#include "tests/views/timeline/plot/SyntheticCodeSource.h"
#include "views/timeline/plot/CTimelinePainter.h"

#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "ui/AppColors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

namespace {

// A handler block has a fill of its own, so one sampled pixel tells which row it lies in. The
// values are opaque ARGB and match the format that Paint() converts to.
const QRgb kTimelineTestHandlerFill = 0xFFFFD779u;
const QRgb kTimelineTestBandA = 0xFFF2F8FFu;
const QRgb kTimelineTestBandB = 0xFFF8FFFFu;

// Layout 0 puts the outermost level in the bottom row, layout 1 in the top row. The setting is
// global, so the fixture puts it back to 0 both before and after each test.
void SetTimelineLayout(int layout)
{
    SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), U64(layout), false);
}

struct TimelinePainterFixture : ::testing::Test {
    TimelinePainterFixture()
        : painter(&pane)
    {
        SetTimelineCodeSource(&source);
        SetTimelineLayout(0);
        // Each test is a program of its own: names are cached per program.
        static U64 programs = 1000;
        source.stamp = ++programs;
        pane.resize(600, 200);
        painter.setGeometry(0, 0, 600, 200);
        painter.SetViewState(&state);
        painter.SetFont(QFont());
        // Places the cursor far left of the pane, so that its line cannot cross a pixel that a
        // test samples.
        state.CursorX = -100;
        state.CursorTime = -1;
    }
    ~TimelinePainterFixture() override
    {
        SetTimelineCodeSource(nullptr);
        SetTimelineLayout(0);
        TimelineCodeShared& shared = GetTimelineCodeShared();
        // Tests let these point at blocks on their own stack. Those blocks are gone when this
        // destructor runs, so the pointers must be cleared before another test paints.
        shared.selectedBlock = shared.backtraceBlock = nullptr;
        shared.frameSelected = false;
    }
    // Time per pixel, pixels per row and the first visible time.
    void View(double timePerPixel, double pixelsPerRow, I64 start = 0)
    {
        const QRect r = painter.GetPlotRect();
        state.ViewStart = start;
        state.TimePerPixel = timePerPixel;
        state.ViewSpan = I64(r.width() * timePerPixel);
        state.ViewEnd = start + state.ViewSpan;
        state.DataStart = 0;
        // Taken from the source as it is now, so a test has to set the instruction count before it
        // calls View.
        state.DataEnd = I64(source.count) * source.period;
        state.DataSpan = state.DataEnd;
        state.ValueMin = 0;
        state.ValuePerPixel = 1.0 / pixelsPerRow;
        state.ValueMax = r.height() / pixelsPerRow;
    }
    // Grabbing paints at once, even though the pane is not shown. It also refreshes what a paint
    // leaves behind, such as VisibleBlocks() and the task switch positions, so tests call it
    // before they read those.
    QImage Paint() { return painter.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    double X(double position) const { return painter.MapToPixel(QPointF(position * double(source.period), 0)).x(); }
    double Y(double value) const { return painter.MapToPixel(QPointF(0, value)).y(); }

    SyntheticCodeSource source;
    QWidget pane;
    CTimelinePainter painter;
    PlotViewState state;
};

TEST_F(TimelinePainterFixture, RowsFollowTheCallstackLayout)
{
    // Levels 3 to 5 in use; the level-5 block is a handler so that its
    // fill shows which row it lies in.
    source.count = 100;
    source.Add(3, 0, 0, 100);
    source.Add(4, 1, 10, 90);
    source.Add(5, 2, 20, 80);
    source.handlers.insert(2);
    View(source.period / 4.0, 30);
    struct Case {
        int layout;
        double handlerRow; // value band of the level-5 block
        double outerRow;   // value band of the level-3 block
    };
    // Rows count from the lowest level in use, so levels 3 to 5 fill rows 0 to 2. Layout 0 puts
    // level 5 in row 2 and level 3 in row 0, and layout 1 swaps them. Position 50 lies in all
    // three blocks, so just the row decides the colour.
    for (const Case& c : {Case{0, 2, 0}, Case{1, 0, 2}}) {
        SetTimelineLayout(c.layout);
        const QImage image = Paint();
        const int x = int(X(50));
        EXPECT_EQ(image.pixel(x, int(Y(c.handlerRow + 0.5))), kTimelineTestHandlerFill) << c.layout;
        EXPECT_NE(image.pixel(x, int(Y(c.outerRow + 0.5))), kTimelineTestHandlerFill) << c.layout;
        const CallBlock outer = NormalizeTimelineBlock(source.levels[3][0], 3);
        const QRectF r = painter.GetBlockRect(outer);
        // Values grow upwards and pixels downwards, so the lower value of the row is the bottom of
        // the rectangle.
        EXPECT_DOUBLE_EQ(r.bottom(), Y(c.outerRow)) << c.layout;
        EXPECT_DOUBLE_EQ(r.top(), Y(c.outerRow + 1)) << c.layout;
        EXPECT_DOUBLE_EQ(r.left(), X(0));
        EXPECT_DOUBLE_EQ(r.right(), X(100));
    }
    EXPECT_TRUE(painter.GetBlockRect(CallBlock{0, 0, 5, 0, 0}).isNull()) << "an end of 0 holds no block";
}

TEST(TimelinePainterText, LabelFontShrinksWithTheRows)
{
    const TimelineCodeMetrics metrics{13, 7};
    struct Case {
        double pixelsPerRow;
        int pixelSize; // -1: the default font
    };
    // Rows of 30 pixels hold the default line height of 13, so the font stays as it is, and QFont
    // reports -1 because no pixel size was set. Rows of 12 pixels are too low for it and get a
    // font of 10. The size does not go below 1, however low the row.
    for (const Case& c : {Case{30, -1}, Case{12, 10}, Case{2, 1}, Case{1, 1}}) {
        int charWidth = 0;
        const QFont f = TimelineLabelFont(1.0 / c.pixelsPerRow, metrics, &charWidth);
        EXPECT_EQ(f.pixelSize(), c.pixelSize) << c.pixelsPerRow;
        if (c.pixelSize == -1)
            EXPECT_EQ(charWidth, 7);
        else
            EXPECT_GT(charWidth, 0);
    }
    int charWidth = 0;
    // A value of 0 gives no row height to work with, so the default font is used.
    EXPECT_EQ(TimelineLabelFont(0, metrics, &charWidth).pixelSize(), -1);
}

TEST(TimelinePainterText, NamesFitTheirBlocks)
{
    struct Case {
        double width;
        int chars;
        int charWidth;
        int align;
    };
    // Ten characters of 6 pixels need 60. A block of 80 centres them, while one of 40 aligns them
    // right, so the end of the name stays in view. A block of 7 with an 18 pixel name gets no
    // alignment at all, but 8 pixels are enough to centre a single character.
    for (const Case& c : {Case{7, 3, 6, 0}, Case{40, 10, 6, int(Qt::AlignRight)}, Case{80, 10, 6, int(Qt::AlignHCenter)},
                          Case{8, 1, 6, int(Qt::AlignHCenter)}})
        EXPECT_EQ(TimelineNameAlignment(c.width, c.width, c.chars, c.charWidth), c.align) << c.width;
}

TEST(TimelinePainterText, TaskSwitchLabelsNeedRoomOnBothSides)
{
    struct Case {
        QList<int> xs;
        int width;
        QList<bool> shown;
    };
    // A label needs a gap wider than itself to each neighbour. At 100 and 110 the gap of 10 hides
    // both labels of width 60, not just the second. Gaps of 70 are enough for a width of 60 but
    // not for 70, since an equal gap is too small. A missing neighbour sets no limit.
    const Case cases[] = {
        {{100, 110, 300}, 60, {false, false, true}},
        {{100, 300}, 60, {true, true}},
        {{50}, 60, {true}},
        {{100, 170, 240}, 60, {true, true, true}},
        {{100, 170, 240}, 70, {false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskSwitchLabelsShown(c.xs, c.width), c.shown) << c.xs.size() << "/" << c.width;
}

TEST_F(TimelinePainterFixture, FunctionNamesAreLookedUpOncePerProgram)
{
    source.names[4] = QStringLiteral("first");
    source.count = 10;
    source.Add(0, 4, 0, 10);
    View(source.period, 20);
    Paint();
    EXPECT_EQ(GetFunctionName(CALL_OUTSIDE_FUNCTIONS), "<unknown>");
    EXPECT_EQ(GetFunctionName(4), "first");
    source.names[4] = QStringLiteral("second");
    // The source now has another name but the same stamp, so this paint must keep the old one.
    // Raising the stamp below is what makes the next paint ask again.
    Paint();
    EXPECT_EQ(GetFunctionName(4), "first") << "cached for the program";
    ++source.stamp;
    Paint();
    EXPECT_EQ(GetFunctionName(4), "second");
    EXPECT_EQ(GetFunctionName(5), "") << "no name, no label";
}

TEST_F(TimelinePainterFixture, TheWalkFindsEveryBlockThatCoversAColumnAndNoMore)
{
    // 100,000 blocks of 10 instructions on one level, seen from the middle.
    source.count = 1000000;
    for (U64 k = 0; k < 100000; ++k)
        source.Add(0, int(k % 7), k * 10, k * 10 + 10);
    const int right = painter.width() - 1;
    // Works from the view in force when it is called, so it must run after View. It starts at
    // column 0 of the widget and not at the plot area's left edge, because the walk covers the
    // columns beside the plot as well.
    const auto expected = [&] {
        // Blocks in the index range the columns 0 .. right reach.
        const U64 first = U64(painter.MapFromPixel(QPointF(0, 0)).x() / double(source.period));
        const U64 last = U64(painter.MapFromPixel(QPointF(right, 0)).x() / double(source.period));
        QSet<int> blocks;
        for (U64 i = first / 10; i <= last / 10; ++i)
            blocks.insert(int(i));
        return blocks;
    };
    // Five pixels per block: every block in view, once.
    View(source.period / 0.5, 20, 500000 * source.period);
    Paint();
    QSet<int> seen;
    for (const auto& entry : painter.VisibleBlocks()) {
        EXPECT_EQ(entry.first, 0);
        EXPECT_FALSE(seen.contains(entry.second)) << entry.second;
        seen.insert(entry.second);
    }
    EXPECT_EQ(seen, expected());
    // A hundred blocks a pixel: at most one block per column.
    View(source.period * 1000.0, 20, 100000 * source.period);
    Paint();
    // At 1000 instructions a pixel the 600 columns span about 60000 blocks. The upper limit shows
    // that the walk steps by column and not by block, and the lower one that it does not leave
    // large parts of the view out.
    EXPECT_LE(painter.VisibleBlocks().size(), right + 1);
    EXPECT_GT(painter.VisibleBlocks().size(), (right + 1) / 2);
}

TEST_F(TimelinePainterFixture, RowsStopAtTheFirstLevelWithoutBlocksInView)
{
    source.count = 1000;
    source.Add(0, 0, 0, 1000);
    source.Add(1, 1, 100, 200);
    source.Add(2, 2, 120, 180);
    source.Add(1, 1, 700, 900);
    View(source.period / 4.0, 20, 600 * source.period); // positions 600 .. ~730
    Paint();
    QSet<int> rows;
    for (const auto& entry : painter.VisibleBlocks())
        rows.insert(entry.first);
    // The only block on level 2 lies at 120 to 180, left of the view. The source still names level
    // 2 as its highest, so the walk itself has to find out that nothing of it is in view.
    EXPECT_EQ(rows, (QSet<int>{0, 1}));
}

TEST_F(TimelinePainterFixture, TaskSwitchesGiveBandsAndMarkersFourPixelsApart)
{
    source.count = 300;
    source.Add(0, 0, 0, 300);
    source.switches = {0, 50, 52, 60, 200};
    View(source.period, 20);
    const QImage image = Paint();
    const int left = painter.GetPlotRect().left();
    // One pixel is one instruction here. The switch at 52 is 2 pixels after the one at 50 and gets
    // no marker, while 60 is 10 pixels on and does. The switch at the very start of the data is
    // not listed either.
    EXPECT_EQ(TimelineTaskSwitchX(), (QList<int>{left + 50, left + 60, left + 200}));
    // Bands above the one row: five switches, so the task from 60 is even
    // (A) and the one from 200 odd (B).
    const int bandY = int(Y(2.5));
    EXPECT_EQ(image.pixel(int(X(130)), bandY), kTimelineTestBandA);
    EXPECT_EQ(image.pixel(int(X(250)), bandY), kTimelineTestBandB);
    // The switch line, with its darker twin one pixel left.
    EXPECT_EQ(image.pixel(left + 200, bandY), 0xFFFFF400u);
    EXPECT_EQ(image.pixel(left + 199, bandY), QColor::fromRgba(0xFFFFF400u).darker(105).rgba());
    EXPECT_GT(TimelineTaskLabelWidth(), 0) << "a label was drawn";
}

TEST_F(TimelinePainterFixture, InstructionTicksAppearFromTwelvePixelsApart)
{
    source.count = 30;
    source.Add(0, 0, 0, 30);
    source.Add(1, 1, 10, 14);
    const QColor fill = GetBaseShadeColor(2);
    // Ticks are a darker shade of the block's own fill, so the expected colour is derived from it
    // and not written out.
    const QRgb tick = fill.darker(130).rgba();
    struct Case {
        double pixelsPerInst;
        QList<int> ticks; // instructions with a tick inside the block
    };
    // At 12 pixels per instruction the block from 10 to 14 has ticks at its inner borders 11, 12
    // and 13. Its own edges at 10 and 14 are not ticks. At 9 pixels there are none.
    for (const Case& c : {Case{12, {11, 12, 13}}, Case{9, {}}}) {
        View(source.period / c.pixelsPerInst, 40);
        const QImage image = Paint();
        const int y = int(Y(2)) + 3; // just below the inner block's top edge
        for (int i = 10; i <= 14; ++i) {
            const int x = int(X(i) + 0.5);
            bool found = false;
            // One pixel to either side is accepted, because the tick's position is rounded to a
            // whole pixel.
            for (int dx = -1; dx <= 1; ++dx)
                found = found || image.pixel(x + dx, y) == tick;
            EXPECT_EQ(found, c.ticks.contains(i) && i != 10 && i != 14) << c.pixelsPerInst << " inst " << i;
        }
        // Midway between two instructions there is fill, not a tick.
        EXPECT_EQ(image.pixel(int(X(11.5)), y), fill.rgba()) << c.pixelsPerInst;
    }
}

TEST_F(TimelinePainterFixture, NoBlocksWhileTheTargetRuns)
{
    source.count = 100;
    source.Add(0, 0, 0, 100);
    source.handlers.insert(0);
    View(source.period / 4.0, 30);
    EXPECT_EQ(Paint().pixel(int(X(50)), int(Y(0.5))), kTimelineTestHandlerFill);
    source.running = true;
    // The same block and view as before, so the running target alone accounts for the missing
    // fill.
    EXPECT_NE(Paint().pixel(int(X(50)), int(Y(0.5))), kTimelineTestHandlerFill);
    EXPECT_TRUE(painter.VisibleBlocks().isEmpty());
}

TEST_F(TimelinePainterFixture, HighlightedBlocksAreDrawnLastInTheirColours)
{
    source.count = 100;
    source.Add(0, 0, 0, 100);
    source.Add(1, 1, 20, 40);
    source.Add(1, 2, 60, 80);
    View(source.period / 4.0, 30);
    const CallBlock backtrace = NormalizeTimelineBlock(source.levels[1][1], 0);
    TimelineCodeShared& shared = GetTimelineCodeShared();
    // The painter gets a pointer and not a copy, so the block must outlive the paint. It is
    // normalised against the lowest level, 0 here. The sample at 70 lies inside it, and the one at
    // 30 in the other block on the same level, which must keep its usual shade.
    shared.backtraceBlock = &backtrace;
    shared.frameSelected = true;
    const QImage image = Paint();
    EXPECT_EQ(image.pixel(int(X(70)), int(Y(1.5))), GetApplicationColor(COLOR_PC_BACKTRACE).rgba());
    EXPECT_EQ(image.pixel(int(X(30)), int(Y(1.5))), GetBaseShadeColor(2).rgba());
    for (const auto& entry : painter.VisibleBlocks())
        EXPECT_FALSE(entry.first == 1 && entry.second == 1) << "drawn last, not listed";
}

TEST_F(TimelinePainterFixture, LevelRangeCoversTheLevelsInTheWindow)
{
    source.count = 100;
    source.Add(3, 0, 0, 100);
    source.Add(4, 1, 10, 90);
    source.Add(5, 2, 20, 80);
    const I64 p = source.period;
    struct Case {
        I64 from, to;
        double rows;
    };
    // The range is the number of rows that the window needs, counted from the lowest level in use.
    // From 92 to 97 just the level 3 block remains, which gives 1. From 85 to 88 level 4 is there
    // as well, which gives 2, and from 30 to 40 all three are.
    for (const Case& c : {Case{0, 100 * p, 3}, Case{92 * p, 97 * p, 1}, Case{85 * p, 88 * p, 2},
                          Case{30 * p, 40 * p, 3}}) {
        const QPair<double, double> r = GetLevelRange(c.from, c.to);
        EXPECT_EQ(r.first, 0);
        EXPECT_EQ(r.second, c.rows) << c.from / p << ".." << c.to / p;
    }
}

// The pane keeps its paint image from pass to pass: a pass after another
// view, and after a resize, shows what a pane that never painted before
// shows for the same view.
TEST_F(TimelinePainterFixture, APaintShowsOnlyItsOwnViewWhateverCameBefore)
{
    source.count = 3000;
    source.names = {{0, QStringLiteral("main")}, {1, QStringLiteral("prof_loop")}, {2, QStringLiteral("prof_leaf")}};
    source.Add(0, 0, 0, 3000);
    for (U64 k = 0; k < 30; ++k)
        source.Add(1, k % 2 == 0 ? 1 : 2, 20 + k * 100, 90 + k * 100);
    source.switches = {0, 1500};
    QWidget freshPane;
    CTimelinePainter* fresh = nullptr;
    // Builds a new painter for each call, so it has no image from an earlier pass. It reads the
    // same view state as the fixture's painter, so View must already be set for the step. The
    // painter before it is deleted first, which does nothing on the first call.
    const auto paintedFresh = [&](const QSize& size) {
        delete fresh;
        freshPane.resize(size);
        fresh = new CTimelinePainter(&freshPane);
        fresh->setGeometry(QRect(QPoint(0, 0), size));
        fresh->SetViewState(&state);
        fresh->SetFont(QFont());
        return fresh->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    struct Step {
        QSize size;
        double timePerPixel;
        double pixelsPerRow;
        U64 start;
    };
    // Each step differs from the one before in size or scale, so anything left over would land in
    // a different place. In the last one the data ends 250 pixels into the plot, and old blocks
    // would show up in the empty space behind it.
    const Step steps[] = {
        {{600, 200}, source.period / 4.0, 30, 0},    // names in wide blocks
        {{600, 200}, source.period * 8.0, 12, 1200}, // many narrow blocks
        {{720, 260}, source.period * 1.0, 20, 400},  // larger
        {{500, 150}, source.period * 2.0, 25, 2500}, // smaller, near the end
    };
    for (const Step& step : steps) {
        pane.resize(step.size);
        painter.setGeometry(QRect(QPoint(0, 0), step.size));
        View(step.timePerPixel, step.pixelsPerRow, I64(step.start) * source.period);
        const QImage painted = Paint();
        EXPECT_EQ(painted.size(), step.size);
        EXPECT_TRUE(painted == paintedFresh(step.size)) << step.size.width() << "x" << step.size.height();
    }
    // Removes the last painter by hand while its parent pane still exists.
    delete fresh;
}

TEST_F(TimelinePainterFixture, Screenshot)
{
    pane.resize(900, 220);
    painter.setGeometry(0, 0, 900, 220);
    source.count = 2000;
    source.names = {{0, QStringLiteral("main")},          {1, QStringLiteral("prof_loop")},
                    {2, QStringLiteral("prof_leaf")},     {3, QStringLiteral("SysTick_Handler")},
                    {4, QStringLiteral("prof_twice")},    {5, QStringLiteral("scheduler_tick")}};
    source.handlers.insert(3);
    source.Add(0, 0, 0, 2000);
    source.Add(1, 1, 100, 1200);
    source.Add(1, 4, 1300, 1500);
    source.Add(1, 4, 1600, 1900);
    for (U64 k = 0; k < 20; ++k)
        source.Add(2, 2, 150 + k * 50, 180 + k * 50);
    source.Add(2, 3, 1350, 1450);
    source.Add(3, 5, 1370, 1420);
    source.switches = {0, 600, 1250};
    View(source.period * 2.5, 30);
    state.TimePerDiv = 200 * source.period;
    state.CursorTime = 700 * source.period;
    // Must follow View, because X() maps with the scale set there. Time and pixel are separate
    // fields of the state and have to describe the same position.
    state.CursorX = int(X(700));
    const CallBlock picked = NormalizeTimelineBlock(source.levels[1][2], 0);
    GetTimelineCodeShared().selectedBlock = &picked;
    painter.setFocus();
    // Saves the picture for people to look at. The check below covers only that a path came back,
    // not what the image shows.
    const QString path = qtest_support::saveScreenshot(&pane, QStringLiteral("TimelinePainter"),
                                                       QStringLiteral("call_blocks"));
    EXPECT_FALSE(path.isEmpty());
}

} // namespace
