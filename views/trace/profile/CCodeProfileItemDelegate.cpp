/*
 * Chooses for each cell between plain and two-tone text while the tree paints. Highlighted cells
 * and ordinary colours go straight to the base delegate; marker-coloured text is split, its first
 * word painted here and the remainder handed to the base.
 */
#include "views/trace/profile/CCodeProfileItemDelegate.h"

#include "ui/AppColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

CCodeProfileItemDelegate::CCodeProfileItemDelegate(QAbstractItemView* view)
    : CItemDelegate(view)
    , m_view(view)
{
}

void CCodeProfileItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                           const QString& text) const
{
    // The call brings no index, so the cell is looked up by its corner. Without a view the index
    // is invalid and the highlight test fails.
    const QModelIndex index = m_view ? m_view->indexAt(rect.topLeft()) : QModelIndex();
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid() && background.value<QColor>() == GetHighlightColor(true)) {
        CItemDelegate::drawDisplay(painter, option, rect, text);
        return;
    }
    if (option.palette.color(QPalette::Text) == QColor(0, 0, 1))
        DrawSplitText(painter, option, rect, text);
    else
        CItemDelegate::drawDisplay(painter, option, rect, text);
}

void CCodeProfileItemDelegate::DrawSplitText(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QRect& rect, const QString& text) const
{
    // For "125 x = 1" the blank is at 3: "125" is dimmed, and the rest keeps its leading blank.
    const qsizetype blank = text.left(10).indexOf(QLatin1Char(' '));
    if (blank < 0) {
        CItemDelegate::drawDisplay(painter, option, rect, text);
        return;
    }
    const QString first = text.left(blank);
    QRect firstRect = rect.adjusted(4, 0, 0, 0);
    painter->save();
    painter->setPen(ShiftColorLightness(GetTextColor(true), 120));
    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (option.displayAlignment & Qt::AlignRight) {
        alignment = Qt::AlignRight | Qt::AlignVCenter;
        firstRect.adjust(0, 0, -textMargin, 0);
    }
    QApplication::style()->drawItemText(painter, firstRect, alignment, option.palette, true, first,
                                        QPalette::NoRole);
    painter->restore();
    // The rest in the normal colour.
    QStyleOptionViewItem rest = option;
    rest.palette.setColor(QPalette::Text, GetTextColor(true));
    // The 4 matches the inset of the first word, so both parts join without overlap.
    const int shift = QFontMetrics(option.font).horizontalAdvance(first) + 4;
    CItemDelegate::drawDisplay(painter, rest, rect.adjusted(shift, 0, 0, 0), text.mid(blank));
}
