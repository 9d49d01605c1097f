#include "views/memory/registers/CRegistersDataModel.h"

#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"

// The constructor and destructor are beside ValueForwarder's definition
// (CRegistersDataModelValues.cpp): the forwarder must be a complete type
// where its owner is made and destroyed.

// ------------------------------------------------------------ loading

void CRegistersDataModel::LoadRegisterFiles(const QStringList& files)
{
    BeginReset();
    SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
    const bool onlyAdded =
        std::all_of(registerFiles.cbegin(), registerFiles.cend(), [&](const QString& f) { return files.contains(f); });
    QStringList toRead;
    if (onlyAdded) {
        for (const QString& path : files) {
            if (!registerFiles.contains(path))
                toRead << path;
        }
    } else {
        ResetTree();
        toRead = files;
    }
    ReadFiles(toRead);
    registerFiles = files;
    EndReset();
}

void CRegistersDataModel::Clear()
{
    BeginReset();
    ResetTree();
    registerFiles.clear();
    EndReset();
    ClearCache(0);
}

bool CRegistersDataModel::HasGroup(const QString& name) const
{
    if (name.isEmpty())
        return !groups.isEmpty();
    for (const CRegItem* top : groups) {
        if (top->name == name)
            return true;
        if (top->kind == RIK_CPU_ROOT) {
            for (const CRegItem* group : top->children) {
                if (group->name == name)
                    return true;
            }
        }
    }
    return false;
}

// ------------------------------------------------------------ indexes

CRegItem* CRegistersDataModel::ItemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CRegItem*>(index.internalPointer()) : nullptr;
}

QModelIndex CRegistersDataModel::IndexOf(const CRegItem* item, int column) const
{
    if (!item)
        return {};
    return createIndex(int(item->row), column, const_cast<CRegItem*>(item));
}

QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only the first column has children, as Qt's item views expect: a
    // second column with the same children fails the model contract.
    if (parent.isValid() && (!parent.internalPointer() || parent.column() != 0))
        return {};
    const QList<CRegItem*>& list = parent.isValid() ? ItemOf(parent)->children : groups;
    if (row < 0 || row >= list.size() || column < 0 || column >= COL_COUNT)
        return {};
    return createIndex(row, column, list[row]);
}

QModelIndex CRegistersDataModel::parent(const QModelIndex& child) const
{
    const CRegItem* item = ItemOf(child);
    if (!item || !item->parent)
        return {};
    return IndexOf(item->parent, 0);
}

int CRegistersDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(groups.size());
    const CRegItem* item = ItemOf(parent);
    return item && parent.column() == 0 ? int(item->children.size()) : 0;
}

int CRegistersDataModel::columnCount(const QModelIndex&) const
{
    return COL_COUNT;
}

bool CRegistersDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QModelIndex CRegistersDataModel::FindItemIndex(const QString& name, bool exact) const
{
    return FindItemIndexBelow(QModelIndex(), FindItem(name, exact), 0);
}

QModelIndex CRegistersDataModel::FindItemIndexBelow(const QModelIndex& parent, const CRegItem* item, int depth) const
{
    if (depth > 100 || !item)
        return {};
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = index(row, 0, parent);
        if (ItemOf(child) == item)
            return child;
    }
    for (int row = 0; row < rows; ++row) {
        const QModelIndex found = FindItemIndexBelow(index(row, 0, parent), item, depth + 1);
        if (found.isValid())
            return found;
    }
    return {};
}

// ------------------------------------------------------------ cells

QVariant CRegistersDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        switch (section) {
        case COL_NAME: return QStringLiteral("Name");
        case COL_AUTO: return selectionMode ? QString() : QStringLiteral("Auto");
        case COL_VALUE: return QStringLiteral("Value");
        case COL_ADDRESS: return QStringLiteral("Address");
        case COL_DESCRIPTION: return QStringLiteral("Description");
        default: break;
        }
    }
    return CTableModel::headerData(section, orientation, role);
}

namespace {

QIcon RegisterItemIcon(const CRegItem* item)
{
    switch (item->kind) {
    case RIK_CPU_ROOT:
        return GetIcon(QStringLiteral("cpu2.png"));
    case RIK_CPU_GROUP:
        return static_cast<const CRegGroup*>(item)->cpuModeItem ? QIcon() : GetIcon(QStringLiteral("cpu2.png"));
    case RIK_REG_GROUP:
    case RIK_PERIPHERAL_GROUP:
        return GetIcon(QStringLiteral("folder-small-horizontal.png"));
    case RIK_FIELD:
        return GetIcon(QStringLiteral("flag-small.png"));
    case RIK_PERIPHERAL_ROOT:
    case RIK_PERIPHERAL:
        return GetIcon(QStringLiteral("memory2.png"));
    default:
        return QIcon();
    }
}

} // namespace

QVariant CRegistersDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const CRegItem* item = ItemOf(index);
    switch (role) {
    case Qt::DisplayRole:
        if (!item)
            return QString();
        switch (index.column()) {
        case COL_NAME: return GetItemDisplayName(item);
        case COL_VALUE: return GetValueText(index);
        case COL_ADDRESS: {
            U64 address = 0;
            return GetItemAddress(item, &address) ? FormatHexValue(address, Core::GetAddressHexDigits(), false, true, false)
                                                  : QString();
        }
        case COL_DESCRIPTION: return item->description;
        default: return QString();
        }
    case Qt::DecorationRole:
        if (index.column() == COL_NAME && item)
            return RegisterItemIcon(item);
        return {};
    case Qt::ToolTipRole:
        return GetToolTipText(index);
    case Qt::FontRole:
        if (index.column() == COL_VALUE && item && item->kind != RIK_REGISTER && item->kind != RIK_FIELD)
            return ValueGroupFont();
        return CTableModel::data(index, role);
    case Qt::CheckStateRole:
        return GetCheckState(index);
    case ValueRole: {
        U64 value = 0;
        GetItemValue(item, &value);
        return QVariant(qulonglong(value));
    }
    case ToolTipTitleColumnRole:
        return 0;
    case ItemKindRole:
        return item ? int(item->kind) : 0;
    case KeyTextRole:
        return GetItemPath(item);
    case AddressRole: {
        U64 address = 0;
        return GetItemAddress(item, &address) ? QVariant(qulonglong(address)) : QVariant();
    }
    case InactiveRole:
        return GetInaccessibleRole(index);
    default:
        return CTableModel::data(index, role);
    }
}
