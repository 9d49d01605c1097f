/*
 * Keeps a cached size hint that the constructor and the model's layoutChanged signal recompute;
 * sizeHint just returns the cached value.
 */
#include "ui/CListView.h"

#include <QScrollBar>
#include <QStyle>

CListView::CListView(QWidget* parent)
    : QListView(parent)
{
    maxVisibleRows = 10;
    setMinimumSize(0, 0);
    UpdateSizeHint();
}

void CListView::UpdateSizeHint()
{
    int rows = maxVisibleRows;
    if (model() && model()->rowCount(rootIndex()) < rows)
        rows = model()->rowCount(rootIndex());
    int rowHeight = sizeHintForRow(0);
    if (rowHeight <= 0)
        rowHeight = fontMetrics().lineSpacing();
    const int extra =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The hint asks for no width. Four rows of 18 pixels beside a 16-pixel scroll bar extent give
    // 0 x 88.
    sizeHintValue = QSize(0, extra + rows * rowHeight);
}

QSize CListView::sizeHint() const
{
    return sizeHintValue;
}

void CListView::setModel(QAbstractItemModel* newModel)
{
    QListView::setModel(newModel);
    if (newModel)
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &CListView::OnLayoutChanged);
}

void CListView::OnLayoutChanged()
{
    UpdateSizeHint();
    // Tells the parent layout to read the new hint; otherwise it keeps the old height.
    updateGeometry();
}
