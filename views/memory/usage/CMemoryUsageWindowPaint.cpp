// The memory usage window: painting the columns, the selection and the
// rubber band, and the tool tips.
#include "views/memory/usage/CMemoryUsageWindow.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppPainting.h"
#include "ui/CDockWindow.h"
#include "ui/CToolTip.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cmath>

namespace {

// Inset of the text at an edge the viewport cuts off, less half a line; an uncut edge gets just
// half a line.
constexpr double kUsageTextMargin = 14;

QColor UsageFillColor(int kind)
{
    switch (kind) {
    case REGION_SEGMENT:
        return QColor(242, 242, 247);
    case REGION_SECTION:
        return GetBaseShadeColor(0);
    case REGION_SYMBOL:
        return QColor(255, 253, 247);
    default:
        return GetBaseColor();
    }
}

QColor UsageFrameColor()
{
    return ShiftColorLightness(ShiftColorLightness(GetTextColor(true), 30), 150);
}

QColor UsageLabelColor()
{
    return ShiftColorLightness(GetTextColor(true), 30);
}

// Symbols start at the left so that the indent of nested ones shows in full; centred text would
// move by only half of it.
Qt::Alignment UsageAlignment(int kind)
{
    return kind == REGION_SYMBOL ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
}

// A fully transparent colour turns the outline off.
void SetUsagePen(QPainter& painter, const QColor& colour, int width = 1)
{
    if (colour.alpha() == 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(colour, width));
}

// 512, 1k, 1.5k, 2M: divided by the largest power of 1000 not above it, as
// an integer when that divides it, else with one decimal.
QString UsageSizeText(U64 size)
{
    static const char* const prefixes[] = {"k", "M", "G", "T", "P"};
    U64 factor = 1;
    const char* prefix = "";
    // Dividing the size instead of multiplying the factor keeps the test free of overflow. For
    // 1500, 1 >= 1 sets factor 1000 and "k", then 1 >= 1000 fails, giving 1.5k. The loop ends at
    // "P", so 2 * 10^18 reads 2000P.
    for (int i = 0; i < 5 && size / 1000 >= factor; ++i) {
        factor *= 1000;
        prefix = prefixes[i];
    }
    if (size % factor == 0)
        return QString::number(size / factor) + QLatin1String(prefix);
    // Rounding comes after the prefix is chosen, so 999999 reads 1000.0k, not 1M.
    return QString::number(double(size) / double(factor), 'f', 1) + QLatin1String(prefix);
}

} // namespace

// Uses m_canvasFont at its own size when the height truncates to m_lineHeight, else at that many
// pixels. Qt accepts only pixel sizes above zero, hence the lower limit of 1.
void CMemoryUsageWindow::SetPainterFontHeight(QPainter& painter, double height)
{
    QFont font = m_canvasFont;
    font.setStyleStrategy(QFont::PreferAntialias);
    const int pixels = std::max(1, int(height));
    if (pixels != m_lineHeight)
        font.setPixelSize(pixels);
    painter.setFont(font);
}

// Paints from back to front, so that the selection frame and the rubber band lie over the regions.
// Returns false, with nothing drawn, for a widget other than the canvas.
bool CMemoryUsageWindow::OnPaint(QWidget* widget)
{
    if (widget != canvasWidget)
        return false;
    QPainter painter(canvasWidget);
    painter.fillRect(canvasWidget->rect(), GetBaseColor());
    for (int column = 0; column < int(m_columnCount); ++column) {
        const int kind = GetColumnKind(column);
        for (const REGION_GROUP& group : m_groups[kind])
            PaintGroup(painter, group, kind);
    }
    // One frame encloses the selection from the start of the first region to the end of the last:
    // offsets 0x100 and 0x300 with a last size of 0x80 give a height of 0x280. A kind without a
    // column has a negative index and gets no frame.
    if (m_selection.first && m_selection.last) {
        const int column = ColumnOfKind(m_selection.first->kind);
        const int lastColumn = ColumnOfKind(m_selection.last->kind);
        if (column >= 0 && lastColumn >= 0) {
            const QRectF canvas(m_columnX[column], DisplayOffset(m_selection.first->canvasOffset),
                                m_columnWidth[lastColumn],
                                double(m_selection.last->canvasOffset + m_selection.last->size
                                       - m_selection.first->canvasOffset));
            const QColor colour = m_focus ? GetHighlightColor(true) : GetHighlightColor(false).darker(200);
            // The painter may still hold the fill brush of the last bar, which would cover the
            // selected regions.
            painter.setBrush(Qt::NoBrush);
            SetUsagePen(painter, colour, 2);
            painter.drawRect(m_view.mapRect(canvas));
            SetUsagePen(painter, colour, 1);
        }
    }
    // Two null points stand for no band; one corner may lie at the origin as long as the other
    // does not.
    if (!m_bandStart.isNull() || !m_bandEnd.isNull()) {
        QRect viewport = m_viewport;
        viewport.setRight(viewport.right() - 1);
        // The corners are canvas coordinates and may have been dragged up or left, so they are put
        // in order before being mapped and cut.
        const QRect band = m_view.mapRect(QRectF(m_bandStart, m_bandEnd).normalized()).toRect().intersected(viewport);
        PaintSelectionRect(&painter, band, true);
    }
    return true;
}

// The group's mode chooses the drawing. In RDM_TINY several regions become one bar and a single
// one goes through a pixmap; in RDM_SMALL each region goes through a pixmap; otherwise the regions
// are drawn directly. A group lacking either end draws nothing.
void CMemoryUsageWindow::PaintGroup(QPainter& painter, const REGION_GROUP& group, int kind)
{
    if (!group.first || !group.last)
        return;
    if (group.mode == RDM_TINY) {
        if (group.first == group.last)
            PaintRegion(painter, group.first, true);
        else
            PaintGroupBar(painter, group, kind);
        return;
    }
    // The region and the regions nested in it, level by level, so that
    // nested bars lie over the bar that encloses them.
    MEM_REGION* current = group.first;
    std::vector<U32> found(100);
    for (U32 level = 0; level <= GetMemMapMaxNestingLevel(kind); ++level) {
        int n = FindNeighbourMemMapRegions(kind, current->listIndex, level, U32(found.size()), found.data());
        // The result can exceed the room given: 250 matches with room for 100 grow the list to 250
        // and repeat the search. The loop below stays within both numbers.
        if (n > int(found.size())) {
            found.resize(size_t(n));
            n = FindNeighbourMemMapRegions(kind, current->listIndex, level, U32(found.size()), found.data());
        }
        MEM_REGION* drawn = nullptr;
        for (int i = 0; i < n && i < int(found.size()); ++i) {
            MEM_REGION* r = nullptr;
            if (GetMemMapRegion(kind, found[size_t(i)], &r) == 0) {
                PaintRegion(painter, r, group.mode == RDM_SMALL);
                drawn = r;
            }
        }
        // The search on the next level starts from the last region drawn here; a level that draws
        // nothing leaves the starting point as it was.
        if (drawn)
            current = drawn;
    }
}

// Draws the part of a region inside the viewport. The uncut rectangle is handed on too, because
// only it tells PaintRegionTexts which ends are cut off.
void CMemoryUsageWindow::PaintRegion(QPainter& painter, MEM_REGION* region, bool viaPixmap)
{
    const QRectF uncut = RegionViewRect(region);
    const QRectF r = CutToViewport(uncut);
    if (r.height() <= 0)
        return;
    if (viaPixmap) {
        PaintRegionPixmap(painter, region, r);
        return;
    }
    painter.setBrush(UsageFillColor(region->kind));
    SetUsagePen(painter, UsageFrameColor());
    painter.drawRect(r);
    // A bar lower than a line gets a font of 80% of its height, so 10 pixels give a font of 8.
    SetPainterFontHeight(painter, r.height() >= m_lineHeight ? m_lineHeight : std::max(0.8 * r.height(), 1.0));
    PaintRegionTexts(painter, region, r, uncut);
}

void CMemoryUsageWindow::PaintRegionTexts(QPainter& painter, const MEM_REGION* region, const QRectF& r,
                                          const QRectF& uncut)
{
    const bool cutTop = uncut.top() < 0;
    // QRect::bottom() is one less than the real lower edge, hence the 1; the 0.5 allows for
    // fractions. With bottom() at 399, the region counts as cut past 400.5.
    const bool cutBottom = uncut.bottom() > m_viewport.bottom() + 1 + 0.5;
    QRectF text = r.adjusted(m_digitWidth, 0, -m_digitWidth + 1, 0);
    const double half = m_lineHeight / 2.0;
    // With a line height of 16, an uncut edge moves in by 8 and a cut one by 14 - 8 = 6, plus the
    // fraction at the top. The fraction stays below 1, and is 0 without a positive scale to divide
    // by.
    if (region->kind != REGION_SYMBOL && r.height() > 4 * m_lineHeight) {
        const double fraction = m_verticalScale > 0
                                    ? std::fmod(m_visible.height() / m_verticalScale, 1.0)
                                    : 0;
        text.setTop(text.top() + (cutTop ? kUsageTextMargin - half + fraction : half));
        text.setBottom(text.bottom() - (cutBottom ? kUsageTextMargin - half : half));
    }
    // Each depth takes an equal share of the column: with a width of 120 and a deepest level of 2,
    // a step is 120 / 3 = 40, so depth 2 starts at 80 and keeps the last 40 for its text.
    if (region->nestedDepth > 0) {
        const int column = ColumnOfKind(region->kind);
        const double indent = m_columnWidth[column] / (GetMemMapMaxNestingLevel(region->kind) + 1.0) * region->nestedDepth;
        text.adjust(indent, 0, 0, 0);
    }
    SetUsagePen(painter, GetTextColor(true));
    QTextOption option = m_textOption;
    option.setAlignment(UsageAlignment(region->kind));
    painter.drawText(text, RegionDisplayText(region), option);
    // The text rectangle may have been shortened above, so PaintAddressLabels tests its height
    // once more.
    if (region->kind != REGION_SYMBOL && r.height() > 5 * m_lineHeight)
        PaintAddressLabels(painter, region, text, cutTop, cutBottom);
}

// Writes the lowest visible address at the bottom and the highest at the top, and puts a dash
// beside each end that is cut off.
void CMemoryUsageWindow::PaintAddressLabels(QPainter& painter, const MEM_REGION* region, const QRectF& text,
                                            bool cutTop, bool cutBottom)
{
    if (text.height() <= 4 * m_lineHeight)
        return;
    // The first and last address of the region that lie in the visible area.
    const double low = std::max(DisplayOffset(region->canvasOffset), m_visible.y());
    const double high = std::min(DisplayOffset(region->canvasOffset) + double(region->size) - 1,
                                 m_visible.y() + m_visible.height());
    const U64 base = region->start;
    const double origin = DisplayOffset(region->canvasOffset);
    // For start 0x8000, size 0x1000, origin 0x200 and a visible range from 0x300 to 0x700, this
    // gives 0x8100 and 0x8500. Negative differences become 0 before the conversion, since a
    // negative double has no defined U64 value.
    const U64 first = base + U64(std::max(0.0, low - origin));
    const U64 last = std::min(base + region->size - 1, base + U64(std::max(0.0, high - origin)));
    SetUsagePen(painter, UsageLabelColor());
    QTextOption bottom = m_textOption, top = m_textOption;
    bottom.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    top.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    painter.drawText(text, AddressText(first), bottom);
    painter.drawText(text, AddressText(last), top);
    // The dash fills the margin beside the text: with a digit width of 8, the text ends 7 pixels
    // before the bar's edge and the dash is 7 long.
    const auto marker = [&](QPointF at) {
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.drawLine(at, at + QPointF(std::trunc(m_digitWidth - 1.0), 0));
    };
    if (cutTop)
        marker(QPointF(text.right(), text.top() + m_lineHeight / 2.0));
    if (cutBottom)
        marker(QPointF(text.right(), text.bottom() - m_lineHeight / 2.0));
}

// Draws the region at three times its size and scales it down smoothly, which keeps the outline
// and text of very low bars finer than direct drawing would.
void CMemoryUsageWindow::PaintRegionPixmap(QPainter& painter, const MEM_REGION* region, const QRectF& r)
{
    const int w = int(3 * r.width());
    const int h = int(3 * r.height());
    // A height of 0.3 truncates to 0 here, and an empty pixmap cannot be painted on.
    if (h <= 0 || w <= 0)
        return;
    QPixmap pixmap(w, h);
    pixmap.fill(GetBaseColor());
    {
        // The inner block ends this painter before the pixmap is read for scaling.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(UsageFillColor(region->kind));
        // Widths count in the enlarged scale: 5 shrinks to about 1.7 pixels and 2 to about 0.7,
        // before the pixmap's edge clips the outer half.
        SetUsagePen(p, UsageFrameColor(), region->kind == REGION_SYMBOL ? 2 : 5);
        p.drawRect(QRectF(0, 0, 3 * r.width(), 3 * r.height()));
        const bool alias = region->kind != REGION_SEGMENT && region->aliasIndex != 0;
        QFont font = m_canvasFont;
        // An alias halves the font: a height of 30 gives 20 pixels without one and 10 with one.
        font.setPixelSize(std::max(1, int(h * 0.698 / (alias ? 2 : 1))));
        p.setFont(font);
        SetUsagePen(p, UsageLabelColor());
        QRectF text(0, 0, w, h);
        if (region->kind == REGION_SYMBOL) {
            // Three digit widths shrink to one on the screen; the nesting indent is likewise three
            // times that of PaintRegionTexts.
            double indent = 3.0 * m_digitWidth;
            if (region->nestedDepth > 0) {
                const int column = ColumnOfKind(region->kind);
                indent += 3 * m_columnWidth[column] / (GetMemMapMaxNestingLevel(region->kind) + 1.0) * region->nestedDepth;
            }
            text.adjust(indent, 0, 0, 0);
        }
        QTextOption option = m_textOption;
        option.setAlignment(UsageAlignment(region->kind));
        p.drawText(text, RegionDisplayText(region), option);
    }
    // The extra pixel matches drawRect, whose outline reaches one pixel past the width. A height
    // of 0.4 passes the test above, as 1.2 truncates to 1, but rounds to 0 here and draws nothing.
    const QSize size(int(std::round(r.width() + 1)), int(std::round(r.height())));
    if (size.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawPixmap(r.topLeft(), pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Switched off again so that bars drawn later with this painter keep sharp edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Draws a whole group as one bar, from the start of its first region to the end of its last, with
// the number of regions as its text.
void CMemoryUsageWindow::PaintGroupBar(QPainter& painter, const REGION_GROUP& group, int kind)
{
    const int column = ColumnOfKind(kind);
    if (column < 0)
        return;
    const QRectF canvas(m_columnX[column], DisplayOffset(group.first->canvasOffset), m_columnWidth[column],
                        double(group.last->canvasOffset + group.last->size - group.first->canvasOffset));
    const QRectF r = CutToViewport(m_view.mapRect(canvas));
    if (r.height() <= 0)
        return;
    painter.setBrush(UsageFillColor(group.first->kind));
    SetUsagePen(painter, ShiftColorLightness(ShiftColorLightness(GetTextColor(true), 30), 180));
    painter.drawRect(r);
    SetPainterFontHeight(painter, r.height() >= m_lineHeight ? m_lineHeight : std::max(0.8 * r.height(), 1.0));
    // PaintAddressLabels asks for more than four lines itself, so that stricter limit decides.
    if (r.height() > 3 * m_lineHeight && group.first->kind != REGION_SYMBOL)
        PaintAddressLabels(painter, group.first, r.adjusted(m_digitWidth, 0, -m_digitWidth + 1, 0), false, false);
    SetUsagePen(painter, UsageLabelColor());
    QTextOption option = m_textOption;
    option.setAlignment(UsageAlignment(group.first->kind));
    // Both ends count: list indexes 10 to 14 make 5 regions.
    const U32 count = group.last->listIndex - group.first->listIndex + 1;
    painter.drawText(r.adjusted(m_digitWidth, 0, -m_digitWidth, 0), QString::number(count) + QStringLiteral(" regions"),
                     option);
}

// ---------------------------------------------------------------- Tool tips

void CMemoryUsageWindow::OnFocusChanged(bool on)
{
    m_focus = on;
    CWindow::OnFocusChanged(on);
    Repaint();
}

// Asked when the timer is armed and again when it fires, since focus, menu or pointer may change
// in between.
bool CMemoryUsageWindow::MayShowToolTip(QPoint pos) const
{
    return canvasWidget->rect().contains(pos) && !m_contextMenuOpen && SysVarValue(SysVarAt(PREF_SHOW_TOOLTIPS)) != 0
           && m_focus;
}

// Restarts the delay on each call, so the tip appears once the pointer rests. When no tip is
// allowed, a visible one goes at once; a timer already running is left to OnTooltipDelayTimeout,
// which checks again.
void CMemoryUsageWindow::ArmToolTipTimer(QPoint pos)
{
    CToolTip* tip = CToolTip::Instance();
    if (!MayShowToolTip(pos)) {
        if (tip->isVisible())
            tip->Cancel();
        return;
    }
    // A tip already showing is updated quickly; the first one waits longer.
    m_tooltipTimer->setInterval(tip->isVisible() ? 75 : 900);
    // Within 5 pixels of the last press no tip is started: a press at (100, 100) and a pointer at
    // (104, 103) give 4, which stops the timer.
    const QPoint d = pos - m_pressPos;
    if (std::max(std::abs(d.x()), std::abs(d.y())) > 5)
        m_tooltipTimer->start();
    else
        m_tooltipTimer->stop();
}

// A group of several regions yields a title and one row per region; otherwise the single region at
// the point yields a title with empty lists. On false the outputs are left untouched.
bool CMemoryUsageWindow::ToolTipAt(QPointF point, QString* title, QStringList* names, QStringList* values) const
{
    const int column = ColumnAt(point.x());
    const int kind = column < 0 ? REGION_ALL : GetColumnKind(column);
    const auto describe = [this](const MEM_REGION* r) {
        return AddressText(r->start) + QStringLiteral(", ") + UsageSizeText(r->size) + QStringLiteral(" Byte");
    };
    const int g = kind == REGION_ALL ? -1 : FindRegionGroup(kind, CanvasOffsetOfDisplay(point.y()), 1);
    if (g >= 0) {
        const REGION_GROUP& group = m_groups[kind][size_t(g)];
        if (group.first != group.last) {
            // The distance on the canvas from first start to last end, not the sum of the sizes.
            const U64 span = group.last->canvasOffset + group.last->size - group.first->canvasOffset;
            const U32 count = group.last->listIndex - group.first->listIndex + 1;
            *title = QString::number(count) + QStringLiteral(" Regions: ") + AddressText(group.first->start)
                     + QStringLiteral(", ") + UsageSizeText(span) + QStringLiteral(" Byte");
            names->clear();
            values->clear();
            // Runs downwards, so that higher addresses come first as in the painted column.
            // Indexes 3 to 5 are visited as 5, 4, 3; testing before the decrement also lets the
            // unsigned counter end properly at index 0.
            for (U32 i = group.last->listIndex + 1; i-- > group.first->listIndex;) {
                MEM_REGION* r = nullptr;
                // Nested regions get no row, so there can be fewer rows than the title counts.
                if (GetMemMapRegion(kind, i, &r) != 0 || r->nestingLevel > 0)
                    continue;
                names->append(RegionDisplayText(r).trimmed());
                values->append(describe(r));
            }
            return true;
        }
    }
    MEM_REGION* r = nullptr;
    if (FindRegionAt(point, false, &r) != 0)
        return false;
    *title = RegionDisplayText(r) + QStringLiteral(": ") + describe(r);
    names->clear();
    values->clear();
    return true;
}

void CMemoryUsageWindow::ShowToolTipAt(QPoint pos)
{
    CToolTip* tip = CToolTip::Instance();
    QString title;
    QStringList names, values;
    if (!ToolTipAt(ToCanvas(pos), &title, &names, &values)) {
        tip->Cancel();
        return;
    }
    // The tip is a shared instance, so it is reset before the new rows and title go in.
    tip->Reset();
    if (!names.isEmpty())
        tip->SetRows(names, values);
    tip->title = title;
    tip->SetText(QString());
    tip->RequestShow(canvasWidget->mapToGlobal(pos), 0);
}

void CMemoryUsageWindow::OnTooltipDelayTimeout()
{
    if (!canvasWidget)
        return;
    // The pointer may have moved during the delay, so its position is read afresh. A held button
    // or an inactive application suppresses the tip.
    const QPoint pos = canvasWidget->mapFromGlobal(QCursor::pos());
    if (MayShowToolTip(pos) && QApplication::mouseButtons() == Qt::NoButton && QApplication::activeWindow())
        ShowToolTipAt(pos);
}
