// The plot panes' input handler in a window of its own: the time scale and
// pin tables, the recalculated record, zoom about its anchor, grabbing and
// dragging, selections, wheel steps, the pinned cursor, offset mode, keys
// and scrolling into view.
#include "tests/views/timeline/plot/PlotInputTestRig.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Times count picoseconds: 1000000000 of them make the 1 ms of data.
struct PlotInputTestData {
    I64 start = 0;
    I64 end = 1000000000; // 1 ms
    double low = 0;
    double high = 100;
};
PlotInputTestData g_plotInputData;

// Stands in for a pane's data source. Only a request for the whole range, with both limits at
// their PLOT_RANGE values, gets its start and end replaced; a narrower request keeps its own
// times. The value range is the same for every request, and offset may be null.
void PlotInputTestRange(I64* start, I64* end, double* low, double* high, U64* offset)
{
    if (*start == PLOT_RANGE_FIRST && *end == PLOT_RANGE_LAST) {
        *start = g_plotInputData.start;
        *end = g_plotInputData.end;
    }
    *low = g_plotInputData.low;
    *high = g_plotInputData.high;
    if (offset)
        *offset = 0;
}

// Members are destroyed in reverse order: the panes, then the shared controls, then the window.
// The order matters because these widgets are members and also children of the window; a window
// destroyed first would try to delete them itself.
struct PlotInputFixture : ::testing::Test {
    PlotInputFixture()
        : shared(&rig.window)
    {
        // The data record is global and tests change it, so each test starts from a new one.
        g_plotInputData = PlotInputTestData();
        data = std::make_unique<PlotRigPane>(&rig.window, shared, new CPlotPainter, QStringLiteral("graphPainterData"), 0);
        data->Wire(new CPlotInputHandler(&rig.window), &PlotInputTestRange);
    }
    // The handlers go first because they hold pointers to the state and controls inside the panes,
    // which are destroyed after this body. The second pane exists only in tests that called
    // AddPowerPane.
    ~PlotInputFixture() override
    {
        if (power)
            delete power->handler;
        delete data->handler;
    }
    // The pane starts at y 220, below the data pane's 200 pixels, and shares the time controls
    // with it. Wire leaves the new pane current, so a test that goes on with the data pane selects
    // that one again.
    void AddPowerPane()
    {
        power = std::make_unique<PlotRigPane>(&rig.window, shared, new CPlotPainter, QStringLiteral("graphPainterPower"),
                                              220);
        power->Wire(new CPlotInputHandler(&rig.window), &PlotInputTestRange);
    }
    // Recalculates the data pane.
    void Recalc()
    {
        // The two calls below take no pane argument, so the pane has to be made current first.
        SetCurrentPlotPane(data->handler->Pane());
        RecalculatePlot();
        UpdatePlotScrollSteps();
    }
    PlotState& S() { return data->state; }
    QWidget* P() { return data->painter; }

    PlotRigWindow rig;
    PlotRigControls shared;
    std::unique_ptr<PlotRigPane> data;
    std::unique_ptr<PlotRigPane> power;
};

TEST(PlotInputTables, TimeScaleSpansAndPinPercents)
{
    // Spans go 1, 2, 5 from 1000 (1 ns), three indices to a decade, so index 9 is 1000 * 10^3 =
    // 1000000. After index 30 (10 s) the table jumps to 100 s, 200 s and 500 s. Indices outside
    // the spans give 0.
    const struct {
        int index;
        I64 span;
    } spans[] = {{0, 1000},
                 {1, 2000},
                 {2, 5000},
                 {9, 1000000},
                 {30, 10000000000000},
                 {31, 100000000000000},
                 {32, 200000000000000},
                 {33, 500000000000000},
                 {34, 0},
                 {-1, 0}};
    for (const auto& c : spans)
        EXPECT_EQ(PlotTimeScaleSpan(c.index), c.span) << c.index;
    // Index 0 means no pin and gives -1, as does an index out of range. The others give (index -
    // 1) * 10, so index 6 is 50 %.
    const struct {
        int index;
        int percent;
    } pins[] = {{0, -1}, {1, 0}, {2, 10}, {6, 50}, {10, 90}, {11, -1}, {-1, -1}};
    for (const auto& c : pins)
        EXPECT_EQ(PlotPinPercent(c.index), c.percent) << c.index;
    // The slider and the time per pixel are each other's inverse.
    for (const double tpp : {100.0, 12345.0, 1e9}) {
        // The slider holds an integer, so the way back is compared by ratio and not for equality.
        const int v = PlotSliderValueOf(tpp, -2147483647, 2147483647);
        EXPECT_NEAR(PlotTimePerPixelOf(v, -2147483647, 2147483647) / tpp, 1.0, 1e-6) << tpp;
    }
    EXPECT_EQ(PlotSliderValueOf(0, -5, 5), -5) << "an empty width sends the slider to its minimum";
}

TEST_F(PlotInputFixture, RecalculationKeepsTheRecordConsistent)
{
    const PlotState& s = S();
    const QRect area = data->painter->GetPlotRect();
    // QRect::right() is left + width - 1, so w is one less than the width and the view spans w + 1
    // pixels.
    const int w = area.right() - area.left();
    EXPECT_EQ(s.DataStart, 0);
    EXPECT_EQ(s.DataEnd, g_plotInputData.end);
    EXPECT_EQ(s.TimePerDiv, 1000000);
    // One division is 18 reference characters wide, so the time per pixel follows from the span of
    // the division and the font.
    EXPECT_DOUBLE_EQ(s.TimePerPixel, 1e6 / (18.0 * PlotReferenceCharWidth()));
    EXPECT_EQ(s.ViewSpan, I64((w + 1) * s.TimePerPixel));
    // The scroll range begins one full view before the data, which starts at 0, and runs to the
    // data's end. Its span is therefore the data plus one view.
    EXPECT_EQ(s.ScrollOrigin, -s.ViewSpan);
    EXPECT_EQ(s.ViewEnd - s.ViewStart, s.ViewSpan);
    EXPECT_EQ(s.ScrollSpan, s.DataEnd + s.ViewSpan);
    EXPECT_GT(s.ValuePerPixel, 0);
    EXPECT_GE(s.ValuePerPixel * area.height(), 100.0 - 1e-9) << "the value range fits";

    // Fit Width shows all data from its start.
    shared.timeScale.setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
    // The data gets w - 9 of the w + 1 pixels, which leaves 10 pixels free and keeps the end of
    // the data inside the view. Setting the index is enough here: the handler recalculates on the
    // change.
    EXPECT_DOUBLE_EQ(s.TimePerPixel, double(g_plotInputData.end) / (w - 9));
    EXPECT_NEAR(double(s.ViewStart), 0.0, s.TimePerPixel);
    EXPECT_GE(s.ViewEnd, s.DataEnd);
}

TEST_F(PlotInputFixture, ZoomingKeepsTheCursorAtItsPixel)
{
    Recalc();
    SetCurrentPlotPane(data->handler->Pane());
    // A third of the view is off centre, so a zoom about the middle would move the cursor and fail
    // the test.
    const I64 t = S().ViewStart + S().ViewSpan / 3;
    SetPlotCursor(t);
    Recalc();
    const int x = S().CursorX;
    for (const int index : {8, 6, 12, 14}) {
        shared.timeScale.setCurrentIndex(index);
        EXPECT_EQ(S().TimePerDiv, PlotTimeScaleSpan(index));
        // Pixel positions are integers, so one pixel of rounding is allowed, while the cursor's
        // time must stay exact.
        EXPECT_NEAR(S().CursorX, x, 1) << index;
        EXPECT_EQ(S().CursorTime, t);
    }
}

TEST_F(PlotInputFixture, PressNearTheCursorGrabsItElseTheViewIsDragged)
{
    Recalc();
    SetPlotCursor(S().ViewStart + S().ViewSpan / 2);
    Recalc();
    const int cx = S().CursorX;
    struct Case {
        int dx;
        bool grabs;
    };
    // Three pixels to either side still grab the cursor, four do not. For 4 the press is at cx + 4
    // and the move ends at cx - 36; the view follows the pointer 40 pixels to the left, so
    // ViewStart grows by about 40 pixels of time.
    for (const Case& c : {Case{3, true}, Case{-3, true}, Case{4, false}}) {
        const I64 cursor = S().CursorTime;
        const I64 left = S().ViewStart;
        rig.Mouse(QEvent::MouseButtonPress, P(), cx + c.dx, 50, Qt::LeftButton);
        EXPECT_EQ(S().MarkerDragging, c.grabs) << c.dx;
        rig.Hover(P(), cx + c.dx - 40, 50);
        if (c.grabs) {
            EXPECT_NE(S().CursorTime, cursor) << c.dx;
            EXPECT_EQ(S().ViewStart, left) << c.dx;
        } else {
            EXPECT_EQ(S().CursorTime, cursor) << c.dx;
            EXPECT_NEAR(double(S().ViewStart - left), 40 * S().TimePerPixel, 2 * S().TimePerPixel);
        }
        rig.Mouse(QEvent::MouseButtonRelease, P(), cx + c.dx - 40, 50, Qt::LeftButton);
        EXPECT_FALSE(S().MarkerDragging);
        // Back where the cursor was for the next case.
        ScrollPlotTo(left, S().ValueMin);
        SetPlotCursor(cursor);
        Recalc();
    }
    // A click without travel places the cursor.
    rig.Mouse(QEvent::MouseButtonPress, P(), 200, 50, Qt::LeftButton);
    // One pixel of travel still counts as a click, and the cursor goes to the place of the
    // release, 201, not to that of the press.
    rig.Mouse(QEvent::MouseButtonRelease, P(), 201, 50, Qt::LeftButton);
    EXPECT_NEAR(double(S().CursorTime), double(PlotTimeAtPixel(201)), 1.0);
}

TEST_F(PlotInputFixture, SelectionsNarrowerThanFivePixelsAreNone)
{
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int travel;
        int width; // of the selection afterwards
    };
    // A right press keeps the selection (its menu acts on it), and a right
    // drag selects only from 3 pixels on.
    for (const Case& c : {Case{Qt::LeftButton, Qt::ShiftModifier, 4, 0}, Case{Qt::LeftButton, Qt::ShiftModifier, 5, 5},
                          Case{Qt::RightButton, Qt::NoModifier, 30, 30}, Case{Qt::RightButton, Qt::NoModifier, 2, 30},
                          Case{Qt::LeftButton, Qt::ShiftModifier, 0, 0}}) {
        rig.Mouse(QEvent::MouseButtonPress, P(), 300, 50, c.button, c.mods);
        rig.Hover(P(), 300 - c.travel, 50, c.mods);
        EXPECT_EQ(S().ZoomRectWidth, c.width) << c.travel;
        if (c.width != 0) {
            // The drags run to the left from 300, so the selection's left edge is the pointer: 300
            // - 30 = 270.
            EXPECT_EQ(S().ZoomRectX, 300 - c.width);
            EXPECT_EQ(S().ZoomRectStart, PlotTimeAtPixel(300 - c.width));
            EXPECT_EQ(S().ZoomRectSpan, S().ZoomRectEnd - S().ZoomRectStart);
            EXPECT_GT(S().ZoomRectSpan, 0);
        } else {
            EXPECT_EQ(S().ZoomRectSpan, 0) << c.travel;
        }
        rig.Mouse(QEvent::MouseButtonRelease, P(), 300 - c.travel, 50, c.button, c.mods);
    }
    // A selection of 50 pixels is made first, so that Escape has something to clear.
    rig.Mouse(QEvent::MouseButtonPress, P(), 300, 50, Qt::RightButton);
    rig.Hover(P(), 250, 50);
    rig.Mouse(QEvent::MouseButtonRelease, P(), 250, 50, Qt::RightButton);
    rig.Key(Qt::Key_Escape);
    EXPECT_EQ(S().ZoomRectSpan, 0);
}

TEST_F(PlotInputFixture, TheWheelStepsTheScaleOnceAndNotPastTheLastSpan)
{
    // Both handlers see each event sent to the window, yet one notch must move the shared scale
    // one step, from 20 to 21 and not to 22. Only the handler of the pane with the focus acts,
    // hence the check of the focus below.
    AddPowerPane();
    rig.Show(P());
    ASSERT_TRUE(P()->hasFocus());
    shared.timeScale.setCurrentIndex(20);
    rig.Wheel(P(), -120, Qt::ControlModifier); // zoom out, once for both panes
    EXPECT_EQ(shared.timeScale.currentIndex(), 21);
    EXPECT_EQ(S().TimePerDiv, PlotTimeScaleSpan(21));
    EXPECT_EQ(power->state.TimePerDiv, PlotTimeScaleSpan(21));
    rig.Wheel(P(), 120, Qt::ControlModifier);
    EXPECT_EQ(shared.timeScale.currentIndex(), 20);
    shared.timeScale.setCurrentIndex(33); // 500 s a division
    rig.Wheel(P(), -120, Qt::ControlModifier);
    EXPECT_EQ(shared.timeScale.currentIndex(), 33);
    // Another modifier does nothing; without focus nothing either.
    shared.timeScale.setCurrentIndex(20);
    rig.Wheel(P(), -120, Qt::AltModifier);
    EXPECT_EQ(shared.timeScale.currentIndex(), 20);
    // The wheel event is still placed over the data pane, but the focus decides which handler
    // takes it.
    power->painter->setFocus();
    rig.Wheel(P(), -120, Qt::ControlModifier);
    EXPECT_EQ(shared.timeScale.currentIndex(), 21) << "the focused pane's handler steps it";
}

TEST_F(PlotInputFixture, APinnedCursorStaysAtItsPinAndAnchoredMovesScroll)
{
    // Index 6 pins the cursor at 50 %, the middle of the view. From then on its time follows from
    // the view and not from clicks.
    shared.pinCursor.setCurrentIndex(6); // 50 %
    EXPECT_EQ(S().CursorPin, 50);
    EXPECT_EQ(S().CursorTime, S().ViewStart + S().ViewSpan / 2);
    const I64 before = S().CursorTime;
    rig.Mouse(QEvent::MouseButtonPress, P(), 100, 50, Qt::LeftButton);
    rig.Mouse(QEvent::MouseButtonRelease, P(), 100, 50, Qt::LeftButton);
    EXPECT_EQ(S().CursorTime, before) << "a click does not move a pinned cursor";
    SetCurrentPlotPane(data->handler->Pane());
    const I64 target = 600000000;
    // With the cursor held at its pin, a new cursor time has to move the view: ViewStart becomes
    // the target less half the view's span.
    SetPlotCursorAnchored(target);
    Recalc();
    EXPECT_NEAR(double(S().CursorTime), double(target), 2.0);
    EXPECT_NEAR(double(S().ViewStart), double(target - S().ViewSpan / 2), 2.0);
}

TEST_F(PlotInputFixture, OffsetModeEndsWithReturnOrDelete)
{
    rig.Show(P());
    // A start value other than 0 shows that Return adds to the offset and does not replace it.
    S().CodeOffset = 777;
    rig.Key(Qt::Key_Return);
    EXPECT_EQ(S().CodeOffset, 777) << "no offset mode, no change";
    SetPlotCursor(300000000);
    shared.setOffset.trigger();
    EXPECT_TRUE(S().MeasureMode);
    EXPECT_TRUE(S().MeasureKeyFocus);
    // Offset mode starts its second marker one division after the cursor: 300000000 + 1000000 =
    // 301000000. Return then adds that distance to the offset, 777 + 1000000 = 1000777.
    EXPECT_EQ(S().MeasureTime, 300000000 + S().TimePerDiv);
    rig.Key(Qt::Key_Return);
    EXPECT_EQ(S().CodeOffset, 777 + S().TimePerDiv);
    EXPECT_FALSE(S().MeasureMode);
    // Return ended the mode, so it is started again. Delete sets the whole offset to 0, including
    // what was there before the mode.
    shared.setOffset.trigger();
    rig.Key(Qt::Key_Delete);
    EXPECT_EQ(S().CodeOffset, 0);
    EXPECT_FALSE(S().MeasureMode);
}

TEST_F(PlotInputFixture, KeysMoveTheCursorAndSwitchTheScaleOfAllPanes)
{
    AddPowerPane();
    rig.Show(P());
    SetCurrentPlotPane(data->handler->Pane());
    SetPlotCursor(500000000);
    const I64 grid = S().TimePerDiv;
    rig.Key(Qt::Key_Right);
    // An arrow key moves a fifth of a division, with Shift a whole one: 500000000 goes to
    // 500200000 and then back to 499200000.
    EXPECT_EQ(S().CursorTime, 500000000 + grid / 5);
    rig.Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(S().CursorTime, 500000000 + grid / 5 - grid);
    rig.Key(Qt::Key_End);
    EXPECT_EQ(S().CursorTime, g_plotInputData.end);
    EXPECT_LE(S().ViewStart, S().CursorTime);
    EXPECT_GE(S().ViewEnd, S().CursorTime) << "scrolled into view";
    rig.Key(Qt::Key_Home);
    EXPECT_EQ(S().CursorTime, 0);
    rig.Key(Qt::Key_PageDown);
    EXPECT_EQ(S().CursorTime, S().ViewSpan);
    rig.Key(Qt::Key_W);
    EXPECT_EQ(shared.timeScale.currentIndex(), PLOT_SCALE_FIT_WIDTH);
    EXPECT_EQ(power->state.TimePerPixel, S().TimePerPixel);
    rig.Key(Qt::Key_C);
    EXPECT_EQ(shared.timeScale.currentIndex(), PLOT_SCALE_FREE_ZOOM);
    // The rig hides the slider at the start, so the switch to free zoom must have shown it.
    EXPECT_TRUE(shared.slider.isVisibleTo(&rig.window));
    // Up and Down in a sampled pane step its window's table.
    static QList<QPair<int, int>> steps;
    // A local class cannot use the function's automatic variables, so the list is static. It
    // outlives the test and is cleared in case the test runs again in the same process.
    steps.clear();
    class StepRecorder final : public TimelinePlotServices {
    public:
        void StepSampleRow(int pane, int step) override { steps.append({pane, step}); }
    };
    static StepRecorder recorder;
    SetTimelinePlotServices(&recorder);
    rig.Key(Qt::Key_Down);
    power->painter->setFocus();
    rig.Key(Qt::Key_Up);
    // The services pointer is global; it is reset so that later tests do not reach the recorder.
    SetTimelinePlotServices(nullptr);
    EXPECT_EQ(steps, (QList<QPair<int, int>>{{0, 1}, {1, -1}}));
}

TEST_F(PlotInputFixture, TimesAreScrolledIntoViewByTheNearerEdge)
{
    shared.timeScale.setCurrentIndex(9);
    SetCurrentPlotPane(data->handler->Pane());
    ScrollPlotTo(400000000, S().ValueMin);
    Recalc();
    const I64 left = S().ViewStart;
    const I64 span = S().ViewSpan;
    const I64 grid = S().TimePerDiv;
    struct Case {
        I64 time;
        I64 newLeft;
    };
    // A time in the middle scrolls nothing. One half a division from an edge is brought a full
    // division inside it, which moves the view by half a division. One three views away is
    // centred.
    for (const Case& c : {Case{left + span / 2, left}, Case{left + span - grid / 2, left + span - grid / 2 + grid - span},
                          Case{left + grid / 2, left + grid / 2 - grid}, Case{left + 3 * span, left + 3 * span - span / 2}}) {
        ScrollPlotTo(left, S().ValueMin);
        Recalc();
        EnsurePlotTimeVisible(c.time);
        Recalc();
        EXPECT_NEAR(double(S().ViewStart), double(c.newLeft), 2.0) << c.time - left;
    }
    // Scrolling stops at the bar's ends.
    ScrollPlotTo(PLOT_RANGE_FIRST, S().ValueMin);
    // Times beyond the range are clamped to the ends of the bar. At its maximum the left edge of
    // the view, not the right one, stands at ScrollEnd.
    EXPECT_EQ(shared.scrollX.value64, 0u);
    ScrollPlotTo(PLOT_RANGE_LAST, S().ValueMin);
    EXPECT_EQ(shared.scrollX.value64, shared.scrollX.maximum64);
    Recalc();
    EXPECT_NEAR(double(S().ViewStart), double(S().ScrollEnd), double(S().ScrollSpan) * 1e-12 + 2);
}

TEST_F(PlotInputFixture, FitHeightFixesTheScaleToTheSelection)
{
    g_plotInputData.high = 1000;
    Recalc();
    data->fitHeight.trigger();
    EXPECT_TRUE(S().HeightFixed);
    EXPECT_FALSE(data->autoFitHeight.isChecked());
    EXPECT_DOUBLE_EQ(S().ValuePerPixel, 1000.0 / data->painter->GetPlotRect().height());
    // setChecked emits toggled but not triggered, so only the trigger() below counts as a user's
    // click.
    data->autoFitHeight.setChecked(true);
    data->autoFitHeight.trigger(); // a checkable action toggles: back off
    data->autoFitHeight.setChecked(true);
    S().HeightFixed = false;
    Recalc();
    EXPECT_FALSE(S().HeightFixed);
    // The go-to-time action moves the cursor and centres it.
    shared.goToTime.setData(QVariant::fromValue<qlonglong>(700000000));
    shared.goToTime.trigger();
    EXPECT_EQ(S().CursorTime, 700000000);
    EXPECT_NEAR(double(S().ViewStart + S().ViewSpan / 2), 700000000.0, 2.0);
}

} // namespace
