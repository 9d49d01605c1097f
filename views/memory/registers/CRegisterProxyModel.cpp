#include "views/memory/registers/CRegisterProxyModel.h"

#include "ui/ItemDataRoles.h"
#include "views/memory/registers/CRegistersDataModel.h"

CRegisterProxyModel::CRegisterProxyModel(QTreeView* view, CRegistersDataModel* model)
    : CSortFilter(view, model)
{
}

void CRegisterProxyModel::SetFilteredItems(const QStringList& names)
{
    beginResetModel();
    filteredItems = names;
    endResetModel();
}

void CRegisterProxyModel::ClearFilteredItems()
{
    beginResetModel();
    filteredItems.clear();
    endResetModel();
}

bool CRegisterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    // Without a filter no row's name is needed: building each one of a
    // large tree's names made every expand and reset slow.
    if (!source || filteredItems.isEmpty())
        return true;
    const QString name = source->index(sourceRow, 0, sourceParent).data(KeyTextRole).toString();
    return !filteredItems.contains(name);
}
