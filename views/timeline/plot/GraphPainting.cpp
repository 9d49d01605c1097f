// The paint pass of the graph painter: value axis and grid, zero line, the
// graphs as step curves (at most one vertical stroke per pixel column) or
// points, and the value labels at the hover line.
#include "views/timeline/plot/CGraphPainter.h"

#include "foundation/NumberFormat.h"
#include "foundation/TypedValueText.h"
#include "ui/AppColors.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The tolerance is absolute, not relative to the values: two levels closer than this count as one
// and draw no step between them.
constexpr double kPaintSameValue = double(1e-15f);
// Upper limit of loop passes per graph in one paint, so that a huge number of steps in the view
// cannot block the window.
constexpr int kPaintMaxSteps = 100000;
// More ticks than this over one plot cannot be labels: a broken scale.
constexpr double kPaintMaxTicks = 10000;
const QColor kPaintFocusFill = QColor::fromRgba(0xFFFAFAFFu);

// Two lists with one entry per tick each: values[i] is drawn at pixel row ys[i], so both must be
// filled and cleared together.
struct ValueTickLists {
    QList<double> values;
    QList<I64> ys;
};

// One set of ticks shared by all graph painters. It holds the ticks of whichever painter ran
// BuildValueTicks last, so a paint pass must rebuild it before it draws the grid or the axis.
ValueTickLists& Ticks()
{
    static ValueTickLists ticks;
    return ticks;
}

bool PaintSame(double a, double b)
{
    return std::fabs(a - b) < kPaintSameValue;
}

} // namespace

const QList<double>& ValueTicks()
{
    return Ticks().values;
}

const QList<I64>& ValueTickY()
{
    return Ticks().ys;
}

// Composes the pane in an image and copies it to the widget in one go. The order matters: the
// label texts must exist before their boxes are laid out, and the ticks before grid and axis read
// them. The axis comes after the graphs because its filled strip covers the curves at the left
// edge, and the hover labels come later still so that they stay readable on top.
void CGraphPainter::paintEvent(QPaintEvent*)
{
    if (!m_ViewState)
        return;
    QImage& image = PaintImage();
    BuildHoverLabels();
    LayoutHoverLabels();
    BuildValueTicks();
    UpdateCursorShape();
    QPainter painter(&image);
    painter.fillRect(rect(), BackgroundColor());
    painter.setFont(font());
    painter.setPen(GetTextColor(true));
    DrawValueGrid(&painter);
    DrawTimeScale(&painter);
    DrawGrid(&painter);
    DrawGraphs(&painter);
    DrawMeasureRange(&painter);
    DrawMarkers(&painter);
    DrawValueAxis(&painter);
    DrawHoverLabels(&painter);
    DrawZoomRect(&painter);
    painter.end();
    QPainter(this).drawImage(0, 0, image);
}

// Works out which multiples of the step fall into the plot. With a plot from row 0 to 199,
// ValueMin -10 and 0.5 per pixel, zero lies at y0 = 200 - 20 = 180; with 40 pixels per tick, first
// is 0 and last is floor(180 / 40) = 4, giving rows 180, 140, 100, 60 and 20.
void CGraphPainter::BuildValueTicks()
{
    ValueTickLists& t = Ticks();
    t.values.clear();
    t.ys.clear();
    const PlotViewState& s = *m_ViewState;
    // Written as a negated comparison so that a NaN pixel distance is refused too. The lists stay
    // empty then, which means no grid lines and an axis of width 0.
    if (s.ValueTickStep == 0 || !(s.ValueTickPixels > 0))
        return;
    const QRect P = GetPlotRect();
    const double y0 = s.ValuePerPixel > 0 ? P.bottom() + 1 + s.ValueMin / s.ValuePerPixel : P.bottom() + 1;
    // Tick k (value k x step) lies at y0 - k x pixels. The visible ticks are
    // found directly rather than by stepping from zero, so that signals far
    // from zero (a current around 50 mA, a counter near a million) still get
    // their labels.
    const double first = std::ceil((y0 - (P.bottom() + 1)) / s.ValueTickPixels);
    const double last = std::floor((y0 - P.top()) / s.ValueTickPixels);
    // This test must precede the loops: an infinite bound would never be reached by counting up in
    // steps of one.
    if (!std::isfinite(first) || !std::isfinite(last) || last < first || last - first > kPaintMaxTicks)
        return;
    const auto add = [&t, &s, y0](double k) {
        t.values << k * s.ValueTickStep;
        t.ys << I64(y0 - k * s.ValueTickPixels);
    };
    // Zero and the ticks above it first, then the ones below it.
    for (double k = std::max(first, 0.0); k <= last; ++k)
        add(k);
    // Starts at -1 at the highest, since zero belongs to the loop above. For a window wholly below
    // zero, such as first -7 and last -3, the loop above adds nothing and this one runs from -3 to
    // -7.
    for (double k = std::min(last, -1.0); k >= first; --k)
        add(k);
}

void CGraphPainter::DrawValueGrid(QPainter* painter)
{
    const PlotViewState& s = *m_ViewState;
    const QRect P = GetPlotRect();
    painter->setPen(ShiftColorLightness(GetBaseColor(), 30));
    for (I64 y : ValueTickY()) {
        // A line within one pixel of the plot's bottom edge would merge with the edge, so it is
        // left out.
        if (std::abs(y - P.bottom()) > 1)
            painter->drawLine(P.left(), int(y), P.right(), int(y));
    }
    // The zero line needs zero to lie at least one pixel's worth of value inside both limits. Its
    // row follows from the same formula as y0 in BuildValueTicks, so it covers the grid line of
    // tick 0.
    if (s.ValuePerPixel > 0 && s.ValueMin <= -s.ValuePerPixel && s.ValueMax >= s.ValuePerPixel && s.DataSpan > 0) {
        const int y = int(s.ValueMin / s.ValuePerPixel + (P.bottom() + 1));
        painter->setPen(QColor::fromRgba(0xFF008000u));
        painter->drawLine(P.left(), y, P.right(), y);
    }
    painter->setPen(GetTextColor(true));
}

QString CGraphPainter::FormatAxisValue(double v) const
{
    // Neighbouring ticks must read differently: the digits go down to the
    // step's, also far from zero (16.300 and 16.301 mA, not 16.3 twice).
    const double step = m_ViewState->ValueTickStep;
    // The decimal exponent of the step: 0.001 gives -3 and 0.5 gives -1. The small addend keeps a
    // logarithm that comes out just below a whole number from being rounded down to the next lower
    // exponent.
    const int stepExponent = step > 0 ? int(std::floor(std::log10(step) + 1e-9)) : 0;
    QString text;
    if (step >= 1) {
        const I64 whole = I64(v);
        // Negating in unsigned arithmetic also works for the lowest I64 value, whose positive
        // counterpart does not fit into an I64.
        const U64 magnitude = whole < 0 ? 0 - U64(whole) : U64(whole);
        int factorExponent = 0;
        // Finds the power of 1000 the number reaches. For 1234000 the loop runs twice and gives 6;
        // with a step of 1000 (exponent 3) the next call gets max(2, 6 - 3) = 3.
        for (U64 m = magnitude; m >= 1000 && factorExponent < 15; m /= 1000)
            factorExponent += 3;
        text = FormatValueWithUnit(U64(whole), std::max(2, factorExponent - stepExponent), true, false,
                                   UNIT_TABLE_SI);
    } else if (std::fabs(v) < kPaintSameValue) {
        // Zero needs its own case because its logarithm below would be minus infinity. A tick
        // computed as almost zero ends up here as well.
        text = QStringLiteral("0");
    } else {
        const int valueExponent = int(std::floor(std::log10(std::fabs(v))));
        // Significant digits from the value's first digit down to the step's: 16.301 with a step
        // of 0.001 has exponents 1 and -3, so 1 + 3 + 1 = 5 digits. Four is the minimum.
        text = QString::number(v, 'g', std::max(4, valueExponent - stepExponent + 1));
    }
    if (!m_UnitText.isEmpty())
        text += QLatin1Char(' ') + m_UnitText;
    return text;
}

// Runs in two passes, because the strip must be as wide as the longest label before it can be
// filled, and filled before the texts are drawn on it.
void CGraphPainter::DrawValueAxis(QPainter* painter)
{
    painter->setPen(GetTextColor(true));
    QStringList texts;
    m_AxisWidth = 0;
    for (double v : ValueTicks()) {
        texts << FormatAxisValue(v);
        m_AxisWidth = std::max(m_AxisWidth, m_CharWidth * int(texts.last().size()) + 3);
    }
    const QRect S = GetTimeScaleRect();
    painter->fillRect(QRect(QPoint(0, 0), QPoint(m_AxisWidth - 1, S.top() - 1)),
                      hasFocus() ? kPaintFocusFill : GetBaseColor());
    const int h = m_LineHeight;
    const int half = h / 2;
    const QList<I64>& ys = ValueTickY();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Keeps the topmost label whole by holding its centre at least half a line below the
        // widget's top.
        int y = std::max(int(ys[i]), half);
        // A label that would straddle the upper edge of the time scale moves up until it just
        // clears it. With the scale at row 200 and a line height of 16, centres from 193 to 207
        // become 192.
        if (S.top() - half < y && y < S.top() + half)
            y = S.top() - half;
        if (y >= S.top() + h)
            continue;
        QRect box(QPoint(0, 0), QPoint(m_AxisWidth - 1, h - 1));
        box.moveCenter(QPoint((m_AxisWidth - 1) / 2, y));
        box.setLeft(box.left() + 3);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
    }
}

// Walks each graph from the left edge of the view. j is the sample in effect, level the value
// drawn last and last the time up to which the curve is settled. If the next pixel column brings
// no new sample, the walk jumps straight to the next one; otherwise it condenses the whole column
// into one vertical stroke. The work thus depends on the columns and visible steps rather than on
// the number of samples.
void CGraphPainter::DrawGraphs(QPainter* painter)
{
    const PlotViewState& s = *m_ViewState;
    if (s.DrawPoints) {
        DrawGraphPoints(painter);
        return;
    }
    QPen pen = painter->pen();
    pen.setWidth(1);
    const QRect band = GetTimeScaleRect();
    // Keeps the curves out of the time scale at the bottom, which is already drawn at this point.
    painter->setClipRect(rect().adjusted(0, 0, 0, -band.height()));
    const double tpp = s.TimePerPixel;
    const I64 o = Origin();
    const auto line = [this, painter](double t0, double v0, double t1, double v1) {
        painter->drawLine(MapToPixel(QPointF(t0, v0)), MapToPixel(QPointF(t1, v1)));
    };
    for (int i = 0; i < GetGraphCount(); ++i) {
        const GraphRecord& g = GetGraph(i);
        if (!g.Shown || g.Count() == 0)
            continue;
        pen.setColor(GetGraphColor(i));
        painter->setPen(pen);
        I64 cur = std::max(s.ViewStart, o);
        if (cur > s.ViewEnd)
            continue;
        U64 key = U64(cur - o);
        // Sample times are relative to the origin, hence the key. A view that starts before the
        // first sample finds none, and the clamp makes the walk begin with sample 0.
        I64 j = std::max<I64>(ChunkedArrayFind(&g.Times, &key, CompareUInt64), 0);
        double level = g.ValueAtIndex(j);
        double last = double(cur);
        const I64 n = g.Count();
        // A single sample has no successor to draw a line to, so it gets a short level stroke of
        // fixed duration.
        if (n == 1) {
            line(last, level, last + 100000, level);
            continue;
        }
        double curT = double(cur);
        for (int step = 0; step < kPaintMaxSteps && j < n; ++step) {
            key = U64(std::max(curT + tpp - double(o), 0.0));
            I64 k = std::max<I64>(ChunkedArrayFind(&g.Times, &key, CompareUInt64), 0);
            double v = 0;
            // No new sample within a pixel: go to the following one, however far away. After the
            // last sample the curve ends; a held level was already drawn up to there by the end of
            // the previous pass.
            if (k == j) {
                k = j + 1;
                if (k >= n)
                    break;
                curT = double(o + I64(g.TimeAt(k)));
                v = g.ValueAtIndex(k);
                if (!PaintSame(v, level)) {
                    line(last, level, curT, level);
                    line(curT, level, curT, v);
                    last = curT;
                    level = v;
                }
            } else {
                const U64 from = U64(std::max(curT - double(o), 0.0));
                const U64 to = U64(std::max(curT + tpp - double(o), 0.0));
                const auto [a, b] = g.FindMinMax(from, to);
                const bool valid = a >= 0 && b >= 0 && a < n && b < n;
                double lo = valid ? g.ValueAtIndex(a) : 0.0;
                double hi = valid ? g.ValueAtIndex(b) : 0.0;
                // The stroke must include the level the curve arrives with, or it would not join
                // the horizontal line before it. Arriving at 2 in a column that spans 3 to 5 gives
                // a stroke from 2 to 5.
                if (level < lo)
                    lo = level;
                else if (level > hi)
                    hi = level;
                v = k < n ? g.ValueAtIndex(k) : 0.0;
                if (v < lo)
                    lo = v;
                else if (v > hi)
                    hi = v;
                // Advancing by exactly one pixel is what limits a dense graph to one vertical
                // stroke per column.
                curT += tpp;
                if (!PaintSame(lo, hi)) {
                    line(last, level, curT, level);
                    line(curT, lo, curT, hi);
                    last = curT;
                    level = v;
                }
            }
            j = k;
            if (PaintSame(v, level) && curT > last)
                line(last, v, curT, v);
            if (curT > double(s.ViewEnd))
                break;
        }
    }
    // The clip must be lifted again, since the markers and the axis drawn later also use the area
    // of the time scale.
    painter->setClipRect(rect());
    painter->setClipping(false);
}

// Steps through the view pixel by pixel and lets m_SnapToSample find the sample for each position.
// Without that callback, or with a time scale of 0, nothing can be drawn.
void CGraphPainter::DrawGraphPoints(QPainter* painter)
{
    const PlotViewState& s = *m_ViewState;
    if (!m_SnapToSample || s.TimePerPixel == 0)
        return;
    const QRect visible = GetPlotRect().adjusted(0, -1, 0, 1);
    const I64 o = Origin();
    for (int i = 0; i < GetGraphCount(); ++i) {
        const GraphRecord& g = GetGraph(i);
        if (!g.Shown || g.Count() == 0)
            continue;
        const double spacing = g.SampleCount == 0 ? 0.0 : double(s.DataSpan) / double(g.SampleCount);
        const double px = spacing / s.TimePerPixel;
        QPen pen(GetGraphColor(i));
        // Points grow with their average distance. A span of 1000000 with 1000 samples at 100 per
        // pixel puts them 10 pixels apart, which gives width 3.
        pen.setWidth(px < 5 ? 2 : px < 200 ? 3 : 5);
        painter->setPen(pen);
        const auto point = [&](I64 rel, double value) {
            const QPoint p = MapToPixel(QPointF(double(o + rel), value)).toPoint();
            if (visible.contains(p))
                painter->drawPoint(p);
        };
        double t = double(std::max(s.ViewStart, o));
        const double end = double(std::min(s.ViewEnd, s.DataEnd));
        I64 prev = 0;
        // At least one time unit per step, so that a zoom below one unit per pixel does not repeat
        // the same time over and over.
        const double step = std::max(s.TimePerPixel, 1.0);
        for (; t < end; t += step) {
            const I64 snapped = m_SnapToSample(U64(std::max(t - double(o), 0.0)));
            if (snapped == prev)
                continue;
            // Samples closer than two pixels may have others between them that the stepping
            // skipped. Drawing the smallest and the largest value since the previous point keeps
            // short spikes visible.
            if (double(std::abs(snapped - prev)) < 2 * s.TimePerPixel) {
                const auto [a, b] = g.FindMinMax(U64(std::max<I64>(prev, 0)), U64(std::max<I64>(snapped, 0)));
                const bool valid = a >= 0 && b >= 0 && a < g.Count() && b < g.Count();
                point(snapped, valid ? g.ValueAtIndex(a) : 0.0);
                point(snapped, valid ? g.ValueAtIndex(b) : 0.0);
            } else {
                point(snapped, g.ValueAt(U64(std::max<I64>(snapped, 0))));
            }
            prev = snapped;
        }
    }
}

// The common condition of all hover label steps. When it fails, BuildHoverLabels leaves the old
// texts in the records, and DrawHoverLabels relies on the same test not to show them.
bool CGraphPainter::IsHoverInData() const
{
    const PlotViewState& s = *m_ViewState;
    return IsHoverLineShown() && Origin() <= s.HoverTime && s.HoverTime <= s.DataEnd;
}

// Takes the peak of a small window, not the value at one instant, so a spike narrower than a pixel
// can still be read. At relative time 1000 and 100 per pixel the window is 950 to 1100. The lower
// limit of 0 is needed because the bounds become unsigned.
double CGraphPainter::HoverValue(const GraphRecord& g) const
{
    const PlotViewState& s = *m_ViewState;
    const double rel = double(s.HoverTime - Origin());
    const double lo = std::max(rel - 0.5 * s.TimePerPixel, 0.0);
    const double hi = std::max(rel + s.TimePerPixel, 0.0);
    return g.PeakValue(U64(lo), U64(hi));
}

void CGraphPainter::BuildHoverLabels()
{
    if (!IsHoverInData())
        return;
    const PlotViewState& s = *m_ViewState;
    for (int i = 0; i < GetGraphCount(); ++i) {
        GraphRecord& g = GetGraph(i);
        g.LabelLines.clear();
        if (!g.Shown || g.Count() == 0)
            continue;
        double v = HoverValue(g);
        QString text;
        // Type 11 is rounded to single precision and shown with 6 significant digits, type 12 with
        // 15. A nonzero ValueDecimals replaces both by a fixed number of decimals. Other types are
        // formatted as whole numbers.
        if (g.ValueType == 11) {
            v = double(float(v));
            text = s.ValueDecimals != 0 ? QString::number(v, 'f', s.ValueDecimals) : QString::number(v, 'g', 6);
        } else if (g.ValueType == 12) {
            text = s.ValueDecimals != 0 ? QString::number(v, 'f', s.ValueDecimals) : QString::number(v, 'g', 15);
        } else {
            const I64 whole = I64(v);
            text = FormatTypedValue(&whole, 0, U32(g.ValueType), DISPLAY_FORMAT_DEFAULT, 0, false, true);
            if (text.isEmpty()) // no type query installed, or a type it does not know
                text = QString::number(whole);
        }
        if (!g.Unit.isEmpty())
            text += QLatin1Char(' ') + g.Unit;
        g.LabelLines << text;
    }
}

// toRight is the wanted side on entry and the side really used on return; it changes when the box
// would leave the plot. Both variants are 10 pixels wider and 4 higher than the text: for a text
// width of 40, the right one spans x + 12 to x + 61.
QRect CGraphPainter::GetLabelBox(int graph, bool& toRight)
{
    if (!IsHoverInData())
        return {};
    const GraphRecord& g = GetGraph(graph);
    const QPoint p = MapToPixel(QPointF(double(m_ViewState->HoverTime), HoverValue(g))).toPoint();
    int longest = 0;
    for (const QString& line : g.LabelLines)
        longest = std::max(longest, int(line.size()));
    const int w = m_CharWidth * longest;
    const int h = m_LineHeight * int(g.LabelLines.size());
    const auto box = [&](bool right) {
        return right ? QRect(QPoint(p.x() + 12, p.y() + 6), QPoint(p.x() + w + 21, p.y() + h + 9))
                     : QRect(QPoint(p.x() - w - 22, p.y() + 6), QPoint(p.x() - 13, p.y() + h + 9));
    };
    QRect r = box(toRight);
    const QRect R = GetPlotRect();
    if (r.right() > R.right()) {
        r = box(false);
        toRight = false;
    } else if (r.left() < R.left()) {
        r = box(true);
        toRight = true;
    }
    return r;
}

void CGraphPainter::LayoutHoverLabels()
{
    if (!IsHoverInData())
        return;
    QList<GraphLabelBox> right;
    QList<GraphLabelBox> left;
    bool toRight = true;
    for (int i = 0; i < GetGraphCount(); ++i) {
        const GraphRecord& g = GetGraph(i);
        if (!g.Shown || g.Count() == 0)
            continue;
        // This call may change toRight, so it has to finish before the list is chosen. The flip
        // afterwards sends the next label to the side opposite the one really used.
        const QRect box = GetLabelBox(i, toRight);
        (toRight ? right : left) << GraphLabelBox(box, i);
        toRight = !toRight;
    }
    const QRect R = GetPlotRect();
    for (const QList<GraphLabelBox>& side : {right, left}) {
        for (const GraphLabelBox& b : SpreadBoxes(side, R.top(), R.bottom() - 4, 10))
            GetGraph(b.second).LabelBox = b.first;
    }
}

// Moves overlapping boxes apart vertically. The highest and the lowest box are fixed first, pushed
// apart until the others fit between them, and the rest is then spread in that space by recursion,
// two boxes fewer each time. The result is not in input order, so each box carries its graph
// number along.
QList<GraphLabelBox> SpreadBoxes(QList<GraphLabelBox> boxes, int top, int bottom, int gap)
{
    if (boxes.isEmpty())
        return {};
    if (boxes.size() == 1) {
        QRect& r = boxes[0].first;
        if (r.top() < top)
            r.moveTop(top);
        else if (r.bottom() > bottom)
            r.moveBottom(bottom);
        return boxes;
    }
    qsizetype hi = 0;
    qsizetype lo = 1;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (boxes[i].first.top() < boxes[hi].first.top())
            hi = i;
        else if (boxes[i].first.bottom() > boxes[lo].first.bottom())
            lo = i;
    }
    if (hi == lo) // one box both highest and lowest: the other end is the first other one
        lo = hi == 0 ? 1 : 0;
    QRect H = boxes[hi].first;
    QRect L = boxes[lo].first;
    QList<GraphLabelBox> rest;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (i != hi && i != lo)
            rest << boxes[i];
    }
    if (H.top() < top)
        H.moveTop(top);
    if (L.bottom() > bottom)
        L.moveBottom(bottom);
    // The room wanted between the two outer boxes: a gap, plus height and gap for each inner box.
    // One inner box of 20 with a gap of 10 needs 10 + 30 = 40.
    int needed = gap;
    for (const GraphLabelBox& b : rest)
        needed += gap + b.first.height();
    const int space = L.top() - H.bottom();
    if (space < needed) {
        // Each outer box takes half of the shortage. With a gap of 10, boxes at rows 90 to 109 and
        // 99 to 118 have a space of -10, so d is 10 and they move to 80 to 99 and 109 to 128. If
        // one side has less room than d, it uses what it has and the other moves the remainder: d
        // = 10 with 4 free above gives 4 up and 16 down.
        const int d = (needed - space) / 2;
        const int above = H.top() - top;
        const int below = bottom - L.bottom();
        const int r = std::min(above, below);
        if (r >= d) {
            H.translate(0, -d);
            L.translate(0, d);
        } else if (above < below) {
            H.translate(0, -above);
            L.translate(0, 2 * d - above);
        } else {
            H.translate(0, -(2 * d - below));
            L.translate(0, below);
        }
    }
    QList<GraphLabelBox> result{GraphLabelBox(H, boxes[hi].second), GraphLabelBox(L, boxes[lo].second)};
    result << SpreadBoxes(rest, H.bottom() + gap, L.top() - gap, gap);
    return result;
}

void CGraphPainter::DrawHoverLabels(QPainter* painter)
{
    if (!IsHoverInData())
        return;
    // The brush set for the boxes must not stay active for the zoom rectangle, which is drawn
    // next.
    painter->save();
    for (int i = 0; i < GetGraphCount(); ++i) {
        const GraphRecord& g = GetGraph(i);
        if (!g.Shown || g.Count() == 0 || g.LabelLines.isEmpty())
            continue;
        painter->setPen(GetGraphColor(i).darker(120));
        painter->setBrush(QBrush(GetBaseColor(), Qt::SolidPattern));
        painter->drawRoundedRect(g.LabelBox, 3, 3);
        painter->setPen(GetTextColor(true));
        painter->drawText(g.LabelBox, Qt::AlignCenter, g.LabelLines.join(QLatin1Char('\n')));
    }
    painter->restore();
}
