/*
 * Sits between the table view and the device model and decides which rows appear and in what
 * order. A filter edit arrives through setData(), or straight from the delegate through
 * SetFilterText(), and its text is stored in the model. invalidateFilter() then makes Qt call
 * filterAcceptsRow() again, which reads the texts back from the model.
 */
#include "dialogs/CDeviceDataProxyModel.h"

#include "dialogs/CDeviceDataModel.h"

bool MatchesFilter(const QString& text, const QString& filter)
{
    // The leading asterisk is tested first: "*VC" accepts "STM32L152VC", but "*VC*" looks for
    // texts that end in "VC*".
    if (filter.startsWith(u'*'))
        return text.endsWith(filter.mid(1), Qt::CaseInsensitive);
    if (filter.endsWith(u'*'))
        return text.startsWith(filter.left(filter.size() - 1), Qt::CaseInsensitive);
    return text.contains(filter, Qt::CaseInsensitive);
}

CDeviceDataProxyModel::CDeviceDataProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

CDeviceDataModel* CDeviceDataProxyModel::DeviceModel() const
{
    return qobject_cast<CDeviceDataModel*>(sourceModel());
}

bool CDeviceDataProxyModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid() || source.row() != 0)
        return false;
    SetFilterText(source.column(), value.toString());
    return true;
}

void CDeviceDataProxyModel::sort(int column, Qt::SortOrder order)
{
    // Set before the base class sorts, because lessThan() reads it during the sort.
    m_sortOrder = order == Qt::DescendingOrder ? 1 : 0;
    QSortFilterProxyModel::sort(column, order);
}

void CDeviceDataProxyModel::SetFilterText(int column, const QString& text)
{
    CDeviceDataModel* model = DeviceModel();
    if (!model)
        return;
    const QString before = model->GetFilterText(column);
    model->StoreFilterText(column, text);
    // Compares the texts in force: an empty text reads back as "*", so clearing a "*" doesn't
    // filter again.
    if (model->GetFilterText(column) != before)
        invalidateFilter();
}

bool CDeviceDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const CDeviceDataModel* model = DeviceModel();
    if (!model || sourceRow == 0)
        return true;
    const int device = model->DeviceAtRow(sourceRow);
    for (int column = 0; column < CDeviceDataModel::COLUMN_COUNT; ++column) {
        const QString filter = model->GetFilterText(column);
        if (filter.isEmpty() || filter == QLatin1String("*"))
            continue;
        if (!MatchesFilter(model->CellText(device, column), filter))
            return false;
    }
    return true;
}

// For a descending sort Qt calls this with the two rows swapped. That is why the filter row counts
// as the smallest in ascending order and as the largest in descending order: both put it first.
bool CDeviceDataProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The filter row stays on top whichever way the rows are sorted.
    if (left.row() == 0)
        return m_sortOrder == 0;
    if (right.row() == 0)
        return m_sortOrder != 0;
    const QString a = left.data(Qt::DisplayRole).toString();
    const QString b = right.data(Qt::DisplayRole).toString();
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    if (order != 0)
        return order < 0;
    // Equal texts keep the table's order in both directions, whatever order
    // an earlier sort left (a stable sort alone would keep that one).
    return m_sortOrder == 0 ? left.row() < right.row() : left.row() > right.row();
}
