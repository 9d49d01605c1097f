#pragma once
// The proxy between a window's model and its view. For now a plain sort and
// filter proxy that sorts by display text; the window's own sort and filter
// rules take its place.
#include <QSortFilterProxyModel>

class QAbstractItemView;

class CSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    CSortFilter(QAbstractItemView* view, QAbstractItemModel* model);
};
