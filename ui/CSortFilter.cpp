#include "ui/CSortFilter.h"

#include <QAbstractItemView>

CSortFilter::CSortFilter(QAbstractItemView* view, QAbstractItemModel* model)
    : QSortFilterProxyModel(view)
{
    setSourceModel(model);
}
