/*
 * Supplies item views with colours and metrics taken afresh from the application's tables and
 * palette at each call, with no state kept. ApplicationColor is the base: the active selection
 * colours and the change levels go through it, while inactive selection colours come straight from
 * the palette.
 */
#include "ui/ItemViewColors.h"

#include "foundation/ColorFontTables.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace itemview {

QColor ApplicationColor(int id)
{
    if (id < 0 || id >= COLOR_COUNT)
        return {};
    const QPalette palette = QApplication::palette();
    // The default may be a placeholder rather than a colour, so it must be resolved before
    // fromRgba would read it as ARGB.
    switch (ColorPreferenceDefaults[id].defaultArgb) {
    case COLOR_FROM_PALETTE_BASE:
        return palette.color(QPalette::Base);
    case COLOR_FROM_PALETTE_TEXT:
        return palette.color(QPalette::Text);
    case COLOR_FROM_PALETTE_HIGHLIGHT:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case COLOR_FROM_PALETTE_HIGHLIGHTED_TEXT:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case COLOR_FROM_PALETTE_BASE_SHADED:
        return ShiftColorLightness(palette.color(QPalette::Base), 40);
    default:
        return QColor::fromRgba(ColorPreferenceDefaults[id].defaultArgb);
    }
}

QColor BaseColor()
{
    return QApplication::palette().color(QPalette::Base);
}

QColor HighlightColor(bool active)
{
    return active ? ApplicationColor(COLOR_SELECTION_HIGHLIGHT)
                  : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor HighlightedTextColor(bool active)
{
    return active ? ApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                  : QApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

QColor ChangeLevelColor(int level, bool text)
{
    if (level < 1 || level > 3)
        return text ? GetTextColor(true) : QColor(Qt::transparent);
    // Relies on the ids of levels 1 to 3 being consecutive: level 2 adds 1 to the level 1 id.
    return ApplicationColor((text ? COLOR_CHANGE_LEVEL_1_FG : COLOR_CHANGE_LEVEL_1_BG) + level - 1);
}

int LineHeight(int fontId)
{
    if (fontId < 0 || fontId >= FONT_COUNT)
        return 0;
    const QFontMetrics metrics(GetApplicationFont(fontId));
    return qMax(metrics.height(), metrics.lineSpacing());
}

void PaintBoxFrame(const QRect& box, QPainter* painter, bool expanded)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(QColor(0x99, 0x99, 0x99));
    painter->setBrush(Qt::white);
    painter->drawRect(box);
    painter->setPen(QColor(0x22, 0x22, 0x22));
    const int midY = (box.top() + box.bottom()) / 2;
    // drawRect puts the far edge at right() + 1, so QRect(0, 0, 9, 9) is outlined at 0 and 9 and
    // the bar runs from 2 to 7, one pixel clear of each side.
    painter->drawLine(box.left() + 2, midY, box.right() - 1, midY);
    if (!expanded) {
        const int midX = (box.left() + box.right()) / 2;
        painter->drawLine(midX, box.top() + 2, midX, box.bottom() - 1);
    }
    painter->restore();
}

} // namespace itemview
