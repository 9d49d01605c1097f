#include "views/memory/registers/CRegistersDataModel.h"

#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CStatusBar.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// Progress of a long load in the status bar: shown once the load takes a
// while; the window keeps painting between steps (input waits, as in the
// other long exports and loads).
class RegisterLoadProgress {
public:
    RegisterLoadProgress() { clock.start(); }
    ~RegisterLoadProgress()
    {
        if (bar)
            bar->EndProgress();
    }
    void Report(int permille)
    {
        if (clock.elapsed() - lastEvents < kStepMs)
            return;
        lastEvents = clock.elapsed();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        if (!bar && clock.elapsed() >= kShowAfterMs) {
            bar = CStatusBar::Instance();
            bar->SetProgressMessage(QStringLiteral("Loading register description files..."));
            bar->StartProgress(0, 1000, false);
        }
        if (bar)
            bar->SetProgressValue(permille);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    }

private:
    static constexpr qint64 kStepMs = 50;
    static constexpr qint64 kShowAfterMs = 300;
    QElapsedTimer clock;
    qint64 lastEvents = 0;
    CStatusBar* bar = nullptr;
};

} // namespace

// The constructor and destructor are beside ValueForwarder's definition
// (CRegistersDataModelValues.cpp): the forwarder must be a complete type
// where its owner is made and destroyed.

// ------------------------------------------------------------ loading

void CRegistersDataModel::LoadRegisterFiles(const QStringList& files)
{
    // The window paints while a long load runs; a load asked for meanwhile
    // (its timers look at the project's files) waits for the next look.
    if (loading)
        return;
    if (files == registerFiles) {
        BeginReset();
        EndReset();
        return;
    }
    loading = true;
    const bool onlyAdded =
        std::all_of(registerFiles.cbegin(), registerFiles.cend(), [&](const QString& f) { return files.contains(f); });
    // The files are read into a tree of their own, so that the shown tree
    // stays whole until the new one replaces it at once.
    CRegisterTree fresh;
    fresh.SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
    {
        RegisterLoadProgress progress;
        fresh.readProgress = [&progress](int permille) { progress.Report(permille); };
        fresh.ReadFiles(files);
        fresh.readProgress = nullptr;
    }
    // Only files added: the registers keep their check flags.
    if (onlyAdded) {
        fresh.ForEachItem([this](CRegItem* item) {
            CRegister* reg = AsRegister(item);
            const CRegister* former = reg ? FindRegister(GetItemPath(reg), true) : nullptr;
            if (former) {
                reg->autoUpdate = former->autoUpdate;
                reg->selected = former->selected;
            }
        });
    }
    BeginReset();
    SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
    TakeTree(fresh);
    registerFiles = files;
    EndReset();
    loading = false;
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
