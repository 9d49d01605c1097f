/*
 * Turns mouse, wheel, key and control input into changes of a pane's PlotState, and derives its
 * scales, view and cursor positions from that. Handlers register by pane in one static table, and
 * most free functions work on its current pane, which the entry points set first. Input arrives in
 * eventFilter or the two slots, usually followed by RecalculatePlot, UpdatePlotScrollSteps and a
 * repaint. The scroll bars hold the view's position: ScrollPlotTo writes them and RecalculatePlot
 * reads ViewStart back. A shared busy flag keeps changes made to controls from re-entering the
 * slots.
 */
#include "views/timeline/plot/CPlotInputHandler.h"

#include "foundation/AxisSteps.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/CInput.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CPlotPainter.h"
#include "target/trace/InstTraceStore.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QSplitter>
#include <QSplitterHandle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct PlotPaneEntry {
    CPlotInputHandler* handler = nullptr;
    PlotState* state = nullptr;
    PlotControls* controls = nullptr;
    PlotDataRangeFn range = nullptr;
    // Turns null by itself when the widget is destroyed, which is why it is tested before each
    // use.
    QPointer<QWidget> widget;
    // In global coordinates; a null point means that no press is pending. The view's left and
    // bottom at the press are kept with it, so a drag is measured from its start and does not add
    // up rounding errors.
    QPoint pressPos;
    Qt::MouseButton pressButton = Qt::NoButton;
    I64 pressLeft = 0;
    double pressBottom = 0;
};

struct PlotInputModule {
    PlotPaneEntry panes[PLOT_PANES];
    // The pane that the functions without a pane argument work on. It may hold an invalid number,
    // for which CurrentPlotEntry gives null.
    int current = 0;
    bool busy = false;
    int counter = 0;
};

PlotInputModule& PlotInput()
{
    static PlotInputModule module;
    return module;
}

bool PlotPaneValid(int pane)
{
    return pane >= 0 && pane < PLOT_PANES;
}

PlotPaneEntry* CurrentPlotEntry()
{
    PlotInputModule& m = PlotInput();
    return PlotPaneValid(m.current) ? &m.panes[m.current] : nullptr;
}

// The re-entrancy guard, raised for one scope.
class PlotBusyScope {
public:
    // The flag is no counter: the end of an inner scope would lower it for the outer one, so
    // scopes must not nest. PlotSlotEntry turns a slot away before it gets here while the flag is
    // up.
    PlotBusyScope() { PlotInput().busy = true; }
    ~PlotBusyScope() { PlotInput().busy = false; }
    PlotBusyScope(const PlotBusyScope&) = delete;
    PlotBusyScope& operator=(const PlotBusyScope&) = delete;
};

// The plot area of the pane's painter: left edge, width and height.
struct PlotArea {
    int left = 0;
    int width = 0;
    int height = 0;
};

PlotArea CurrentPlotArea()
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    QWidget* w = e ? e->widget.data() : nullptr;
    if (!w)
        return {};
    QRect r = w->rect();
    if (auto* painter = qobject_cast<CPlotPainter*>(w))
        r = painter->GetPlotRect();
    // QRect::right() is the last pixel inside, so the width is one less than the number of pixels:
    // a plot 800 pixels wide gives 799. RecalculatePlot adds the 1 back for ViewSpan.
    return {r.left(), r.right() - r.left(), r.height()};
}

int PlotScaleIndex(const PlotControls* c)
{
    // Without a scale combo box the pane behaves as in Fit Width.
    return c && c->timeScale ? c->timeScale->currentIndex() : PLOT_SCALE_FIT_WIDTH;
}

// A ZoomRectSpan of 0 stands for no selection, which Fit Height tests to choose between the
// selection and the view.
void PlotClearSelection(PlotState& s)
{
    s.ZoomRectStart = s.ZoomRectEnd = s.ZoomRectSpan = 0;
    s.ZoomRectX = s.ZoomRectEndX = s.ZoomRectWidth = 0;
}

QPoint PlotWidgetPos(const QPoint& global)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    return e && e->widget ? e->widget->mapFromGlobal(global) : global;
}

// Re-sends a wheel event to a widget as a vertical one, one line a step.
void PlotResendWheel(QWidget* target, const QWheelEvent* event, int delta, Qt::KeyboardModifiers modifiers)
{
    if (!target)
        return;
    const int lines = QApplication::wheelScrollLines();
    // The lines per wheel step are an application-wide setting. sendEvent returns only after the
    // target has handled the event, so the old value can be put back right after it.
    QApplication::setWheelScrollLines(1);
    QWheelEvent copy(target->mapFromGlobal(event->globalPosition()), event->globalPosition(), QPoint(),
                     QPoint(0, delta), event->buttons(), modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &copy);
    QApplication::setWheelScrollLines(lines);
}

void SetPlotSliderToPixelWidth(const PlotControls* c, double timePerPixel)
{
    if (!c || !c->zoomSlider)
        return;
    // Both callers hold the busy flag, so neither the combo box nor the slider runs its slot. The
    // new width takes effect only with the caller's next RecalculatePlot.
    if (c->timeScale)
        c->timeScale->setCurrentIndex(PLOT_SCALE_FREE_ZOOM);
    c->zoomSlider->setValue(PlotSliderValueOf(timePerPixel, c->zoomSlider->minimum(), c->zoomSlider->maximum()));
}

bool PlotIsPainterFocused()
{
    return qobject_cast<CPlotPainter*>(QApplication::focusWidget()) != nullptr;
}

void PlotRepaint()
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (e && e->widget)
        e->widget->update();
}

} // namespace

// A double time offset as scroll units, limited to the bar's range.
U64 PlotScrollUnits(double units, U64 maximum)
{
    // Written as a negation so that NaN gives 0 too. Both limits are tested before the cast,
    // because converting a double that does not fit the integer type is undefined.
    if (!(units > 0))
        return 0;
    if (units >= double(maximum))
        return maximum;
    return U64(units);
}

I64 PlotClampTime(double t)
{
    // The limits lie just inside the 64-bit range of about 9.22e18, so the cast below cannot
    // overflow; NaN fails the comparison and gives PLOT_RANGE_FIRST.
    if (!(t > -9.2e18))
        return PLOT_RANGE_FIRST;
    if (t >= 9.2e18)
        return PLOT_RANGE_LAST;
    return I64(t);
}

I64 PlotClamp(I64 t, I64 lo, I64 hi)
{
    // The lower limit is applied last and wins when lo is above hi, a case that std::clamp leaves
    // undefined.
    return std::max(lo, std::min(t, hi));
}

// A difference of two times that may lie far apart, saturated.
I64 PlotSpan(I64 a, I64 b)
{
    I64 d = 0;
    // On overflow the sign follows from the order of the operands: a above b saturates at the top,
    // otherwise at the bottom.
    if (__builtin_sub_overflow(a, b, &d))
        return a > b ? PLOT_RANGE_LAST : PLOT_RANGE_FIRST;
    return d;
}

CPlotInputHandler* GetPlotInputHandler(int pane)
{
    return PlotPaneValid(pane) ? PlotInput().panes[pane].handler : nullptr;
}

PlotState* GetPaneState(int pane)
{
    return PlotPaneValid(pane) ? PlotInput().panes[pane].state : nullptr;
}

PlotControls* GetPaneControls(int pane)
{
    return PlotPaneValid(pane) ? PlotInput().panes[pane].controls : nullptr;
}

QWidget* GetPanePlotWidget(int pane)
{
    return PlotPaneValid(pane) ? PlotInput().panes[pane].widget.data() : nullptr;
}

void SetPaneDataRangeFn(int pane, PlotDataRangeFn fn)
{
    if (PlotPaneValid(pane))
        PlotInput().panes[pane].range = fn;
}

int CurrentPlotPane()
{
    return PlotInput().current;
}

void SetCurrentPlotPane(int pane)
{
    // Stored without a check; an invalid pane makes the functions for the current pane do nothing
    // or return 0.
    PlotInput().current = pane;
}

bool PlotInputBusy()
{
    return PlotInput().busy;
}

// The span of one division for an entry of the scale list, in picoseconds, and 0 for an index that
// is no fixed scale.
I64 PlotTimeScaleSpan(int index)
{
    if (index < 0 || index > 33)
        return 0;
    // The list goes from 10 s straight on to 100 s, 200 s and 500 s, as the
    // combo box's texts say.
    const int step = index > 30 ? index + 2 : index;
    // Each three entries cover a decade. Index 7 has 7 / 3 = 2 decades and mantissa 2, so 1000 *
    // 100 * 2 = 200,000, or 200 ns. Index 31 becomes step 33 and gives 100 s.
    static const I64 kMantissa[3] = {1, 2, 5};
    I64 span = 1000;
    for (int k = 0; k < step / 3; ++k)
        span *= 10;
    return span * kMantissa[step % 3];
}

// The cursor's place in the view in percent: entry 1 is the left edge, entry 6 gives 50 and entry
// 10 gives 90. Any other index gives -1, which means that the cursor is not pinned.
int PlotPinPercent(int index)
{
    if (index == 1)
        return 0;
    if (index >= 2 && index <= 10)
        return (index - 1) * 10;
    return -1;
}

// Unit of the division width, which is 18 of these; at least 1, because callers divide by it.
int PlotReferenceCharWidth()
{
    return std::max(1, QFontMetrics(GetApplicationFont(FONT_APP)).horizontalAdvance(QLatin1Char('0')));
}

int PlotSliderValueOf(double timePerPixel, int minimum, int maximum)
{
    const double range = double(maximum) - double(minimum);
    // The slider is logarithmic: the time over 18 characters runs from 10^3 at the minimum to
    // 10^15.556 at the maximum. On a slider of 0 to 1000 a time of 10^6 lies at 1000 * 3 / 12.556,
    // cut to 238. PlotTimePerPixelOf is the inverse, so the two must keep the same constants.
    const double v = range * (std::log10(18.0 * PlotReferenceCharWidth() * timePerPixel) - 3.0) / 12.556
        + double(minimum);
    // A width of 0 makes the logarithm minus infinity; this and NaN end at the minimum.
    if (!(v > double(minimum)))
        return minimum;
    if (v >= double(maximum))
        return maximum;
    return int(v);
}

double PlotTimePerPixelOf(int value, int minimum, int maximum)
{
    const double range = double(maximum) - double(minimum);
    const double f = range > 0 ? (double(value) - double(minimum)) / range : 0;
    return std::pow(10.0, 3.0 + 12.556 * f) / (18.0 * PlotReferenceCharWidth());
}

// Half the average duration of an instruction in picoseconds. At 100 MHz and 2 cycles per
// instruction that is 10 ns * 1 * 1000 = 10,000. A frequency of 0 is raised to 1 to keep the
// division valid.
I64 PlotHalfInstruction()
{
    const double hz = double(std::max<U64>(InstTraceCpuFrequency(), 1));
    return I64(1e9 / hz * (GetAvgCyclesPerInst() * 0.5) * 1000.0);
}

QStringList PlotInfoLines(const PlotState& s)
{
    const QString stars(54, QLatin1Char('*'));
    QStringList lines{stars, QStringLiteral("*                    PLOT INFO "), stars};
    const auto row = [&lines](const char* name, const QString& value) {
        lines << (QString::fromLatin1(name) + QLatin1Char(':')).leftJustified(21, QLatin1Char(' ')) + value;
    };
    row("PixelWidth", QString::number(s.TimePerPixel));
    row("PixelHeight", QString::number(s.ValuePerPixel));
    row("ViewportLeft", QString::number(s.ViewStart));
    row("ViewportBottom", QString::number(s.ValueMin));
    row("ViewportWidth", QString::number(s.ViewSpan));
    row("ViewportHeight", QString::number(s.ValueSpan));
    row("ScrollAreaWidth", QString::number(s.ScrollSpan));
    row("DataWidth", QString::number(s.DataSpan));
    return lines;
}

I64 PlotTimeAtPixel(int x)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return 0;
    // Pixels count from the plot's left edge, not the widget's. With the edge at 40, 1,000 per
    // pixel and a view from 5,000, x = 50 gives 15,000. PlotPixelOfTime goes the other way.
    return PlotClampTime(double(x - CurrentPlotArea().left) * e->state->TimePerPixel + double(e->state->ViewStart));
}

int PlotPixelOfTime(I64 time)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    // The scale may still be 0 before the first RecalculatePlot.
    if (!e || !e->state || e->state->TimePerPixel == 0)
        return 0;
    const double x = double(PlotSpan(time, e->state->ViewStart)) / e->state->TimePerPixel + CurrentPlotArea().left;
    return PlotPixel(x);
}

// Derives the current pane's state in an order that matters: data range, scale, view size, scroll
// range, bar scales, view position, and last the hover and cursor pixels, each built on those
// before it.
void RecalculatePlot()
{
    PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return;
    PlotState& s = *e->state;
    const PlotControls* c = e->controls;
    const PlotArea area = CurrentPlotArea();
    const I64 oldScrollSpan = s.ScrollSpan;
    s.CursorPin = c && c->pinCursor ? PlotPinPercent(c->pinCursor->currentIndex()) : -1;
    if (c && c->timeStamps)
        s.TimestampFormat = c->timeStamps->currentIndex();
    // The two times go in as the window to look at, here the widest possible, and come back as the
    // data's range. Fit Height calls the same function with a narrower window.
    s.DataStart = PLOT_RANGE_FIRST;
    s.DataEnd = PLOT_RANGE_LAST;
    U64 startOffset = 0;
    if (e->range) {
        e->range(&s.DataStart, &s.DataEnd, &s.DataValueMin, &s.DataValueMax, &startOffset);
    } else {
        s.DataStart = s.DataEnd = 0;
        s.DataValueMin = s.DataValueMax = 0;
    }
    s.TimeShift = I64(startOffset);
    s.DataSpan = PlotSpan(s.DataEnd, s.DataStart);
    s.DataValueSpan = s.DataValueMax - s.DataValueMin;
    const int index = PlotScaleIndex(c);
    const double divisionPixels = 18.0 * PlotReferenceCharWidth();
    if (index == PLOT_SCALE_FIT_WIDTH) {
        // Fits the data into the plot less 9 pixels: a span of 791,000 on a width of 800 gives
        // 1,000 per pixel. A width of exactly 9 would divide by zero.
        s.TimePerPixel = area.width - 9 != 0 ? double(s.DataSpan) / double(area.width - 9) : 1.0;
    } else if (index == PLOT_SCALE_FREE_ZOOM && c && c->zoomSlider) {
        s.TimePerPixel = PlotTimePerPixelOf(c->zoomSlider->value(), c->zoomSlider->minimum(),
                                            c->zoomSlider->maximum());
    } else {
        s.TimePerPixel = double(PlotTimeScaleSpan(index)) / divisionPixels;
    }
    // Needs DataValueSpan from above. A height fixed by Fit Height stays as it is.
    if (!s.HeightFixed && e->handler)
        s.ValuePerPixel = e->handler->AutoPixelHeight();
    s.ViewSpan = PlotClampTime(double(area.width + 1) * s.TimePerPixel);
    s.ValueSpan = double(area.height) * s.ValuePerPixel;
    // The view may scroll until the data just leaves it on either side. Data from 0 to 10,000 with
    // a view of 4,000 lets ViewStart run from -4,000 to 10,000, a ScrollSpan of 14,000. Without
    // data the range is empty.
    s.ScrollOrigin = s.DataSpan != 0 ? PlotClampTime(double(s.DataStart) - double(s.ViewSpan)) : s.DataEnd;
    s.ScrollEnd = s.DataEnd;
    s.ScrollSpan = PlotSpan(s.ScrollEnd, s.ScrollOrigin);
    s.ScrollValueMin = s.DataValueMin;
    // Vertically the view stays on the data. When the data is lower than the view, both ends
    // coincide and there is nothing to scroll.
    s.ScrollValueMax = std::max(s.DataValueMax - s.ValueSpan, s.ScrollValueMin);
    s.ScrollValueSpan = std::max(0.0, s.ScrollValueMax - s.ScrollValueMin);
    CLongRangeScrollBar* hbar = c ? c->scrollX : nullptr;
    CLongRangeScrollBar* vbar = c ? c->scrollY : nullptr;
    // A bar whose 64-bit maximum is not set yet scrolls 1:1 rather than
    // dividing by a zero scale.
    s.ScrollScale = hbar && hbar->maximum64 > 0 && s.ScrollSpan >= 1 ? double(hbar->maximum64) / double(s.ScrollSpan)
                                                                     : 1.0;
    s.ScrollScaleInverse = 1.0 / s.ScrollScale;
    s.VScrollScale =
        vbar && vbar->maximum64 > 0 && s.ScrollValueSpan > 0 ? double(vbar->maximum64) / s.ScrollValueSpan : 1.0;
    s.VScrollScaleInverse = 1.0 / s.VScrollScale;
    // A new scroll range changes what a bar value stands for. The old ViewStart is written at the
    // new scale first, or the view would jump when it is read back below.
    if (hbar && s.ScrollSpan != oldScrollSpan)
        hbar->SetValue64(
            PlotScrollUnits(double(PlotSpan(s.ViewStart, s.ScrollOrigin)) * s.ScrollScale, hbar->maximum64));
    const double hvalue = hbar ? double(hbar->value64) : 0.0;
    // The bar decides: a ViewStart set elsewhere would be lost here. With a scale of 100 and an
    // origin of -4,000, a bar value of 600,000 gives 6,000 - 4,000 = 2,000.
    s.ViewStart = PlotClampTime(hvalue * s.ScrollScaleInverse + double(s.ScrollOrigin));
    s.ViewEnd = PlotClampTime(double(s.ViewStart) + double(s.ViewSpan));
    s.ValueMin = (vbar ? double(vbar->value64) : 0.0) * s.VScrollScaleInverse + s.ScrollValueMin;
    s.ValueMax = s.ValueMin + s.ValueSpan;
    if (index == PLOT_SCALE_FIT_WIDTH || index == PLOT_SCALE_FREE_ZOOM)
        s.TimePerDiv = PlotClampTime(NiceAxisStep(2.0 * divisionPixels * s.TimePerPixel, false));
    else
        s.TimePerDiv = PlotTimeScaleSpan(index);
    s.ValueTickStep = NiceAxisStep(s.ValuePerPixel * 75, false);
    s.ValueTickPixels = 75;
    // The automatic height makes a step fall on 75 pixels, but a fixed one need not. If 75 pixels
    // are worth 7.5 and the step is 10, the ticks lie 100 pixels apart.
    if (s.HeightFixed && s.ValuePerPixel > 0)
        s.ValueTickPixels = s.ValueTickStep / (s.ValuePerPixel * 75) * 75;
    if (e->widget) {
        // The pointer may rest while the view moves under it, so its time is taken anew, after
        // ViewStart is final.
        s.HoverX = e->widget->mapFromGlobal(QCursor::pos()).x();
        s.HoverTime = PlotTimeAtPixel(s.HoverX);
    }
    if (s.TimePerPixel > 0) {
        // A pinned cursor keeps its place in the view and changes its time: at 50 percent of a
        // view from 2,000 to 6,000 it stands at 4,000.
        if (s.CursorPin != -1)
            s.CursorTime = PlotClampTime(s.CursorPin / 100.0 * double(s.ViewSpan) + double(s.ViewStart));
        s.CursorX = PlotPixelOfTime(s.CursorTime);
        s.MeasureX = PlotPixelOfTime(s.MeasureTime);
    }
}

void UpdatePlotScrollSteps()
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state || !e->controls)
        return;
    const PlotState& s = *e->state;
    constexpr I64 kIntMax = 2147483647;
    // Steps are shares of the largest int, divided by how many divisions or views fit into the
    // scroll range. A range of 14,000 and a view of 4,000 give 3, so a page is 715,827,882. Less
    // than one whole view gives 0.
    const auto step = [](I64 q) { return int(q > 0 ? kIntMax / q : std::max<I64>(q, 0)); };
    if (CLongRangeScrollBar* h = e->controls->scrollX; h && s.TimePerDiv != 0 && s.ViewSpan != 0) {
        h->setSingleStep(step(s.ScrollSpan / s.TimePerDiv));
        h->setPageStep(step(s.ScrollSpan / s.ViewSpan));
    }
    CLongRangeScrollBar* v = e->controls->scrollY;
    if (!v)
        return;
    v->setVisible(s.ScrollValueSpan > 0);
    // A hidden bar must stand at 0, since RecalculatePlot still adds its value to ValueMin.
    if (s.ScrollValueSpan <= 0 && v->value64 != 0)
        v->SetValue64(0);
    if (s.ValueTickStep != 0 && s.ValueSpan != 0) {
        const auto vstep = [](double q) {
            // Limited before the cast, because the quotient of two doubles may exceed the integer
            // range.
            const I64 t = I64(std::clamp(q, -1e15, 1e15));
            return int(t >= 1 ? kIntMax / t : std::max<I64>(t, 0));
        };
        v->setSingleStep(vstep(s.ScrollValueSpan / s.ValueTickStep));
        v->setPageStep(vstep(s.ScrollValueSpan / s.ValueSpan));
    }
}

// Writes only the scroll bars. ViewStart and ValueMin follow with the next RecalculatePlot, which
// a caller must run itself while the busy flag keeps the bars' slot from doing it. The scales used
// are those of the last RecalculatePlot, so after a zoom that has to run first as well.
void ScrollPlotTo(I64 time, double value)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state || !e->controls)
        return;
    const PlotState& s = *e->state;
    if (CLongRangeScrollBar* h = e->controls->scrollX)
        h->SetValue64(PlotScrollUnits(double(PlotSpan(time, s.ScrollOrigin)) * s.ScrollScale, h->maximum64));
    if (CLongRangeScrollBar* v = e->controls->scrollY)
        v->SetValue64(PlotScrollUnits((value - s.ScrollValueMin) * s.VScrollScale, v->maximum64));
}

void SetPlotCursor(I64 time)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return;
    PlotState& s = *e->state;
    // The cursor stays on the data, so callers that need the time it really got must read
    // CursorTime afterwards.
    s.CursorTime = PlotClamp(time, s.DataStart, s.DataEnd);
    // The hidden cursor bar carries the cursor to the code pane's listeners;
    // a time before the data would wrap its unsigned value, so it stops at 0.
    if (e->controls && e->controls->cursorScroll)
        e->controls->cursorScroll->SetValue64(U64(std::max<I64>(PlotSpan(time, s.DataStart), 0)));
}

void SetPlotCursorAnchored(I64 time)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return;
    const PlotState& s = *e->state;
    // A pinned cursor cannot move within the view, so the view scrolls until the time lies under
    // it. With a pin at 25 percent and a span of 4,000, time 5,000 puts the view's start at 4,000.
    if (s.CursorPin == -1)
        SetPlotCursor(time);
    else if (s.ViewSpan > 0)
        ScrollPlotTo(PlotClampTime(double(time) - s.CursorPin / 100.0 * double(s.ViewSpan)), s.ValueMin);
}

// Scrolls as little as needed. A time a full view or more from the middle is centred; one near or
// just past an edge is brought one division inside it; otherwise nothing moves. In a view from
// 2,000 to 6,000 with divisions of 500, time 5,600 is 1,600 from the middle, at least 2,000 - 500,
// so the view moves to 2,100.
void EnsurePlotTimeVisible(I64 time)
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return;
    const PlotState& s = *e->state;
    const I64 middle = PlotClampTime((double(s.ViewStart) + double(s.ViewEnd)) / 2);
    const I64 d = PlotSpan(time, middle);
    // The smallest 64-bit value has no positive counterpart, so it is replaced before the sign is
    // turned.
    const I64 magnitude = d < 0 ? (d == PLOT_RANGE_FIRST ? PLOT_RANGE_LAST : -d) : d;
    if (magnitude >= s.ViewSpan)
        ScrollPlotTo(PlotClampTime(double(time) - double(s.ViewSpan / 2)), s.ValueMin);
    else if (magnitude >= s.ViewSpan / 2 - s.TimePerDiv)
        ScrollPlotTo(d < 0 ? PlotClampTime(double(time) - double(s.TimePerDiv))
                           : PlotClampTime(double(time) + double(s.TimePerDiv) - double(s.ViewSpan)),
                     s.ValueMin);
}

// The time that keeps its pixel during a zoom: the hovered one for the wheel over a focused plot,
// else the cursor if it is in view, else the middle of the view.
I64 PlotZoomAnchor()
{
    const PlotPaneEntry* e = CurrentPlotEntry();
    if (!e || !e->state)
        return 0;
    const PlotState& s = *e->state;
    const bool wheel = CInput::Instance()->lastInputKind == CInput::INPUT_WHEEL;
    if (s.HoverTime >= s.ViewStart && s.HoverTime <= s.ViewEnd && wheel && PlotIsPainterFocused())
        return PlotClamp(s.HoverTime, s.DataStart, s.DataEnd);
    if (s.CursorTime >= s.ViewStart && s.CursorTime <= s.ViewEnd)
        return s.CursorTime;
    return s.ViewStart + s.ViewSpan / 2;
}

CPlotInputHandler::CPlotInputHandler(QObject* parent)
    : QObject(parent)
{
    PlotInputModule& m = PlotInput();
    // Numbers follow the order of construction. A handler past PLOT_PANES gets a number but no
    // entry, and its input is ignored.
    m_pane = m.counter++;
    if (parent)
        parent->installEventFilter(this);
    if (PlotPaneValid(m_pane))
        m.panes[m_pane].handler = this;
}

CPlotInputHandler::~CPlotInputHandler()
{
    PlotInputModule& m = PlotInput();
    if (parent())
        parent()->removeEventFilter(this);
    if (PlotPaneValid(m_pane)) {
        PlotPaneEntry& e = m.panes[m_pane];
        if (e.widget)
            e.widget->removeEventFilter(this);
        // Clears the pointers to this handler, its state and its controls, so that the static
        // table does not outlive them with stale values. The entry owns none of them.
        e = PlotPaneEntry();
    }
    --m.counter;
}

double CPlotInputHandler::AutoPixelHeight()
{
    SetCurrentPlotPane(m_pane);
    const PlotState* s = GetPaneState(m_pane);
    const int h = CurrentPlotArea().height;
    const double r = h != 0 && s ? s->DataValueSpan / h : 1.0;
    // Picks the scale so that 75 pixels are worth a round step, which lets the value ticks fall on
    // even distances. As a side effect this pane becomes the current one.
    return NiceAxisStep(r * 75, true) / 75;
}

void CPlotInputHandler::SetPlotWidget(QWidget* widget)
{
    SetCurrentPlotPane(m_pane);
    if (!PlotPaneValid(m_pane))
        return;
    // Until the widget, the state and the controls are all set, eventFilter leaves every event
    // alone.
    PlotInput().panes[m_pane].widget = widget;
    if (widget)
        widget->installEventFilter(this);
}

void CPlotInputHandler::SetControls(PlotControls* controls)
{
    SetCurrentPlotPane(m_pane);
    if (!PlotPaneValid(m_pane))
        return;
    PlotInput().panes[m_pane].controls = controls;
    if (!controls)
        return;
    // Controls a pane does not have may be null and are skipped.
    const auto onControl = [this](auto* sender, auto signal) {
        if (sender)
            connect(sender, signal, this, &CPlotInputHandler::OnUserInputViaControl);
    };
    onControl(controls->scrollX, &QScrollBar::valueChanged);
    onControl(controls->scrollY, &QScrollBar::valueChanged);
    onControl(controls->zoomSlider, &QSlider::valueChanged);
    onControl(controls->timeScale, &QComboBox::currentIndexChanged);
    onControl(controls->timeStamps, &QComboBox::currentIndexChanged);
    onControl(controls->pinCursor, &QComboBox::currentIndexChanged);
    onControl(controls->drawPoints, &QAbstractButton::toggled);
    for (QAction* a : {controls->fitWidth, controls->fitHeight, controls->goToCursor, controls->goToTime,
                       controls->autoFitHeight, controls->setOffset}) {
        // Connected to triggered and not to toggled, so the setChecked() call in Fit Height does
        // not run the menu slot.
        if (a)
            connect(a, &QAction::triggered, this, &CPlotInputHandler::OnUserInputViaMenuAction);
    }
    if (QSplitter* splitter = controls->splitter) {
        for (int k = 0; k < splitter->count(); ++k) {
            // The handles are watched because a press on one of them is treated like a press in
            // the pane; see eventFilter.
            if (QSplitterHandle* handle = splitter->handle(k))
                handle->installEventFilter(this);
        }
    }
}

void CPlotInputHandler::SetPlotState(PlotState* state)
{
    SetCurrentPlotPane(m_pane);
    if (PlotPaneValid(m_pane))
        PlotInput().panes[m_pane].state = state;
}

namespace {

void PlotOnPress(QMouseEvent* event)
{
    // The event functions here use the entry, state and controls without a test, because
    // eventFilter has checked them before the call.
    PlotPaneEntry* e = CurrentPlotEntry();
    PlotState& s = *e->state;
    const QPoint global = event->globalPosition().toPoint();
    // A right press keeps the selection, since the context menu and Fit Width work on it.
    if (event->button() != Qt::RightButton) {
        for (const QString& line : PlotInfoLines(s))
            qDebug().noquote() << line;
        PlotClearSelection(s);
        if (event->modifiers() == Qt::NoModifier) {
            const int x = PlotWidgetPos(global).x();
            // The offset marker is only there to grab in its mode.
            s.MarkerDragging = std::abs(x - s.CursorX) <= 3 || (s.MeasureMode && std::abs(x - s.MeasureX) <= 3);
        }
    }
    e->pressPos = global;
    e->pressButton = event->button();
    e->pressLeft = s.ViewStart;
    e->pressBottom = s.ValueMin;
}

void PlotOnRelease(QMouseEvent* event)
{
    PlotPaneEntry* e = CurrentPlotEntry();
    PlotState& s = *e->state;
    s.MarkerDragging = false;
    const QPoint global = event->globalPosition().toPoint();
    const int travel = std::abs(global.x() - e->pressPos.x());
    const I64 t = PlotTimeAtPixel(PlotWidgetPos(global).x());
    if (s.MeasureMode) {
        // Less than 2 pixels of horizontal travel counts as a click. A click places the offset
        // marker in its mode, otherwise the cursor, unless that is pinned; a longer travel was a
        // drag, already handled in PlotOnMove.
        if (travel < 2)
            s.MeasureTime = PlotClamp(t, s.DataStart, s.DataEnd);
    } else if (s.CursorPin == -1 && e->pressButton == Qt::LeftButton && travel < 2) {
        SetPlotCursor(t);
    }
    e->pressPos = QPoint();
}

void PlotOnMove(const QPoint& global, Qt::KeyboardModifiers modifiers)
{
    PlotPaneEntry* e = CurrentPlotEntry();
    PlotState& s = *e->state;
    // Hover events carry no buttons, so the application is asked for them.
    Qt::MouseButtons buttons = QApplication::mouseButtons();
    // A press this pane saw holds until its release.
    if (buttons == Qt::NoButton && !e->pressPos.isNull())
        buttons = e->pressButton;
    if (buttons == Qt::NoButton)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const QPoint pos = PlotWidgetPos(global);
    const I64 t = PlotTimeAtPixel(pos.x());
    // A grabbed marker comes first, then panning with the plain left button, then selecting with
    // Shift and the left button or with the right one.
    if ((buttons & Qt::LeftButton) && s.MarkerDragging) {
        if (s.MeasureMode)
            s.MeasureTime = PlotClamp(t, s.DataStart, s.DataEnd);
        else
            SetPlotCursor(t);
    } else if ((buttons & Qt::LeftButton) && !shift) {
        if (e->pressPos.isNull())
            return;
        // Dragging 100 pixels to the left at 1,000 per pixel starts the view 100,000 later than at
        // the press, within the scroll range.
        const I64 x = PlotClamp(
            PlotClampTime(double(e->pressPos.x() - global.x()) * s.TimePerPixel + double(e->pressLeft)),
            s.ScrollOrigin, s.ScrollEnd);
        double y = e->pressBottom;
        // The values follow the pointer only if the press was inside the plot widget; otherwise
        // the drag moves the time alone.
        if (e->widget && e->widget->rect().contains(e->widget->mapFromGlobal(e->pressPos)))
            y = std::clamp(e->pressBottom - double(e->pressPos.y() - global.y()) * s.ValuePerPixel, s.ScrollValueMin,
                           std::max(s.ScrollValueMin, s.ScrollValueMax));
        ScrollPlotTo(x, y);
    } else if (((buttons & Qt::LeftButton) && shift)
               || ((buttons & Qt::RightButton) && (global - e->pressPos).manhattanLength() >= 3)) {
        const int pressX = PlotWidgetPos(e->pressPos).x();
        int lo = std::min(pressX, pos.x());
        int hi = std::max(pressX, pos.x());
        // A selection narrower than 5 pixels is dropped, so a slightly moved click leaves none
        // behind.
        if (hi - lo < 5) {
            PlotClearSelection(s);
            return;
        }
        s.ZoomRectX = lo;
        s.ZoomRectEndX = hi;
        s.ZoomRectWidth = hi - lo;
        s.ZoomRectStart = PlotTimeAtPixel(lo);
        s.ZoomRectEnd = PlotTimeAtPixel(hi);
        s.ZoomRectSpan = s.ZoomRectEnd - s.ZoomRectStart;
    }
}

void PlotOnKey(QKeyEvent* event)
{
    PlotPaneEntry* e = CurrentPlotEntry();
    PlotState& s = *e->state;
    const PlotControls* c = e->controls;
    QWidget* focus = QApplication::focusWidget();
    const bool codeFocused = focus && focus->objectName() == QLatin1String("timelinePainter");
    switch (event->key()) {
    case Qt::Key_C:
    case Qt::Key_W:
        // Lowered so that the combo box's change runs OnUserInputViaControl, which would be
        // ignored otherwise, and raised again for the rest of eventFilter.
        PlotInput().busy = false;
        if (c->timeScale)
            c->timeScale->setCurrentIndex(event->key() == Qt::Key_C ? PLOT_SCALE_FREE_ZOOM : PLOT_SCALE_FIT_WIDTH);
        PlotInput().busy = true;
        break;
    case Qt::Key_Escape:
        PlotClearSelection(s);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (s.MeasureMode && s.MeasureKeyFocus) {
            // Enter accepts the offset: with the cursor at 2,000 and the marker at 2,500,
            // CodeOffset grows by 500. Delete below sets it back to 0 instead; both leave the
            // mode.
            s.CodeOffset += s.MeasureTime - s.CursorTime;
            s.MeasureKeyFocus = s.MeasureMode = false;
        }
        break;
    case Qt::Key_Delete:
        if (s.MeasureMode && s.MeasureKeyFocus) {
            s.CodeOffset = 0;
            s.MeasureKeyFocus = s.MeasureMode = false;
        }
        break;
    case Qt::Key_Home: {
        auto* painter = qobject_cast<CPlotPainter*>(focus);
        if (!painter || !painter->GetViewState())
            break;
        I64 t = painter->GetViewState()->DataStart + painter->GetViewState()->TimeShift;
        // In the code pane the cursor goes half an instruction inside the data, so that it stands
        // within the first instruction and not on its edge. End does the same from the other side.
        if (codeFocused)
            t += PlotHalfInstruction();
        SetPlotCursor(t);
        EnsurePlotTimeVisible(t);
        break;
    }
    case Qt::Key_End: {
        I64 t = s.DataEnd;
        if (codeFocused)
            t -= PlotHalfInstruction();
        SetPlotCursor(t);
        EnsurePlotTimeVisible(t);
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // An arrow key moves a fifth of a division, and with Shift a whole one. The view then
        // follows CursorTime, which SetPlotCursor has limited to the data.
        const I64 step = (event->modifiers() & Qt::ShiftModifier) ? s.TimePerDiv : s.TimePerDiv / 5;
        SetPlotCursor(event->key() == Qt::Key_Left ? s.CursorTime - step : s.CursorTime + step);
        EnsurePlotTimeVisible(s.CursorTime);
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        SetPlotCursor(event->key() == Qt::Key_PageUp ? s.CursorTime - s.ViewSpan : s.CursorTime + s.ViewSpan);
        EnsurePlotTimeVisible(s.CursorTime);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!e->widget || !e->widget->hasFocus())
            break;
        const QString name = e->widget->objectName();
        const int pane = name == QLatin1String("graphPainterData") ? 0
            : name == QLatin1String("graphPainterPower")           ? 1
                                                                   : -1;
        if (pane >= 0)
            TimelinePlot().StepSampleRow(pane, event->key() == Qt::Key_Up ? -1 : 1);
        break;
    }
    default:
        break;
    }
}

void PlotZoomWheel(QWheelEvent* event, int delta)
{
    const PlotControls* c = CurrentPlotEntry()->controls;
    if (!c->timeScale)
        return;
    const int index = c->timeScale->currentIndex();
    if (index == PLOT_SCALE_FIT_WIDTH || index == PLOT_SCALE_FREE_ZOOM) {
        // The sign is turned because a higher slider value means more time per pixel, while
        // turning the wheel up should zoom in.
        PlotResendWheel(c->zoomSlider, event, -delta, Qt::NoModifier);
        return;
    }
    // Stops before the last two entries, so the wheel cannot leave the fixed scales at the coarse
    // end.
    if (delta < 0 && index >= c->timeScale->count() - 3)
        return;
    PlotResendWheel(c->timeScale, event, delta, event->modifiers());
}

void PlotOnWheel(QWheelEvent* event)
{
    PlotPaneEntry* e = CurrentPlotEntry();
    // The wheel is passed on to the controls, and their slots do the work, so the flag must be
    // down before it is sent.
    PlotInput().busy = false;
    if (!e->widget || !e->widget->hasFocus())
        return;
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 && delta.x() != 0) {
        PlotResendWheel(e->controls->scrollX, event, delta.x(), Qt::NoModifier);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Control zooms, Shift scrolls and no modifier follows the user's preference; 2 stands for
    // doing nothing, which is also what other combinations give.
    int mode = 2;
    if (mods == Qt::ControlModifier)
        mode = 1;
    else if (mods == Qt::ShiftModifier)
        mode = 0;
    else if (mods == Qt::NoModifier)
        mode = int(SysVarValue(SysVarAt(PREF_TIMELINE_WHEEL_MODE)));
    if (mode == 0)
        PlotResendWheel(e->controls->scrollX, event, delta.y(), Qt::NoModifier);
    else if (mode == 1)
        PlotZoomWheel(event, delta.y());
}

void PlotOnContextMenu(QContextMenuEvent* event)
{
    const PlotState& s = *CurrentPlotEntry()->state;
    const I64 t = PlotTimeAtPixel(PlotWidgetPos(event->globalPos()).x());
    const double w = s.TimePerPixel;
    const double toEnd = std::abs(double(t) - double(s.ZoomRectEnd));
    const double toStart = std::abs(double(t) - double(s.ZoomRectStart));
    // Within about a pixel of either edge of the selection the event is accepted here.
    if (toEnd <= w || toStart < w)
        event->accept();
}

// The pane of a control or menu slot made current; null while another
// handler runs (the slot is then ignored).
PlotPaneEntry* PlotSlotEntry(int pane)
{
    PlotInputModule& m = PlotInput();
    if (m.busy || !PlotPaneValid(pane))
        return nullptr;
    m.current = pane;
    return &m.panes[pane];
}

} // namespace

// Returns false on each path, so watched objects still get their events. Those that arrive while
// another is being handled pass through unprocessed.
bool CPlotInputHandler::eventFilter(QObject* watched, QEvent* event)
{
    PlotInputModule& m = PlotInput();
    if (m.busy || !PlotPaneValid(m_pane))
        return false;
    PlotPaneEntry& e = m.panes[m_pane];
    if (!e.widget || !e.state || !e.controls)
        return false;
    m.busy = true;
    m.current = m_pane;
    const auto done = [&m] {
        m.busy = false;
        return false;
    };
    if (watched == parent()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            PlotOnPress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            PlotOnRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::KeyPress:
            PlotOnKey(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Wheel:
            PlotOnWheel(static_cast<QWheelEvent*>(event));
            // The slots run by the passed-on wheel event have already recalculated and repainted,
            // so the common end is skipped.
            return done();
        case QEvent::ContextMenu:
            PlotOnContextMenu(static_cast<QContextMenuEvent*>(event));
            break;
        case QEvent::HoverMove:
            PlotOnMove(static_cast<QHoverEvent*>(event)->globalPosition().toPoint(),
                       static_cast<QHoverEvent*>(event)->modifiers());
            break;
        case QEvent::MouseButtonDblClick:
        case QEvent::Leave:
            break;
        case QEvent::Enter:
            RecalculatePlot();
            UpdatePlotScrollSteps();
            return done();
        default:
            return done();
        }
    }
    // Input to the parent gets here after its own handling and refreshes the pane. The plot widget
    // does so only on a resize, a splitter handle only on a press.
    if (watched != e.widget || event->type() == QEvent::Resize) {
        const bool handle = qobject_cast<QSplitterHandle*>(watched) != nullptr;
        if (handle && event->type() == QEvent::MouseButtonPress)
            PlotOnPress(static_cast<QMouseEvent*>(event));
        if (!handle || event->type() == QEvent::MouseButtonPress) {
            RecalculatePlot();
            UpdatePlotScrollSteps();
            PlotRepaint();
        }
    }
    return done();
}

void CPlotInputHandler::OnUserInputViaControl()
{
    PlotPaneEntry* entry = PlotSlotEntry(m_pane);
    if (!entry || !entry->state)
        return;
    PlotBusyScope busy;
    PlotPaneEntry& e = *entry;
    PlotState& s = *e.state;
    const PlotControls* c = e.controls;
    QObject* from = sender();
    const bool scaleSender = c && c->timeScale && from == c->timeScale;
    const bool sliderSender = c && c->zoomSlider && from == c->zoomSlider;
    if (scaleSender && c->zoomSlider) {
        const bool free = c->timeScale->currentIndex() == PLOT_SCALE_FREE_ZOOM;
        c->zoomSlider->setVisible(free);
        // The slider takes over the width in use, so switching to free zoom does not change the
        // picture.
        if (free)
            SetPlotSliderToPixelWidth(c, s.TimePerPixel);
    }
    const bool anchored = (scaleSender || sliderSender) && PlotScaleIndex(c) != PLOT_SCALE_FIT_WIDTH;
    I64 anchor = 0;
    double anchorPixels = 0;
    if (anchored) {
        // Taken before RecalculatePlot replaces the scale. An anchor of 5,000 in a view from 2,000
        // at 10 per pixel lies at pixel 300; at 5 per pixel the view must then start at 3,500 to
        // keep it there.
        anchor = PlotZoomAnchor();
        anchorPixels = s.TimePerPixel != 0 ? double(PlotSpan(anchor, s.ViewStart)) / s.TimePerPixel : 0;
    }
    RecalculatePlot();
    UpdatePlotScrollSteps();
    if (anchored)
        ScrollPlotTo(PlotClampTime(double(anchor) - anchorPixels * s.TimePerPixel), s.ValueMin);
    // Fit Width shows the data from its start (which is not time 0 when
    // the panes are aligned at the halt).
    if (scaleSender && PlotScaleIndex(c) == PLOT_SCALE_FIT_WIDTH)
        ScrollPlotTo(s.DataStart, s.ValueMin);
    // The first pass gave ScrollPlotTo the new scales; this one reads the bars' new position back
    // into the view.
    RecalculatePlot();
    UpdatePlotScrollSteps();
    PlotRepaint();
}

void CPlotInputHandler::OnUserInputViaMenuAction()
{
    PlotPaneEntry* entry = PlotSlotEntry(m_pane);
    if (!entry || !entry->state || !entry->controls)
        return;
    PlotBusyScope busy;
    PlotPaneEntry& e = *entry;
    PlotState& s = *e.state;
    const PlotControls* c = e.controls;
    QObject* from = sender();
    const PlotArea area = CurrentPlotArea();
    if (from == c->fitWidth) {
        // The same 9 pixels are left free as in the Fit Width scale. The selection is cleared only
        // after its start has been used for scrolling.
        const double width =
            area.width - 9 != 0 ? double(s.ZoomRectSpan) / double(area.width - 9) : 1.0;
        SetPlotSliderToPixelWidth(c, width);
        RecalculatePlot();
        ScrollPlotTo(s.ZoomRectStart, s.ValueMin);
        PlotClearSelection(s);
    } else if (from == c->fitHeight) {
        I64 start = s.ZoomRectSpan != 0 ? s.ZoomRectStart : s.ViewStart;
        I64 end = s.ZoomRectSpan != 0 ? s.ZoomRectEnd : s.ViewEnd;
        double lo = 0;
        double hi = 0;
        // The times go in as the window whose lowest and highest value are wanted. The start
        // offset is not needed, hence the null.
        if (e.range)
            e.range(&start, &end, &lo, &hi, nullptr);
        if (c->autoFitHeight)
            c->autoFitHeight->setChecked(false);
        s.ValuePerPixel = area.height != 0 ? (hi - lo) / area.height : 1.0;
        // Must be set before RecalculatePlot, which would otherwise replace ValuePerPixel with the
        // automatic height.
        s.HeightFixed = true;
        RecalculatePlot();
        ScrollPlotTo(s.ViewStart, lo);
    } else if (from == c->autoFitHeight) {
        s.HeightFixed = !c->autoFitHeight->isChecked();
    } else if (from == c->goToCursor || from == c->goToTime) {
        if (from == c->goToTime) {
            // The wanted time travels as the action's data. Without it the cursor stays, and the
            // view is only centred on it.
            const QVariant data = c->goToTime->data();
            if (data.isValid())
                SetPlotCursorAnchored(PlotClamp(data.toLongLong(), s.DataStart, s.DataEnd));
        }
        // A pinned cursor already has its place in the view, so only a free one is centred.
        if (s.CursorPin == -1)
            ScrollPlotTo(s.CursorTime - s.ViewSpan / 2, s.ValueMin);
    } else if (from == c->setOffset) {
        s.MeasureMode = true;
        s.MeasureKeyFocus = e.widget && e.widget->hasFocus();
        // The offset marker starts one division after the cursor, so that the two can be told
        // apart and grabbed. Enter and Delete act on it only if the plot had the focus at this
        // moment.
        s.MeasureTime = s.CursorTime + s.TimePerDiv;
        EnsurePlotTimeVisible(s.MeasureTime);
        RecalculatePlot();
    }
    RecalculatePlot();
    UpdatePlotScrollSteps();
    PlotRepaint();
}
