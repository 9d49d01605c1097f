#pragma once
// The sort/filter proxy in front of the device table: the filter row stays
// first in both sort orders and is never filtered out; device rows pass
// when every column's text matches that column's filter text.
#include <QSortFilterProxyModel>
#include <QString>

class CDeviceDataModel;

class CDeviceDataProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CDeviceDataProxyModel(QObject* parent = nullptr);

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Stores the column's filter text in the model; filters anew only when
    // the text differs from the one in force.
    void SetFilterText(int column, const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CDeviceDataModel* DeviceModel() const;

    int m_sortOrder = 0;
};

// Without regard to case: a filter that begins with "*" matches texts that
// end with the rest, one that ends with "*" texts that begin with the rest,
// any other texts that contain it. No other asterisk is a wildcard.
bool MatchesFilter(const QString& text, const QString& filter);
