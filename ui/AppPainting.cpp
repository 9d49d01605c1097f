/*
 * Offers stateless painting helpers that work on the painter or geometry passed in. They are
 * independent of each other, except that a count is first split into digit groups and then drawn
 * from the last group leftwards. Functions that change a painter's pen, brush or font put it back
 * before they return.
 */
#include "ui/AppPainting.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

QBrush CreateBaseGradientBrush(int start, int width, double fraction, QColor progress, QColor remaining,
    QColor background)
{
    if (!progress.isValid())
        progress = GetApplicationColor(COLOR_PROGRESS_BAR_PROGRESS);
    if (!remaining.isValid())
        remaining = GetApplicationColor(COLOR_PROGRESS_BAR_REMAINING);
    if (!background.isValid())
        background = GetBaseColor();
    QLinearGradient gradient(0, 0, width, 0);
    // Stops are shares of the width. With start 20, width 200 and fraction 0.5, h is 0.1 and m is
    // (180 * 0.5 + 20) / 200 = 0.55. The tiny offsets keep neighbouring stops apart, so the colour
    // changes sharply at an edge instead of blending.
    const double h = width < 1 ? 0.0 : double(start) / width;
    gradient.setColorAt(0, background);
    gradient.setColorAt(std::clamp(h + 0.0001, 0.0, 1.0), background);
    gradient.setColorAt(std::clamp(h + 0.0002, 0.0, 1.0), progress);
    if (fraction > 0.99) {
        gradient.setColorAt(0.9998, progress);
    } else {
        const double m = width < 1 ? 0.0 : ((width - start) * fraction + start) / width;
        gradient.setColorAt(std::clamp(m + 0.0003, 0.0, 1.0), progress);
        gradient.setColorAt(std::clamp(m + 0.0004, 0.0, 1.0), remaining);
        gradient.setColorAt(0.9998, background);
    }
    gradient.setColorAt(0.9999, background);
    return QBrush(gradient);
}

void PaintBoxFrame(const QRect& r, QPainter* painter, bool expanded)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(QColor(0x99, 0x99, 0x99));
    painter->setBrush(Qt::white);
    painter->drawRect(r);
    painter->setPen(QColor(0x22, 0x22, 0x22));
    painter->setBrush(Qt::NoBrush);
    const int y = (r.top() + r.bottom()) / 2 + (r.top() > 0 ? 1 : 0);
    painter->drawLine(r.left() + 2, y, r.right() - 1, y);
    if (!expanded) {
        // The outline drawn by drawRect() reaches one pixel past right(), hence the + 1: for left
        // 10 and width 8 it spans 10 to 18, and x is (10 + 17) / 2 + 1 = 14.
        const int x = (r.left() + r.right()) / 2 + 1;
        painter->drawLine(x, r.top() + 2, x, r.bottom() - 1);
    }
    painter->restore();
}

QStringList LabelTextGroups(U64 value)
{
    // As many groups as the count needs, also past 10^15.
    QStringList texts;
    U64 rest = value;
    // The body runs once even for 0, giving "0". For 1005 it prepends "005", then "1".
    do {
        const U64 group = rest % 1000;
        rest /= 1000;
        texts.prepend(rest == 0 ? QString::number(group) : QStringLiteral("%1").arg(group, 3, 10, QLatin1Char('0')));
    } while (rest != 0);
    return texts;
}

void PaintLabelText(U64 value, QPainter* painter, const QRect& r, int digitWidth, bool bold)
{
    if (!painter)
        return;
    const QFont original = painter->font();
    const bool changed = original.bold() != bold;
    if (changed) {
        QFont font = original;
        font.setBold(bold);
        painter->setFont(font);
    }
    const QStringList groups = LabelTextGroups(value);
    // Starts just past the right edge and moves left. With left 0, width 100 and digit width 8,
    // 1234567 puts "567" at 76, "234" at 48 and "1" at 36.
    QRect textRect = r.translated(r.width(), 0);
    for (qsizetype i = groups.size() - 1; i >= 0; --i) {
        textRect.translate(-int(groups[i].size()) * digitWidth, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, groups[i]);
        textRect.translate(-(digitWidth / 2), 0);
    }
    if (changed)
        painter->setFont(original);
}

void PaintSelectionRect(QPainter* painter, const QRect& rect, bool framed)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->save();
    painter->setBrush(QColor(128, 128, 128, 80));
    painter->setPen(framed ? QPen(GetApplicationColor(COLOR_SELECTION_HIGHLIGHT)) : QPen(Qt::transparent));
    painter->drawRect(rect);
    painter->restore();
}

QTransform MakeTransform(const QTransform& m)
{
    if (std::fabs(m.m22()) < 1e-19 || std::fabs(m.m11()) < 1e-19)
        return QTransform();
    // Solves x' = x * m11 + dx for x: with scale 2 and offset 10, 20 maps back to 5. Shear is
    // ignored.
    return QTransform(1.0 / m.m11(), 0, 0, 1.0 / m.m22(), -m.dx() / m.m11(), -m.dy() / m.m22());
}
