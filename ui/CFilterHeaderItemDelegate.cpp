/*
 * Adjusts the cell editing of CItemDelegate for a filter row.
 */
#include "ui/CFilterHeaderItemDelegate.h"

#include <QWidget>

CFilterHeaderItemDelegate::CFilterHeaderItemDelegate(QObject* view)
    : CItemDelegate(view)
{
    gridColor = QColor(60, 60, 60, 255);
}

void CFilterHeaderItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    // The base call comes first because the cap is taken from the geometry it sets: an editor
    // placed at 80 by 20 is held to 79 by 19.
    CItemDelegate::updateEditorGeometry(editor, option, index);
    if (editor)
        editor->setMaximumSize(editor->geometry().width() - 1, editor->geometry().height() - 1);
}

bool CFilterHeaderItemDelegate::ShowEditorContextMenu(QLineEdit*, const QPoint&)
{
    return false;
}
