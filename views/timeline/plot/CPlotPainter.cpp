/*
 * Draws the shared parts of a plot pane into an image kept between paints, then copies that image
 * to the widget. A paint goes from background through time scale, grid, markers and measurement
 * range to the zoom rectangle, so later parts lie on top. Markers take two passes, lines and then
 * labels, and the labels share one static list of boxes by which an earlier label keeps a later
 * one from covering it. Scale and grid count their divisions from the cursor, not from the start
 * of the data. Sizes rest on the font metrics that SetFont stores.
 */
#include "views/timeline/plot/CPlotPainter.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppPainting.h"
#include "target/trace/InstTraceStore.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>

#include <cmath>

namespace {

// The value is read as 0xAARRGGBB, so the leading FF makes the colour opaque. The focus fill has
// to be, because it wipes the previous pass out of the kept image.
const QColor kPlotFocusFill = QColor::fromRgba(0xFFFAFAFFu);
const QColor kPlotCursorColour = QColor::fromRgba(0xFF008080u);
const QColor kPlotMeasureColour = QColor::fromRgba(0xFF003070u);

QColor PlotScaleColour()
{
    return ShiftColorLightness(GetTextColor(true), 110);
}

QColor PlotHoverColour()
{
    return QApplication::palette().color(QPalette::Dark);
}

QColor PlotLabelFill()
{
    return ShiftColorLightness(GetBaseColor(), 5);
}

// The preference is a bit mask: bit 0 for the cursor label, bit 1 for the hover label and bit 2
// for all references together. A value of 5 thus shows cursor and reference labels but no hover
// label. The measurement label (type 2) ignores the mask.
bool PlotLabelShown(int type)
{
    const U64 bits = SysVarValue(SysVarAt(PREF_TIMELINE_CURSOR_LABELS));
    if (type == 2)
        return true;
    if (type == 0)
        return bits & 1;
    if (type == 1)
        return bits & 2;
    return bits & 4;
}

QString PlotReferenceCaption(int k)
{
    return QStringLiteral("REF-%1").arg(k);
}

} // namespace

// DrawMarkers empties this list at the start of a pass and DrawLabel appends to it; DrawLabelBox
// only reads it. The caller gets the list itself, not a copy.
QList<QRect>& PlotLabelRects()
{
    static QList<QRect> rects;
    return rects;
}

// The size is counted from the application font, not from the painter's present size, so repeated
// calls do not add up. A delta of 0 therefore sets the plain application size rather than whatever
// size the painter had before.
void SetPainterFontSize(QPainter* painter, int delta)
{
    QFont font = painter->font();
    const QFont app = GetApplicationFont(0);
    // pointSize() is -1 for a font whose size was given in pixels; QFontInfo then supplies the
    // point size really in use.
    const int size = app.pointSize() > 0 ? app.pointSize() : QFontInfo(app).pointSize();
    font.setPointSize(std::max(1, size + delta));
    painter->setFont(font);
}

QString FormatScaleLabel(I64 index, I64 timePerDiv, bool blankZero)
{
    if (index == 0)
        return blankZero ? QString() : QStringLiteral("0");
    // The product is formed in double because index times timePerDiv could overflow an I64.
    // Dividing by 1000 turns picoseconds into nanoseconds: index -3 at 2000000 ps per division
    // gives 6000 ns, and the sign is put in front separately.
    const double ns = std::fabs(double(index)) * double(timePerDiv) / 1000.0;
    return (index < 0 ? QStringLiteral("-") : QStringLiteral("+")) + FormatTimeNs(I64(ns), -1);
}

QString FormatTimeOffset(I64 offset, bool fine, bool separated)
{
    // Both divisions cut toward zero. The sign below is taken from the undivided offset, so -500
    // ps in fine mode still shows a minus in front of a zero time, and an offset of exactly 0
    // shows a plus.
    const I64 d = fine ? offset / 1000 : offset / 1000000;
    // The negation is done in unsigned arithmetic, which has no overflow case.
    const U64 magnitude = d < 0 ? U64(0) - U64(d) : U64(d);
    return (offset < 0 ? QString(QChar(0x2212)) : QStringLiteral("+"))
        + FormatTimestamp(magnitude, true, fine, separated);
}

// The rectangle is a by-value copy that is shifted before the triangle is built. The shifts depend
// on its width, so a caller centres the box on the marker's end and leaves the fine placement to
// this function.
void DrawMarkerArrow(QPainter* painter, QRect rect, const QColor& colour, bool pointingDown)
{
    const int half = rect.width() / 2;
    QPainterPath path;
    painter->save();
    painter->setPen(colour);
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    if (pointingDown) {
        // For the 11-pixel box centred on y = 0, top is -5 and half is 5. The shift of 3 puts the
        // flat edge at -2, just outside the pane, and the tip at 9.
        rect.translate(0, half - 2);
        path.moveTo(rect.left(), rect.top());
        path.lineTo(rect.right(), rect.top());
        path.lineTo((rect.left() + rect.right()) / 2, rect.bottom() + 1);
        path.closeSubpath();
        painter->drawPath(path);
        painter->drawPoint(rect.right(), rect.top());
    } else {
        // For a box centred on y = 100, top is 95 and the shift of 4 makes it 99. The tip at top +
        // 1 is then 100, exactly the end of the marker line.
        rect.translate(0, half - 1);
        path.moveTo(rect.left(), rect.bottom());
        path.lineTo(rect.right(), rect.bottom());
        path.lineTo((rect.left() + rect.right()) / 2, rect.top() + 1);
        path.closeSubpath();
        painter->drawPath(path);
    }
    painter->restore();
}

void DrawMarkerLine(QPainter* painter, const QPoint& point, const QColor& colour, bool bottomArrow, bool topArrow)
{
    // A marker whose lower end lies outside the painter's window is dropped whole, arrow heads
    // included.
    if (!painter->window().contains(point))
        return;
    painter->save();
    painter->setPen(colour);
    painter->drawLine(point.x(), 0, point.x(), point.y());
    painter->restore();
    QRect box(0, 0, 11, 11);
    if (topArrow) {
        box.moveCenter(QPoint(point.x(), 0));
        DrawMarkerArrow(painter, box, colour, true);
    }
    if (bottomArrow) {
        box.moveCenter(point);
        DrawMarkerArrow(painter, box, colour, false);
    }
}

MarkerLabelRows GetMarkerLabelRows(const PlotViewState& state, const QList<I64>& references, int type, I64 time)
{
    MarkerLabelRows rows;
    // Below one microsecond per pixel the times are written to the nanosecond, otherwise to the
    // microsecond.
    const bool fine = state.TimePerPixel < 1000000.0;
    // In measurement mode the hover and measurement labels carry just their distance to the
    // cursor. Other types get no rows, which makes DrawLabelBox draw nothing.
    if (state.MeasureMode) {
        if (type == 1 || type == 2) {
            rows.captions << QStringLiteral("Offset");
            rows.values << FormatTimeOffset(state.CursorTime - time, fine, true);
        }
        return rows;
    }
    if (type >= 3) {
        rows.captions << PlotReferenceCaption(type - 3);
        rows.values << FormatTimeOffset(time, fine, false);
        return rows;
    }
    if (type != 0 && type != 1)
        return rows;
    rows.captions << QStringLiteral("Time");
    rows.values << FormatTimeOffset(time, fine, true);
    if (type == 1) {
        rows.captions << QStringLiteral("Cursor");
        // The difference is the other marker minus this one. With the cursor at 5000000 ps and the
        // hover line at 3000000 ps the row reads as plus 2000 ns; it turns negative when the
        // cursor lies to the left.
        rows.values << FormatTimeOffset(state.CursorTime - time, fine, true);
    }
    for (int k = 0; k < references.size(); ++k) {
        rows.captions << PlotReferenceCaption(k);
        rows.values << FormatTimeOffset(references[k] - time, fine, true);
    }
    return rows;
}

QRect DrawLabelBox(QPainter* painter, const MarkerLabelRows& rows, int x, const QColor& border, const QColor& fill,
                   const QList<QRect>& avoid)
{
    // The larger font has to be set before the metrics are taken, or the box would be measured for
    // another size than the text is drawn in. Each way out calls restore, which goes back to the
    // application font size.
    SetPainterFontSize(painter, 1);
    const auto restore = [painter] { SetPainterFontSize(painter, 0); };
    if (rows.values.isEmpty()) {
        restore();
        return {};
    }
    const QFontMetrics metrics(painter->font());
    const int lh = metrics.height();
    const auto blockWidth = [&metrics](const QStringList& lines) {
        int w = 0;
        for (const QString& line : lines)
            w = std::max(w, metrics.horizontalAdvance(line));
        return w + 10;
    };
    // Each column adds 10 pixels to its widest text. The rows are inset by 5 on either side, so at
    // least 10 pixels remain between a caption and its value.
    const int width = blockWidth(rows.captions) + blockWidth(rows.values);
    const int height = int(rows.values.size()) * lh + 6;
    QRect box(x + 12, 6, width, height);
    // The box normally starts 12 pixels right of the marker. If it would pass the right edge, it
    // moves to the left side and ends 13 pixels before the marker.
    if (box.right() > painter->window().right())
        box.moveRight(x - 13);
    for (const QRect& r : avoid) {
        if (r.intersects(box))
            box.moveTop(r.bottom());
    }
    // Labels are not moved away from each other: the one drawn first keeps its place and the later
    // one is left out. The call order in DrawMarkers is therefore an order of priority.
    for (const QRect& r : PlotLabelRects()) {
        if (r.intersects(box)) {
            restore();
            return {};
        }
    }
    painter->save();
    painter->setPen(border);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    painter->drawRoundedRect(box, 2, 2);
    painter->setPen(GetTextColor(true));
    QRect row(QPoint(box.left() + 5, box.top() + 3), QPoint(box.right() - 5, box.top() + 3 + lh - 1));
    for (qsizetype i = 0; i < rows.values.size(); ++i) {
        painter->drawText(row, Qt::AlignRight | Qt::AlignVCenter, rows.values[i]);
        if (i < rows.captions.size())
            painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, rows.captions[i]);
        row.translate(0, lh);
    }
    painter->restore();
    restore();
    return box;
}

CPlotPainter::CPlotPainter(QWidget* parent)
    : QFrame(parent)
{
}

CPlotPainter::~CPlotPainter() = default;

// Line height and digit width set the height of the time scale band and the left margin of the
// plot, so a font change moves the whole geometry and the mapping with it.
void CPlotPainter::SetFont(const QFont& font)
{
    setFont(font);
    const QFontMetrics metrics(font);
    m_LineHeight = metrics.height();
    m_CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    update();
}

// The pointer is borrowed, so the state has to outlive its use here. Null is allowed for painting,
// but DrawCursor, DrawReferences and DrawMeasureRange read the state without a test and rely on
// their caller to have checked it.
void CPlotPainter::SetViewState(PlotViewState* state)
{
    m_ViewState = state;
}

void CPlotPainter::UpdateCursorShape()
{
    if (!m_ViewState)
        return;
    const PlotViewState& s = *m_ViewState;
    const int mouseX = mapFromGlobal(QCursor::pos()).x();
    // A line counts as grabbed within 3 pixels of the mouse. In measurement mode that is the
    // measurement marker; otherwise it is the cursor, and only while CursorPin is -1. A drag under
    // way counts wherever the mouse is.
    bool grabbed = s.MarkerDragging;
    if (s.MeasureMode)
        grabbed = grabbed || std::abs(mouseX - s.MeasureX) <= 3;
    else if (s.CursorPin == -1)
        grabbed = grabbed || std::abs(mouseX - s.CursorX) <= 3;
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    if (buttons == Qt::NoButton) {
        setCursor(grabbed ? Qt::SplitHCursor : Qt::ArrowCursor);
    } else if (buttons & Qt::LeftButton) {
        // With the left button and Shift held away from the line, or with just another button
        // down, the present shape stays.
        if (grabbed)
            setCursor(Qt::SplitHCursor);
        else if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier))
            setCursor(Qt::ClosedHandCursor);
    }
}

QRect CPlotPainter::GetTimeScaleRect() const
{
    const int w = width();
    const int h = height();
    // A hidden scale gives an empty band whose top is still the last pixel row, so marker lines
    // that end at band.top() run down the full pane and stay inside the window.
    if (m_ViewState && m_ViewState->TimeScaleHidden)
        return QRect(QPoint(0, h - 1), QPoint(w - 1, h - 2));
    const double lh = m_LineHeight;
    // The band is one text line plus 0.4 of a line above and below. A line height of 20 gives 36,
    // so in a pane 300 high it covers rows 264 to 299. Its sides lie one pixel outside the widget,
    // which hides the outline there.
    const double s = lh * 0.4 * 2 + lh;
    const int top = int(h - s);
    return QRect(QPoint(-1, top), QPoint(w, top + int(s) - 1));
}

QRect CPlotPainter::GetPlotRect() const
{
    const QWidget* parent = parentWidget();
    QRect r = parent ? parent->rect() : rect();
    const QRect scale = GetTimeScaleRect();
    // The left margin is eight digits wide. The bottom moves up by the band's height plus 1: for
    // rows 264 to 299 the sum is -37, and for a hidden band it is -1.
    r.adjust(8 * m_CharWidth, 3, 0, scale.top() - scale.bottom() - 2);
    return r;
}

QPointF CPlotPainter::MapToPixel(const QPointF& point) const
{
    const QRectF r(GetPlotRect());
    double tpp = m_ViewState ? m_ViewState->TimePerPixel : 0;
    double vpp = m_ViewState ? m_ViewState->ValuePerPixel : 0;
    // A scale of 0 is replaced by 1 so that the division below is defined before a zoom has been
    // set.
    if (tpp == 0)
        tpp = 1.0;
    if (vpp == 0)
        vpp = 1.0;
    const double start = m_ViewState ? double(m_ViewState->ViewStart) : 0;
    const double vmin = m_ViewState ? m_ViewState->ValueMin : 0;
    // Pixel y grows downward while values grow upward, so ValueMin sits at the bottom edge. With
    // ViewStart 1000, 10 time units per pixel and a left edge of 40, time 1500 lands at x = 90.
    return {(point.x() - start) / tpp + r.left(), r.top() + r.height() - (point.y() - vmin) / vpp};
}

// The inverse of MapToPixel for scales other than 0. A scale of 0 is not replaced here, so each
// pixel then maps to the view's start or lowest value on that axis.
QPointF CPlotPainter::MapFromPixel(const QPointF& pixel) const
{
    if (!m_ViewState)
        return {};
    const QRectF r(GetPlotRect());
    const PlotViewState& s = *m_ViewState;
    return {(pixel.x() - r.left()) * s.TimePerPixel + double(s.ViewStart),
            s.ValueMin - (pixel.y() - (r.top() + r.height())) * s.ValuePerPixel};
}

QRect CPlotPainter::GetLegendRect() const
{
    const QObjectList& kids = children();
    for (QObject* o : kids) {
        // The first child that is a widget is taken as the legend, and the search ends there even
        // if it is hidden. Another child widget created earlier would take its place.
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (w->isHidden())
                return {};
            return w->geometry().adjusted(-5, -5, 5, 5);
        }
    }
    return {};
}

bool CPlotPainter::IsHoverLineShown() const
{
    if (!m_ViewState)
        return false;
    const PlotViewState& s = *m_ViewState;
    if (s.DataSpan == 0 || s.HoverTime < s.ViewStart || s.HoverTime > s.ViewEnd || s.MarkerDragging)
        return false;
    const QWidget* parent = parentWidget();
    const QWidget* splitter = parent ? parent->parentWidget() : nullptr;
    if (!splitter)
        return false;
    // The lookup starts two parents up, so a pane also shows the line while the mouse is over a
    // neighbouring pane or a splitter handle. childAt() returns the deepest child, so a legend
    // under the mouse turns the line off.
    const QWidget* under = splitter->childAt(splitter->mapFromGlobal(QCursor::pos()));
    return qobject_cast<const CPlotPainter*>(under) || qobject_cast<const QSplitterHandle*>(under);
}

QColor CPlotPainter::BackgroundColor() const
{
    return hasFocus() ? kPlotFocusFill : GetBaseColor();
}

// Needs a view state and a TimePerPixel other than 0; DrawReferences tests both conditions'
// outcome before calling.
int CPlotPainter::TimeToX(I64 time) const
{
    return PlotPixel(double(time - m_ViewState->ViewStart) / m_ViewState->TimePerPixel + GetPlotRect().left());
}

QImage& CPlotPainter::PaintImage()
{
    if (m_paintImage.size() != size())
        m_paintImage = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    return m_paintImage;
}

void CPlotPainter::paintEvent(QPaintEvent*)
{
    if (!m_ViewState)
        return;
    QImage& image = PaintImage();
    UpdateCursorShape();
    QPainter painter(&image);
    painter.fillRect(rect(), BackgroundColor());
    painter.setFont(font());
    painter.setPen(GetTextColor(true));
    DrawTimeScale(&painter);
    DrawGrid(&painter);
    DrawMarkers(&painter);
    DrawMeasureRange(&painter);
    DrawZoomRect(&painter);
    // The image painter has to finish before the widget's painter reads the image.
    painter.end();
    QPainter(this).drawImage(0, 0, image);
}

// Division 0 stands at the cursor and callers run from first to first + count inclusive. With
// ViewStart 0, ViewSpan 4000, the cursor at 2500 and 1000 per division, first is floor(-2.5) = -3
// and count is 4. The divisions -3 to 1 then fall at -500, 500, 1500, 2500 and 3500.
bool CPlotPainter::Divisions(I64& first, I64& count, double& pixelsPerDiv) const
{
    const PlotViewState& s = *m_ViewState;
    if (s.TimePerPixel == 0 || s.TimePerDiv <= 0)
        return false;
    pixelsPerDiv = double(s.TimePerDiv) / s.TimePerPixel;
    count = I64(std::ceil(double(s.ViewSpan) / double(s.TimePerDiv)));
    first = I64(std::floor(double(s.ViewStart - s.CursorTime) / double(s.TimePerDiv)));
    // A pathological zoom would ask for millions of divisions.
    return count >= 0 && count <= 100000;
}

void CPlotPainter::DrawTimeScale(QPainter* painter)
{
    if (!m_ViewState || m_ViewState->TimeScaleHidden)
        return;
    painter->save();
    painter->setPen(PlotScaleColour());
    painter->setBrush(palette().brush(QPalette::Window));
    painter->drawRect(GetTimeScaleRect());
    painter->restore();
    DrawTimeScaleTicks(painter);
}

void CPlotPainter::DrawTimeScaleTicks(QPainter* painter)
{
    I64 first = 0;
    I64 count = 0;
    double ppd = 0;
    if (m_ViewState->TimeScaleHidden || !Divisions(first, count, ppd))
        return;
    const PlotViewState& s = *m_ViewState;
    const QRect band = GetTimeScaleRect();
    painter->save();
    painter->setPen(PlotScaleColour());
    for (I64 i = first; i <= first + count; ++i) {
        // The division is rounded to a pixel before the half step is added. DrawGrid rounds the
        // same way, so its lines meet the long ticks. The second tick, half a division on, is
        // shorter.
        const double xi = double(PlotPixel(double(i) * ppd + s.CursorX));
        for (int j = 0; j < 2; ++j) {
            const int x = PlotPixel(j * ppd * 0.5 + xi);
            const double f = j == 0 ? 0.33 : 0.25;
            painter->drawLine(x, band.top(), x, int(band.height() * f + band.top()));
        }
    }
    const QFontMetrics metrics(painter->font());
    const int baseline = (band.top() + band.bottom()) / 2 + band.height() / 3;
    for (I64 i = first; i <= first + count; ++i) {
        const int xi = PlotPixel(double(i) * ppd + s.CursorX);
        // With data present the zero label stays blank, as the cursor's own arrow head is drawn at
        // that x.
        const QString text = FormatScaleLabel(i, s.TimePerDiv, s.DataSpan > 0);
        painter->drawText(PlotPixel(xi - metrics.horizontalAdvance(text) * 0.5 + 1), baseline, text);
    }
    painter->restore();
}

void CPlotPainter::DrawGrid(QPainter* painter)
{
    I64 first = 0;
    I64 count = 0;
    double ppd = 0;
    if (!m_ViewState || !Divisions(first, count, ppd))
        return;
    const QRect band = GetTimeScaleRect();
    painter->save();
    painter->setPen(ShiftColorLightness(GetBaseColor(), 30));
    for (I64 i = first; i <= first + count; ++i) {
        const int xi = PlotPixel(double(i) * ppd + m_ViewState->CursorX);
        // Lines in the left margin are skipped; the limit equals the left edge that GetPlotRect
        // uses.
        if (xi >= 8 * m_CharWidth)
            painter->drawLine(xi, 0, xi, band.top());
    }
    painter->restore();
}

QList<I64> CPlotPainter::References() const
{
    QList<I64> times;
    const int n = TimeMarkerCount();
    for (int k = 0; k < n; ++k)
        times << TimeMarkerAt(k);
    return times;
}

// Only a box that was really drawn is recorded, so a label that was left out does not block later
// ones.
void CPlotPainter::DrawLabel(QPainter* painter, int type, I64 time, int x, const QColor& border)
{
    if (!PlotLabelShown(type))
        return;
    QList<QRect> avoid;
    if (const QRect legend = GetLegendRect(); legend.isValid())
        avoid << legend;
    const QRect box = DrawLabelBox(painter, GetMarkerLabelRows(*m_ViewState, References(), type, time), x, border,
                                   PlotLabelFill(), avoid);
    if (box.isValid())
        PlotLabelRects() << box;
}

void CPlotPainter::DrawMarkers(QPainter* painter)
{
    PlotLabelRects().clear();
    if (!m_ViewState)
        return;
    const PlotViewState& s = *m_ViewState;
    const QRect band = GetTimeScaleRect();
    // All lines come before the first label, so no marker line of this pass runs across a label
    // box. Labels then go by priority: hover, cursor, measurement, references. Hiding the top
    // marks drops the upper arrows and the labels alike.
    DrawReferences(painter, false);
    DrawCursor(painter, false);
    DrawHoverLine(painter, false);
    if (s.MeasureMode)
        DrawMarkerLine(painter, QPoint(s.MeasureX, band.top()), kPlotMeasureColour, !s.TimeScaleHidden,
                       !s.TopMarksHidden);
    if (s.TopMarksHidden)
        return;
    DrawHoverLine(painter, true);
    DrawCursor(painter, true);
    DrawMeasureMarker(painter, true);
    DrawReferences(painter, true);
}

void CPlotPainter::DrawCursor(QPainter* painter, bool labels)
{
    const PlotViewState& s = *m_ViewState;
    if (s.DataSpan == 0 || s.CursorTime < s.ViewStart || s.CursorTime > s.ViewEnd)
        return;
    if (labels)
        DrawLabel(painter, 0, s.CursorTime, s.CursorX, kPlotCursorColour);
    else
        DrawMarkerLine(painter, QPoint(s.CursorX, GetTimeScaleRect().top()), kPlotCursorColour, !s.TimeScaleHidden,
                       !s.TopMarksHidden);
}

void CPlotPainter::DrawHoverLine(QPainter* painter, bool labels)
{
    if (!IsHoverLineShown())
        return;
    const PlotViewState& s = *m_ViewState;
    if (labels)
        DrawLabel(painter, 1, s.HoverTime, s.HoverX, PlotHoverColour());
    else
        DrawMarkerLine(painter, QPoint(s.HoverX, GetTimeScaleRect().top()), PlotHoverColour(), !s.TimeScaleHidden,
                       !s.TopMarksHidden);
}

void CPlotPainter::DrawMeasureMarker(QPainter* painter, bool labels)
{
    const PlotViewState& s = *m_ViewState;
    if (!s.MeasureMode)
        return;
    if (labels)
        DrawLabel(painter, 2, s.MeasureTime, s.MeasureX, kPlotMeasureColour);
    else
        DrawMarkerLine(painter, QPoint(s.MeasureX, GetTimeScaleRect().top()), kPlotMeasureColour, !s.TimeScaleHidden,
                       !s.TopMarksHidden);
}

void CPlotPainter::DrawReferences(QPainter* painter, bool labels)
{
    const PlotViewState& s = *m_ViewState;
    // TimeToX divides by TimePerPixel, so 0 has to be ruled out here. References also disappear
    // while measuring.
    if (s.DataSpan == 0 || s.MeasureMode || s.TimePerPixel == 0)
        return;
    const QList<I64> refs = References();
    for (int k = 0; k < refs.size(); ++k) {
        const I64 t = refs[k];
        if (t < s.ViewStart || t > s.ViewEnd)
            continue;
        const int x = TimeToX(t);
        if (labels)
            DrawLabel(painter, 3 + k, t, x, kPlotMeasureColour);
        else
            DrawMarkerLine(painter, QPoint(x, GetTimeScaleRect().top()), kPlotMeasureColour, !s.TimeScaleHidden,
                           !s.TopMarksHidden);
    }
}

void CPlotPainter::DrawMeasureRange(QPainter* painter)
{
    const PlotViewState& s = *m_ViewState;
    if (!s.MeasureMode)
        return;
    const int top = GetTimeScaleRect().top();
    // The marker can lie on either side of the cursor: with CursorX 200 and MeasureX 150 the range
    // starts at 150 and is 50 wide.
    PaintSelectionRect(painter, QRect(std::min(s.CursorX, s.MeasureX), 0, std::abs(s.MeasureX - s.CursorX), top),
                       false);
}

void CPlotPainter::DrawZoomRect(QPainter* painter)
{
    const PlotViewState& s = *m_ViewState;
    // A width of 0 means that no zoom rectangle is being drawn, and measurement mode takes
    // precedence over it.
    if (s.MeasureMode || s.ZoomRectWidth == 0)
        return;
    PaintSelectionRect(painter, QRect(s.ZoomRectX, 0, s.ZoomRectWidth, GetTimeScaleRect().top()), false);
}
