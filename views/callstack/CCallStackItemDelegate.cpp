/*
 * Hands rows with a true RegularRowRole to the normal cell painting and draws the stop reason
 * itself, starting at the left edge of the view whatever cell it was called for.
 */
#include "views/callstack/CCallStackItemDelegate.h"

#include "ui/ItemDataRoles.h"

#include <QAbstractItemView>
#include <QPainter>

CCallStackItemDelegate::CCallStackItemDelegate(QObject* viewObject) : CItemDelegate(viewObject) {}

void CCallStackItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    if (index.data(RegularRowRole).toBool()) {
        CItemDelegate::paint(painter, option, index);
        return;
    }
    // Painted for every cell of the row, and often: one option and one
    // rectangle serve every call.
    static QStyleOptionViewItem stopOption;
    static QRect stopRect;
    const QString text = index.data(Qt::DisplayRole).toString();
    // The model gives the closing row text in the function column alone, so its other cells stop
    // here and do not paint over the line.
    if (text.isEmpty())
        return;
    stopOption = option;
    // Without focus and selection the line is drawn as plain text, even when the row is the
    // current one.
    stopOption.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    stopOption.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    stopRect = option.rect;
    stopRect.setLeft(4);
    const auto* itemView = qobject_cast<const QAbstractItemView*>(option.widget);
    // QRect's right edge is inclusive, so a viewport 300 pixels wide gives a right edge of 299.
    // Without a view the cell's own right edge is used.
    const int width = itemView ? itemView->viewport()->width() : option.rect.right() + 1;
    stopRect.setRight(width - 1);
    QItemDelegate::drawDisplay(painter, stopOption, stopRect, text);
}
