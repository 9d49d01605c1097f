// The memory usage window: layout, zoom and gaps, mouse, wheel and keys,
// groups of tiny regions and their tool tips, the go-to input, editing the
// segments through the dialog, and screenshots zoomed out and in.
#include "debuginfo/ElfOpen.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/AppFonts.h"
#include "ui/CDialog.h"
#include "ui/CInputDialog.h"
#include "ui/CToolTip.h"
#include "views/memory/usage/CMemoryUsageWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace {

// The window and the memory map behind it are shared by all tests in the process. The fixture
// therefore brings both to a known state before each test and empties them afterwards.
class MemoryUsageWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = CMemoryUsageWindow::Instance();
        // The tests click at fixed points such as (100, 200) and compute scales from the
        // viewport's height, so every test starts from the same window size.
        w->resize(700, 460);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QFont font = GetApplicationFont(0);
        w->SetFont(0, font);
        // Drops regions that something earlier in the process may have left in the shared map.
        w->Clear();
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        w->Clear();
    }
    // Adds one region to the shared map. The window does not follow by itself, so a test calls
    // Update() once its regions are in. The region is a segment unless another kind is given.
    void Segment(U64 start, U64 size, const char* name = "seg", int kind = REGION_SEGMENT)
    {
        MEM_REGION r = {};
        // The canvas offset starts out equal to the address. The recompute below then closes up
        // the empty address space: after 0x10100 bytes of lower segments, RAM at 0x20000000 lies
        // at canvas offset 0x10100.
        r.start = r.canvasOffset = start;
        r.size = size;
        r.kind = U8(kind);
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_EQ(AddMemMapRegion(&r, name), 0);
        // New regions are put in address order before the canvas offsets are worked out from that
        // order.
        SortMemMapSegments();
        RecomputeMemMap();
    }
    // Sends the event directly to the canvas, so its effect is complete on return. The first
    // button argument is the one that caused the event, the second the set still held down: a move
    // has no causing button, and a release leaves none held.
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, w->canvasWidget->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(w->canvasWidget, &event);
    }
    void Drag(QPoint from, QPoint to)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // The widget point in the middle of a region's bar.
    QPoint Middle(const MEM_REGION* r) const { return w->RegionViewRect(r).center().toPoint(); }
    // Address texts as the window writes them (digit groups follow the
    // preference).
    static QString Hex(U64 address) { return FormatHexValue(address, 8, false, true, false); }
    // Gives null when the list has no such index. Indexes follow the sorted order, so they can
    // differ from the order in which a test added its regions.
    static MEM_REGION* At(int kind, U32 index)
    {
        MEM_REGION* r = nullptr;
        return GetMemMapRegion(kind, index, &r) == 0 ? r : nullptr;
    }

    // Set from Instance() in SetUp and not deleted here, as the same window serves the next test.
    CMemoryUsageWindow* w = nullptr;
};

TEST_F(MemoryUsageWindow, WithoutRegionsItIsEmpty)
{
    EXPECT_TRUE(w->IsEmpty());
    EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATES{}), QStringLiteral("No data"));
    EXPECT_EQ(w->GetColumnCount(), 0);
    Segment(0x100, 0x10);
    // The region is already in the map, but the window only takes it up with this call.
    w->Update();
    EXPECT_FALSE(w->IsEmpty());
    EXPECT_EQ(w->GetColumnCount(), 1);
}

TEST_F(MemoryUsageWindow, ZoomSliderScaleAndGapHeight)
{
    // The first two segments touch at 0x10000 and together fill 0x10100 bytes, which is where the
    // only gap has to lie.
    Segment(0x0, 0x10000);
    Segment(0x10000, 0x100);
    Segment(0x20000000, 0x10000);
    w->Update();
    // Touching regions have no gap; one gap below the far RAM.
    ASSERT_EQ(w->GetGaps(), std::vector<U64>({0x10100}));
    // The scale in bytes per pixel grows exponentially, as 0.01 * exp(15 * slider / INT_MAX). A
    // gap is 25 pixels high but never less than 2 bytes: at slider 0, 25 * 0.01 would be only 0.25
    // byte, so the 2 applies.
    const struct {
        int slider;
        double scale;
        double gap;
    } cases[] = {
        {0, 0.01, 2.0},                        // 100 pixels a byte: a gap of 2 bytes, 200 pixels
        {INT_MAX / 2, 0.01 * std::exp(7.5), 25 * 0.01 * std::exp(7.5)},
        {INT_MAX, 0.01 * std::exp(15.0), 25 * 0.01 * std::exp(15.0)},  // about 32,690 bytes a pixel
    };
    for (const auto& c : cases) {
        w->zoomSlider->setValue(c.slider);
        // The tolerance is relative because the scales span more than six powers of ten. It also
        // covers INT_MAX / 2 being rounded down.
        EXPECT_NEAR(w->GetVerticalScale(), c.scale, c.scale * 1e-7) << c.slider;
        EXPECT_NEAR(w->GetGapHeight(), c.gap, c.gap * 1e-7) << c.slider;
        // A display position is the canvas offset plus the height of the gaps below it. Offset
        // 0x10100 itself belongs to the region above the gap, so the gap is already added.
        EXPECT_NEAR(w->DisplayOffset(0x10100), 0x10100 + c.gap, 1e-3);
        // The way back takes the gap off again, which leaves 0x10100 + 5.
        EXPECT_EQ(w->CanvasOffsetOfDisplay(0x10100 + c.gap + 5), 0x10105u);
        // Inside the gap: the gap's position.
        EXPECT_EQ(w->CanvasOffsetOfDisplay(0x10100 + c.gap / 2), 0x10100u);
        EXPECT_LE(w->verticalScrollBar->maximum(), INT_MAX);
    }
    EXPECT_NEAR(0.01 * std::exp(15.0), 32690, 1);
}

TEST_F(MemoryUsageWindow, NestedBarsAreNarrowerFromTheSameLeftEdge)
{
    Segment(0x0, 0x10000, "outer");
    // This segment lies wholly inside the outer one, which makes it a nested bar instead of a
    // neighbour. The enclosing region comes first in the list.
    Segment(0x1000, 0x1000, "inner");
    w->Update();
    const QRectF outer = w->RegionCanvasRect(At(0, 0));
    const QRectF inner = w->RegionCanvasRect(At(0, 1));
    EXPECT_DOUBLE_EQ(outer.width(), w->GetColumnWidth(0));
    // One level of nesting halves the bar's width.
    EXPECT_DOUBLE_EQ(inner.width(), outer.width() / 2);
    EXPECT_DOUBLE_EQ(inner.left(), outer.left());
}

TEST_F(MemoryUsageWindow, EachNonEmptyListHasAColumnInOrder)
{
    // The symbol goes in before the segment, so that the column order checked below cannot simply
    // be the order of adding.
    Segment(0x0, 0x1000, "symbol", REGION_SYMBOL);
    w->Update();
    ASSERT_EQ(w->GetColumnCount(), 1);
    EXPECT_EQ(w->GetColumnKind(0), REGION_SYMBOL);
    Segment(0x0, 0x1000, "segment", REGION_SEGMENT);
    w->Update();
    ASSERT_EQ(w->GetColumnCount(), 2);
    EXPECT_EQ(w->GetColumnKind(0), REGION_SEGMENT);
    EXPECT_EQ(w->GetColumnKind(1), REGION_SYMBOL);
    // The columns do not overlap or even touch.
    EXPECT_LT(w->GetColumnX(0) + w->GetColumnWidth(0), w->GetColumnX(1));
}

TEST_F(MemoryUsageWindow, FittingAndTheTitle)
{
    // The two segments hold 0x2000 bytes on the canvas, with one gap for the unused addresses
    // between them.
    Segment(0x20000000, 0x1000, "RAM");
    Segment(0x20004000, 0x1000, "RAM2");
    w->Update();
    w->ScaleToFitAllRegions();
    // The whole canvas fits the viewport (within one slider step).
    const double all = (0x2000 + w->GetGapHeight()) / w->GetViewport().height();
    EXPECT_NEAR(w->GetVerticalScale(), all, all * 0.01);
    EXPECT_EQ(w->GetVisibleArea().y(), 0);
    EXPECT_TRUE(w->GetWindowTitle().startsWith(QStringLiteral("Memory Usage  20000000-")))
        << w->GetWindowTitle().toStdString();

    // Only addresses from the lowest to the highest region start.
    EXPECT_EQ(w->ShowRegion(0x1FFFFFFF, 0x10), -1);
    // The address lies inside RAM2, yet it is one past the start of the highest region and is
    // refused.
    EXPECT_EQ(w->ShowRegion(0x20004001, 0x10), -1);
    // Eight sizes around the address.
    EXPECT_EQ(w->ShowRegion(0x20000800, 0x10), 0);
    // Eight times 0x10 is 0x80 bytes over the height of the viewport. The tolerance is wide, so
    // this checks the order of the zoom rather than its exact value.
    const double eight = 0x80 / double(w->GetViewport().height());
    EXPECT_NEAR(w->GetVerticalScale(), eight, eight * 0.76);
    // Address 0x20000800 is at canvas offset 0x800. The 0x80 bytes reach about 0x40 to either side
    // of it, and the check leaves a byte or two for rounding.
    EXPECT_LE(w->GetVisibleArea().y(), 0x800 - 0x3E);
    EXPECT_GE(w->GetVisibleArea().y() + w->GetVisibleArea().height(), 0x800 + 0x3F);

    // A view inside one region: the title shows the visible addresses.
    w->ScaleToFitFile(0x10, 0x100);
    // ScaleToFitFile takes canvas offsets, not addresses: 0x10 shows up in the title as an address
    // just above 0x20000000.
    EXPECT_TRUE(w->GetWindowTitle().startsWith(QStringLiteral("Memory Usage  200000"))) << w->GetWindowTitle().toStdString();
}

TEST_F(MemoryUsageWindow, DraggingPansOrZoomsByItsAngle)
{
    Segment(0x0, 0x100000, "Flash");
    Segment(0x20000000, 0x20000, "RAM");
    w->Update();
    // Zooms to a part of Flash first, as a view that already shows everything would have no room
    // to pan.
    w->ScaleToFitFile(0x0, 0x10000);
    const int before = w->verticalScrollBar->value();
    const double scale = w->GetVerticalScale();
    const QPoint start(100, 200);

    // Straight down: a pan; the view shows higher addresses.
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // 40 pixels are more than the 35 a drag must exceed, and the steep angle makes it a pan. The
    // mode is settled by the move, before the button is released.
    Mouse(QEvent::MouseMove, start + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->GetDragMode(), DM_PAN);
    Mouse(QEvent::MouseButtonRelease, start + QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_GT(w->verticalScrollBar->value(), before);
    EXPECT_DOUBLE_EQ(w->GetVerticalScale(), scale);
    EXPECT_EQ(w->GetDragMode(), DM_NONE);

    // 40 right and 20 down (about 27 degrees): a rubber band that zooms
    // the band's 20 pixels to the view's height.
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The distance is the square root of 40 * 40 + 20 * 20, about 45 pixels, so this drag too is
    // past the limit of 35.
    Mouse(QEvent::MouseMove, start + QPoint(40, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->GetDragMode(), DM_RUBBER_BAND);
    // While the band is drawn, Escape has something to take back.
    EXPECT_TRUE(w->IsEscapeKeyOpActive());
    Mouse(QEvent::MouseButtonRelease, start + QPoint(40, 20), Qt::LeftButton, Qt::NoButton);
    // The 20 pixels of the band covered 20 * scale bytes, and these now fill the viewport's
    // height.
    EXPECT_NEAR(w->GetVerticalScale(), scale * 20 / w->GetViewport().height(), scale * 20 / w->GetViewport().height() * 0.8);

    // Exactly 35 pixels decides nothing, and the release is no click.
    w->UnselectAll();
    // Created after the selection was cleared, so that only signals from the drag below are
    // counted.
    QSignalSpy selected(w, &CWindow::InstSelected);
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, start + QPoint(0, 35), Qt::NoButton, Qt::LeftButton);
    // The limit has to be exceeded, not just reached, before a mode is chosen.
    EXPECT_EQ(w->GetDragMode(), DM_NONE);
    // A band of no height asks for a single byte: the closest zoom.
    Mouse(QEvent::MouseButtonRelease, start + QPoint(0, 35), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(MemoryUsageWindow, ClicksSelectOnceWithin200Ms)
{
    Segment(0x0, 0x1000, "Flash");
    w->Update();
    w->ScaleToFitAllRegions();
    QSignalSpy selected(w, &CWindow::InstSelected);
    // Worked out after the fitting, because a bar's place in the widget changes with every zoom.
    const QPoint p = Middle(At(0, 0));
    // The two clicks follow each other directly, so the second falls into the time in which no
    // further selection is reported.
    for (int i = 0; i < 2; ++i) {
        Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(selected.count(), 1);
    // The selection points at the map's own entries, so comparing pointers shows that it is the
    // same region.
    EXPECT_EQ(w->GetSelection().first, At(0, 0));
    // Escape takes nothing back when no band is drawn.
    w->CancelOperation();
    EXPECT_EQ(w->GetDragMode(), DM_NONE);
}

TEST_F(MemoryUsageWindow, CtrlWheelZoomsInOneStepAndKeepsTheAddressUnderTheMouse)
{
    Segment(0x0, 0x100000, "Flash");
    w->Update();
    w->ScaleToFitAllRegions();
    const int slider = w->zoomSlider->value();
    const QPoint p(100, 150);
    // A move with no button held puts the mouse at the point without starting a drag.
    Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    // From a widget pixel to a canvas offset takes two steps: the inverse view transform gives the
    // display position, and CanvasOffsetOfDisplay then takes out the gaps.
    const U64 under = w->CanvasOffsetOfDisplay(w->GetViewTransform().inverted().map(QPointF(p)).y());
    // An angle delta of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent wheel(QPointF(p), QPointF(w->canvasWidget->mapToGlobal(p)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->canvasWidget, &wheel);
    // A smaller slider value means fewer bytes per pixel, so zooming in lowers it.
    EXPECT_EQ(w->zoomSlider->value(), slider - w->zoomSlider->singleStep());
    const U64 after = w->CanvasOffsetOfDisplay(w->GetViewTransform().inverted().map(QPointF(p)).y());
    // Allows four pixels at the new scale and two bytes more, as the offset under the mouse cannot
    // be kept to the byte.
    EXPECT_NEAR(double(after), double(under), 4 * w->GetVerticalScale() + 2);
}

TEST_F(MemoryUsageWindow, KeysWalkTheTopLevelRegions)
{
    Segment(0x0, 0x1000, "Low");
    Segment(0x1000, 0x1000, "Middle");
    Segment(0x2000, 0x1000, "High");
    w->Update();
    // Only 0x800 bytes are in view, so the keys must also reach regions outside it.
    w->ScaleToFitFile(0x0, 0x800);
    // High addresses are at the top of the window. Home therefore selects the last region of the
    // list, and Down moves to a lower index.
    QTest::keyClick(w->canvasWidget, Qt::Key_Home);
    EXPECT_EQ(w->GetSelection().first, At(0, 2));
    QTest::keyClick(w->canvasWidget, Qt::Key_Down);
    EXPECT_EQ(w->GetSelection().first, At(0, 1));
    QTest::keyClick(w->canvasWidget, Qt::Key_End);
    EXPECT_EQ(w->GetSelection().first, At(0, 0));
    // Down from the lowest keeps the selection.
    QTest::keyClick(w->canvasWidget, Qt::Key_Down);
    EXPECT_EQ(w->GetSelection().first, At(0, 0));
    QTest::keyClick(w->canvasWidget, Qt::Key_Up);
    EXPECT_EQ(w->GetSelection().first, At(0, 1));
    // Return fits the selection.
    QTest::keyClick(w->canvasWidget, Qt::Key_Return);
    // Middle is selected at this point, so its 0x1000 bytes should fill the height.
    EXPECT_NEAR(w->GetVerticalScale(), 0x1000 / double(w->GetViewport().height()), 0x1000 / double(w->GetViewport().height()) * 0.8);
}

TEST_F(MemoryUsageWindow, ARunOfTinyRegionsIsOneBarWithOneToolTip)
{
    Segment(0x0, 0x100000, "Big");
    for (U64 i = 0; i < 4; ++i)
        Segment(0x100000 + i * 4, 4, "tiny");
    // With this segment the canvas holds more than 0x200000 bytes. Fitted into a window 460 pixels
    // high that is over 4,500 bytes a pixel, and so a region of 4 bytes is far too small for a bar
    // of its own.
    Segment(0x200000, 0x100000, "Above");
    w->Update();
    w->ScaleToFitAllRegions();
    const auto& groups = w->GetGroups(REGION_SEGMENT);
    // A group of one region has the same first and last; only a run has two different ends.
    const auto run = std::find_if(groups.begin(), groups.end(), [](const REGION_GROUP& g) { return g.first != g.last; });
    ASSERT_NE(run, groups.end());
    EXPECT_EQ(run->mode, RDM_TINY);
    // Both ends belong to the run, hence the + 1.
    EXPECT_EQ(run->last->listIndex - run->first->listIndex + 1, 4u);

    QString title;
    QStringList names, values;
    // ToolTipAt takes display positions, not widget pixels: 5 in from the column's left edge and
    // one byte into the run.
    const QPointF point(w->GetColumnX(0) + 5, w->DisplayOffset(run->first->canvasOffset) + 1);
    ASSERT_TRUE(w->ToolTipAt(point, &title, &names, &values));
    // The size is the sum over the run, 4 * 4 bytes.
    EXPECT_EQ(title, QStringLiteral("4 Regions: ") + Hex(0x100000) + QStringLiteral(", 16 Byte"));
    // The list goes from the highest address down, as the regions lie in the window.
    EXPECT_EQ(values, QStringList({Hex(0x10000C) + ", 4 Byte", Hex(0x100008) + ", 4 Byte", Hex(0x100004) + ", 4 Byte",
                                   Hex(0x100000) + ", 4 Byte"}));

    // Selecting one of them selects the run.
    w->SelectRegion(REGION_SEGMENT, 0x100008);
    EXPECT_EQ(w->GetSelection().first, run->first);
    EXPECT_EQ(w->GetSelection().last, run->last);

    // A single region's tip: name, start and size with SI prefixes.
    const QPointF big(w->GetColumnX(0) + 5, w->DisplayOffset(0x80000));
    ASSERT_TRUE(w->ToolTipAt(big, &title, &names, &values));
    // The prefixes are decimal: 0x100000 is 1,048,576 bytes, which is not a whole number of
    // millions and so gets one decimal, 1.0M.
    EXPECT_EQ(title, QStringLiteral("Big: ") + Hex(0) + QStringLiteral(", 1.0M Byte"));
    // Sizes with SI prefixes: whole when exact, else one decimal.
    w->Clear();
    const struct {
        U64 size;
        const char* text;
    } sizes[] = {{512, "512"}, {1000, "1k"}, {1536, "1.5k"}, {2000000, "2M"}, {999, "999"}};
    // Each size gets an empty map and a new fitting, so that the point at half the size lies
    // inside the only region.
    for (const auto& c : sizes) {
        w->Clear();
        Segment(0x0, c.size, "S");
        w->Update();
        w->ScaleToFitAllRegions();
        ASSERT_TRUE(w->ToolTipAt(QPointF(w->GetColumnX(0) + 5, double(c.size) / 2), &title, &names, &values));
        EXPECT_EQ(title, QStringLiteral("S: ") + Hex(0) + ", " + c.text + " Byte");
    }
    // The tip of a single region has no list of names.
    EXPECT_TRUE(names.isEmpty());
}

// A resize holds the shared tool tip back for a while, as the window's own
// tip would point at the old layout; a hidden window's resize (its pending
// one, carried out when a parent is painted or grabbed) holds back nothing,
// so another window's tip shows at once.
TEST_F(MemoryUsageWindow, OnlyAShownWindowsResizeHoldsTheToolTipBack)
{
    // Tool tips are switched on first, so that a tip held back later can only be due to the
    // resize.
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_SHOW_TOOLTIPS), 1, false), 0);
    CToolTip* tip = CToolTip::Instance();
    // The fixture's own show resized the window.
    tip->HideFor(0);
    // Tells whether a tip asked for now would come up. The state has to be read before Cancel,
    // which then drops the request so that it cannot reach the next check.
    const auto showRequested = [&] {
        tip->Reset();
        tip->SetText(QStringLiteral("g_counter"));
        tip->RequestShow(QPoint(300, 300), 0);
        const bool pending = tip->IsShowPending();
        tip->Cancel();
        return pending;
    };
    // The starting point: with no hold in force the request is pending.
    ASSERT_TRUE(showRequested());

    QSignalSpy resized(w, &CWindow::SizeChanged);
    w->hide();
    w->resize(640, 420);
    w->grab();
    ASSERT_GE(resized.count(), 1) << "the grab carries out the pending resize";
    EXPECT_TRUE(showRequested());

    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    resized.clear();
    w->resize(700, 460);
    // The window system may deliver the new size later, so the test waits for the signal before it
    // looks at the tip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resized.count() >= 1; }));
    EXPECT_FALSE(showRequested());
    // The tool tip is shared, so the hold is ended here for the tests that follow.
    tip->HideFor(0);
}

TEST_F(MemoryUsageWindow, CancellingTheGoToDialogForgetsTheInput)
{
    // Stands for the input of an earlier showing, which the rejected dialog has to clear.
    w->SetLastDialogInput(QStringLiteral("main"));
    SetDialogAnswerHook([](CDialog& dialog) {
        auto* input = qobject_cast<CInputDialog*>(&dialog);
        ASSERT_NE(input, nullptr);
        // The same input dialog class can ask for other things; the group title shows that this is
        // the go-to question.
        EXPECT_EQ(input->ui.groupBox->title(), QStringLiteral("Memory Map Location:"));
        dialog.reject();
    });
    w->actionMemUsageGotoDialog->trigger();
    EXPECT_EQ(w->GetLastDialogInput(), QString());
}

TEST_F(MemoryUsageWindow, AcceptingTheSegmentDialogReplacesEverySegment)
{
    Segment(0x0, 0x1000, "Old");
    w->Update();
    SetDialogAnswerHook([](CDialog& dialog) {
        auto* regions = qobject_cast<CMemMapConfigDialog*>(&dialog);
        ASSERT_NE(regions, nullptr);
        // It starts with the memory map's segments.
        EXPECT_EQ(regions->GetRegionNames(), QStringList({"Old"}));
        // The new rows are deliberately out of address order, and the last one has size 0.
        regions->RemoveAllRegions();
        regions->AddRegion(QStringLiteral("RAM"), 0x20000000, 0x8000);
        regions->AddRegion(QStringLiteral("Flash"), 0x08000000, 0x10000);
        regions->AddRegion(QStringLiteral("Empty"), 0x100, 0);
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
    });
    w->actionMemUsageEditSegments->trigger();
    // Three rows give two segments, as the one of size 0 is left out.
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 2u);
    // The map is sorted again after the dialog: Flash was entered second but comes first.
    EXPECT_EQ(At(0, 0)->start, 0x08000000u);
    EXPECT_EQ(At(0, 1)->start, 0x20000000u);
    const char* name = nullptr;
    ASSERT_EQ(GetMemMapRegionName(At(0, 1), &name), 0);
    EXPECT_STREQ(name, "RAM");

    // Cancel changes nothing.
    SetDialogAnswerHook([](CDialog& dialog) {
        // These edits happen in the dialog's own list, and Cancel keeps them from reaching the
        // map.
        qobject_cast<CMemMapConfigDialog*>(&dialog)->RemoveAllRegions();
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click();
    });
    w->actionMemUsageEditSegments->trigger();
    EXPECT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 2u);
}

TEST_F(MemoryUsageWindow, ScreenshotsOfFirmwareZoomedOutAndIn)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    // The file stays open for the whole test and is closed at its end.
    ElfFile* file = ELF_Open(QFile::encodeName(elf).constData(), false, ElfReaderSettings{{2, 13, 15}});
    ASSERT_NE(file, nullptr);
    Segment(0x0, 0x40000, "FLASH");
    Segment(0x20000000, 0x10000, "RAM");
    Segment(0x40000000, 0x100000, "Peripherals");
    LoadProgramMemMapRegions(file);
    w->Update();
    // The segments fill one column, and the regions loaded from the ELF file add two more.
    ASSERT_EQ(w->GetColumnCount(), 3);
    w->ScaleToFitAllRegions();
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    EXPECT_FALSE(qtest_support::saveScreenshot(w, QStringLiteral("MemoryUsageWindow"), QStringLiteral("zoomed-out")).isEmpty());
    // Takes the symbol in the middle of the list, so the test names no symbol of the firmware.
    w->SelectRegion(REGION_SYMBOL, At(REGION_SYMBOL, GetMemMapRegionCount(REGION_SYMBOL) / 2)->start);
    w->ScaleToFit(w->GetSelection().first->start, 0x100);
    QApplication::processEvents();
    EXPECT_FALSE(qtest_support::saveScreenshot(w, QStringLiteral("MemoryUsageWindow"), QStringLiteral("zoomed-in")).isEmpty());
    // The regions loaded from the file go before the file itself is closed.
    w->Clear();
    ELF_Close(file);
}

} // namespace
