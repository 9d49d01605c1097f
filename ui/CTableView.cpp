/*
 * Sets the cursor shape from the cell under the mouse and reopens the editor at row 0, column 1
 * when a focused editor closes.
 */
#include "ui/CTableView.h"

#include <QComboBox>
#include <QMouseEvent>

CTableView::CTableView(QWidget* parent)
    : QTableView(parent)
{
}

void CTableView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
}

void CTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (model()) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A cell that holds a combo box keeps the arrow even when its flags allow editing.
        const bool editable = index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)
            && !qobject_cast<QComboBox*>(indexWidget(index));
        const Qt::CursorShape shape = editable ? Qt::IBeamCursor : Qt::ArrowCursor;
        if (viewport()->cursor().shape() != shape)
            viewport()->setCursor(shape);
    }
    QTableView::mouseMoveEvent(event);
}

void CTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Read before the base class closes the editor, which takes its focus away. If the hint made
    // the base class open another editor, the state test leaves that one alone.
    const bool hadFocus = editor && editor->hasFocus();
    if (hint != QAbstractItemDelegate::SubmitModelCache)
        QTableView::closeEditor(editor, hint);
    // A submitted edit leaves its editor open; there is nothing to reopen.
    if (hadFocus && model() && state() != QAbstractItemView::EditingState)
        edit(model()->index(0, 1));
}
