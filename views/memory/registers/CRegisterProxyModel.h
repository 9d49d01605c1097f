#pragma once
// The register window's view of the register tree: rows whose full name the
// user chose to hide are left out, with everything below them. The column
// texts of the filter bar do not filter registers.
#include "ui/CSortFilter.h"

#include <QStringList>

class CRegistersDataModel;

class CRegisterProxyModel : public CSortFilter {
    Q_OBJECT
public:
    CRegisterProxyModel(QTreeView* view, CRegistersDataModel* model);

    QStringList GetFilteredItems() const { return filteredItems; }
    void SetFilteredItems(const QStringList& names);
    void ClearFilteredItems();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QStringList filteredItems;
};
