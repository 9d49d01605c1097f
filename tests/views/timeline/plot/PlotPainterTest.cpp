/*
 * Checks the timeline's drawing and layout helpers against numbers worked out by hand: mapping of
 * time and value to pixels, scale and marker texts, label boxes, a legend box that docks to its
 * parent's edges, and the alignment of three panes. The painter tests use a 300 x 100 pane that
 * they do not show, and they change a view state that the painter reads through a pointer. The
 * label tests share one list of drawn rectangles, so its contents carry over from one call to the
 * next. The docking tests show real widgets and wait in the event loop. Times are in picoseconds.
 */
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CPlotPainter.h"
#include "views/timeline/plot/PaneTimeAlignment.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

namespace {

// A painter whose font measures are set directly.
class MeasuredPlotPainter : public CPlotPainter {
public:
    using CPlotPainter::CPlotPainter;
    // Sets the inherited measures by hand, so that the expected pixel positions do not depend on
    // the fonts of the machine that runs the tests.
    void SetMeasures(int lineHeight, int charWidth)
    {
        m_LineHeight = lineHeight;
        m_CharWidth = charWidth;
    }
};

// The painter is a child of the pane, yet both are plain members. The pane must be declared first:
// it then exists when the painter is built, and the painter is destroyed before its parent could
// delete it. Tests write to the state directly, since the painter was given its address.
struct PlotPainterFixture : ::testing::Test {
    PlotPainterFixture()
        : painter(&pane)
    {
        pane.resize(300, 100);
        painter.setGeometry(0, 0, 300, 100);
        painter.SetViewState(&state);
        painter.SetMeasures(13, 7);
    }
    QWidget pane;
    MeasuredPlotPainter painter;
    PlotViewState state;
};

} // namespace

TEST_F(PlotPainterFixture, ScaleBandAndPlotArea)
{
    EXPECT_EQ(painter.GetTimeScaleRect(), QRect(QPoint(-1, 76), QPoint(300, 98)));
    EXPECT_EQ(painter.GetPlotRect(), QRect(QPoint(56, 3), QPoint(299, 75)));
    state.TimeScaleHidden = true;
    // Top 99 and bottom 98 make a rectangle of height 0. The plot area grows down to row 98 in its
    // place.
    EXPECT_EQ(painter.GetTimeScaleRect(), QRect(QPoint(0, 99), QPoint(299, 98)));
    EXPECT_EQ(painter.GetPlotRect().bottom(), 98);
}

TEST_F(PlotPainterFixture, TimeAndValueMapToPixelsAndBack)
{
    state.ViewStart = 5000;
    state.TimePerPixel = 100;
    state.ValueMin = -2;
    state.ValuePerPixel = 0.5;
    const QRect r = painter.GetPlotRect(); // 56 .. 299, 3 .. 75 (73 rows)
    // In x, (7000 - 5000) / 100 gives 20 pixels from the left edge at 56. In y, (3 - -2) / 0.5
    // gives 10 pixels up from 76, the row after the plot's last one.
    const QPointF p = painter.MapToPixel(QPointF(7000, 3));
    EXPECT_DOUBLE_EQ(p.x(), 56 + 20);
    EXPECT_DOUBLE_EQ(p.y(), 3 + 73 - 10);
    const QPointF back = painter.MapFromPixel(p);
    EXPECT_DOUBLE_EQ(back.x(), 7000);
    EXPECT_DOUBLE_EQ(back.y(), 3);
    EXPECT_EQ(r.left(), 56);
    // Zero factors count as 1 when mapping to pixels.
    state.TimePerPixel = 0;
    // With both factors taken as 1, the time 5010 lies 10 pixels after the view start: 56 + 10 =
    // 66.
    state.ValuePerPixel = 0;
    EXPECT_DOUBLE_EQ(painter.MapToPixel(QPointF(5010, -2)).x(), 66);
}

TEST(PlotPainterText, ScaleLabelsAndOffsets)
{
    EXPECT_EQ(FormatScaleLabel(0, 10000000, true), "");
    EXPECT_EQ(FormatScaleLabel(0, 10000000, false), "0");
    // The label's time is the division number times the division's length: 2 x 10000000 ps is
    // 20000 ns. The sign is put in front of the formatted absolute value.
    EXPECT_EQ(FormatScaleLabel(2, 10000000, true), "+" + FormatTimeNs(20000, -1));
    EXPECT_EQ(FormatScaleLabel(-3, 10000000, true), "-" + FormatTimeNs(30000, -1));
    EXPECT_EQ(FormatTimeOffset(-1500000, true, true), QString(QChar(0x2212)) + FormatTimestamp(1500, true, true, true));
    // 2500000 ps is 2.5 microseconds. Without the fine format it is passed on as 2, so the
    // fraction is dropped and not rounded up.
    EXPECT_EQ(FormatTimeOffset(2500000, false, false), "+" + FormatTimestamp(2, true, false, false));
}

TEST(PlotPainterText, LabelRowsFollowTheMode)
{
    PlotViewState s;
    s.TimePerPixel = 10;
    s.CursorTime = 5000;
    const QList<I64> refs{1000, 9000};
    // Each value is the other marker's time minus the time of the marker that carries the label:
    // 5000 - 3000 = 2000 for the cursor and 9000 - 3000 = 6000 for REF-1.
    const MarkerLabelRows hover = GetMarkerLabelRows(s, refs, 1, 3000);
    EXPECT_EQ(hover.captions, (QStringList{"Time", "Cursor", "REF-0", "REF-1"}));
    EXPECT_EQ(hover.values[1], FormatTimeOffset(2000, true, true));
    EXPECT_EQ(hover.values[3], FormatTimeOffset(6000, true, true));
    EXPECT_EQ(GetMarkerLabelRows(s, refs, 0, 5000).captions, (QStringList{"Time", "REF-0", "REF-1"}));
    // Marker number 4 stands for REF-1. A reference's label holds just its own name and no
    // distances.
    EXPECT_EQ(GetMarkerLabelRows(s, refs, 4, 9000).captions, (QStringList{"REF-1"}));
    s.MeasureMode = true;
    EXPECT_EQ(GetMarkerLabelRows(s, refs, 2, 8000).captions, (QStringList{"Offset"}));
    EXPECT_TRUE(GetMarkerLabelRows(s, refs, 0, 5000).values.isEmpty());
}

TEST(PlotPainterLabels, BoxesMirrorAvoidTheLegendAndDoNotOverlap)
{
    QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    MarkerLabelRows rows;
    rows.captions << "Time";
    rows.values << "+1.000 000 s";
    PlotLabelRects().clear();
    const QRect first = DrawLabelBox(&painter, rows, 100, Qt::black, Qt::white, {});
    ASSERT_TRUE(first.isValid()) << first.x() << "," << first.y() << " " << first.width() << "x" << first.height();
    EXPECT_EQ(first.topLeft(), QPoint(112, 6));
    // The test notes the rectangle itself, so that the next call finds it taken.
    PlotLabelRects() << first;
    // Overlapping an earlier label: not drawn.
    EXPECT_FALSE(DrawLabelBox(&painter, rows, 105, Qt::black, Qt::white, {}).isValid());
    // Near the right edge: drawn left of the marker.
    const QRect mirrored = DrawLabelBox(&painter, rows, 990, Qt::black, Qt::white, {});
    ASSERT_TRUE(mirrored.isValid());
    // A box to the right starts 12 pixels after its marker. A mirrored box ends 12 before it, and
    // since QRect::right() is the last column inside the box, that is 990 - 13.
    EXPECT_EQ(mirrored.right(), 990 - 13);
    EXPECT_EQ(mirrored.width(), first.width());
    // Meeting the legend: moved below it.
    PlotLabelRects().clear();
    const QRect legend(QPoint(90, 0), QPoint(250, 40));
    const QRect moved = DrawLabelBox(&painter, rows, 100, Qt::black, Qt::white, {legend});
    EXPECT_EQ(moved.top(), 40);
    // No rows: nothing.
    EXPECT_FALSE(DrawLabelBox(&painter, MarkerLabelRows(), 100, Qt::black, Qt::white, {}).isValid());
}

TEST_F(PlotPainterFixture, CursorLabelsFollowThePreference)
{
    state.DataSpan = 1000000;
    state.ViewStart = 0;
    state.ViewEnd = 2440000;
    state.ViewSpan = 2440000;
    state.TimePerPixel = 10000;
    state.TimePerDiv = 100000;
    state.CursorTime = 1000000;
    state.CursorX = 156;
    QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
    // The pass with 0 comes second on purpose: the list still holds the label from the pass with
    // 7, so a size of 0 also shows that DrawMarkers drops what an earlier paint noted.
    for (U64 pref : {7u, 0u}) {
        SysVarSetValue(SysVarAt(PREF_TIMELINE_CURSOR_LABELS), pref, false);
        QPainter p(&image);
        painter.DrawMarkers(&p);
        EXPECT_EQ(PlotLabelRects().size(), pref == 7 ? 1 : 0) << pref;
    }
    SysVarSetValue(SysVarAt(PREF_TIMELINE_CURSOR_LABELS), 7, false);
}

TEST(DockableLegend, SnapsToEdgesAndKeepsItsGap)
{
    QWidget parent;
    parent.resize(800, 400);
    CDockableWidget box(&parent);
    box.resize(240, 60);
    // The first show docks the box in the top-right corner a little later.
    // Once the box has docked the parent paints all of itself again, not
    // only where the box was, so that its labels leave the box's new place.
    struct DockedPaint : QObject {
        QWidget* parent = nullptr;
        CDockableWidget* box = nullptr;
        bool whole = false;
        // Runs before the parent handles its paint event and returns false, so the paint still
        // takes place. The flag is only ever set, so a later partial paint cannot undo a full one
        // already seen.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && box->pos() == QPoint(561, 0))
                whole |= static_cast<QPaintEvent*>(event)->region().boundingRect() == parent->rect();
            return false;
        }
    } docked;
    docked.parent = &parent;
    docked.box = &box;
    parent.installEventFilter(&docked);
    parent.show();
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.pos() == QPoint(561, 0); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&docked] { return docked.whole; }, 2000));
    parent.removeEventFilter(&docked);
    struct Case {
        QPoint drop, at;
        Qt::Alignment align;
    };
    // For a box of 240 x 60 in a parent of 800 x 400 the docked places are x = 561 and y = 341,
    // one pixel beyond an exact fit. A drop at 555 is 6 pixels away and snaps, while 554 is 7 away
    // and stays, though it still counts as aligned right. Drops outside the parent are brought
    // back to its edges.
    const Case cases[] = {
        {{555, 100}, {561, 100}, Qt::AlignRight},
        {{554, 100}, {554, 100}, Qt::AlignRight},
        {{3, 3}, {0, 0}, {}},
        {{100, 336}, {100, 341}, Qt::AlignBottom},
        {{-50, 1000}, {0, 341}, Qt::AlignBottom},
    };
    for (const Case& c : cases) {
        box.MoveTo(c.drop);
        EXPECT_EQ(box.pos(), c.at) << c.drop.x() << "," << c.drop.y();
        EXPECT_EQ(box.DockAlign(), c.align) << c.drop.x() << "," << c.drop.y();
    }
    box.MoveTo({555, 100});
    EXPECT_EQ(box.DockGap().x(), -1);
    parent.resize(900, 400);
    EXPECT_EQ(box.pos(), QPoint(660, 100));
    box.MoveTo({3, 3});
    parent.resize(500, 300);
    EXPECT_EQ(box.pos(), QPoint(0, 0));
    box.MoveTo({200, 10});
    // The parent is now narrower than the box, so no place holds all of it, and the left edge
    // wins.
    parent.resize(100, 300);
    EXPECT_EQ(box.pos().x(), 0);
}

// A docked box whose own size changes (its legend's rows, a pane that
// limits its height) stays at the edges it is docked to.
TEST(DockableLegend, KeepsItsEdgesWhenItsSizeChanges)
{
    QWidget parent;
    parent.resize(800, 400);
    CDockableWidget box(&parent);
    box.resize(240, 60);
    parent.show();
    ASSERT_TRUE(QTest::qWaitFor([&box] { return box.pos() == QPoint(561, 0); }, 5000)) << box.pos().x();
    struct Case {
        QPoint drop;
        QSize size;
        QPoint at;
    };
    const Case cases[] = {
        {{555, 0}, {180, 60}, {621, 0}},      // top-right corner, narrower
        {{555, 0}, {300, 60}, {501, 0}},      // wider
        {{555, 340}, {180, 40}, {621, 361}}, // bottom-right corner, lower
        {{100, 336}, {240, 90}, {100, 311}}, // bottom edge only, taller
        {{3, 3}, {120, 30}, {0, 0}},          // no edge: the corner stays
        {{200, 100}, {120, 30}, {200, 100}},
    };
    for (const Case& c : cases) {
        // Back to the starting size before the drop, so that the snap distances are the same for
        // each case. The second resize is the one under test: at width 180 the docked x becomes
        // 800 - 180 + 1 = 621.
        box.resize(240, 60);
        box.MoveTo(c.drop);
        box.resize(c.size);
        EXPECT_EQ(box.pos(), c.at) << c.drop.x() << "," << c.drop.y() << " " << c.size.width() << "x"
                                   << c.size.height();
    }
}

// A parent still narrower than the box when the delay ends (a slow start)
// gets its box docked once it is wide enough, not left at its left edge.
TEST(DockableLegend, DocksOnceTheParentHoldsIt)
{
    QWidget parent;
    parent.resize(100, 400);
    parent.show();
    // The delay after the parent's show ends while it is narrow.
    CDockableWidget box(&parent);
    box.resize(240, 60);
    box.show();
    // Called directly to stand for the end of the delay. The parent is 100 wide and the box 240,
    // so no docking happens yet and the alignment stays empty.
    box.OnShowAndDelay();
    EXPECT_EQ(box.DockAlign(), Qt::Alignment());
    parent.resize(800, 400);
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.pos() == QPoint(561, 0); }, 5000)) << box.pos().x();
    EXPECT_EQ(box.DockAlign(), Qt::AlignRight);
    // Applied once: later resizes keep the gap.
    parent.resize(900, 400);
    EXPECT_EQ(box.pos(), QPoint(660, 0));
}

TEST(PaneAlignment, SpansEndTogetherOrAtTheHalt)
{
    constexpr I64 ms = 1000000000;
    struct Case {
        const char* what;
        I64 data, power, code, shiftData;
        bool halt;
        I64 relData, relPower, relCode, start, end;
    };
    // With spans of 2, 5 and 3 ms that end together, the longest starts at 0 and the others at 5 -
    // 2 = 3 and 5 - 3 = 2. At a halt, time 0 is the common end, so the range is -5 to 0. A shift
    // of 1 moves the data span to 4, and the range then ends at 4 + 2 = 6.
    const Case cases[] = {
        {"first sample", 2 * ms, 5 * ms, 3 * ms, 0, false, 3 * ms, 0, 2 * ms, 0, 5 * ms},
        {"CPU halt", 2 * ms, 5 * ms, 3 * ms, 0, true, 3 * ms, 0, 2 * ms, -5 * ms, 0},
        {"data shifted", 2 * ms, 5 * ms, 3 * ms, 1 * ms, false, 4 * ms, 0, 2 * ms, 0, 6 * ms},
        {"no data", 0, 0, 0, 0, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const I64 durations[3] = {c.data, c.power, c.code};
        const I64 shifts[2] = {c.shiftData, 0};
        const PaneAlignment a = ComputePaneAlignment(durations, shifts, c.halt);
        EXPECT_EQ(a.relStart[PANE_DATA], c.relData) << c.what;
        EXPECT_EQ(a.relStart[PANE_POWER], c.relPower) << c.what;
        EXPECT_EQ(a.relStart[PANE_CODE], c.relCode) << c.what;
        EXPECT_EQ(a.commonStart, c.start) << c.what;
        EXPECT_EQ(a.commonEnd, c.end) << c.what;
    }
}
