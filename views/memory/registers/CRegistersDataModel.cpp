#include "views/memory/registers/CRegistersDataModel.h"

#include "views/memory/registers/CRegisterLoadJob.h"

#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CStatusBar.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

bool ContainsAll(const QStringList& files, const QStringList& part)
{
    return std::all_of(part.cbegin(), part.cend(), [&](const QString& f) { return files.contains(f); });
}

// Progress of a long load in the status bar, shown once the load takes a
// while, from the reading thread's figure.
constexpr int kLoadProgressStepMs = 100;
constexpr qint64 kLoadProgressShowAfterMs = 300;

} // namespace

RegisterFileStamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    return {info.exists() ? info.size() : -1, info.lastModified()};
}

// The constructor and destructor are beside ValueForwarder's definition
// (CRegistersDataModelValues.cpp): the forwarder must be a complete type
// where its owner is made and destroyed.

// ------------------------------------------------------------ loading

void CRegistersDataModel::LoadRegisterFiles(const QStringList& files)
{
    StartLoadRegisterFiles(files);
    WaitForLoad();
}

void CRegistersDataModel::StartLoadRegisterFiles(const QStringList& files)
{
    // One load at a time: a list asked for meanwhile follows it.
    if (job) {
        pendingFiles = files;
        loadPending = true;
        return;
    }
    if (files == registerFiles) {
        BeginReset();
        EndReset();
        emit RegisterFilesLoaded();
        return;
    }
    if (!memory)
        memory = std::make_unique<LoadMemory>();
    // The files are read into a tree of their own, so that the shown tree
    // stays whole until the new one replaces it at once. Each file is read
    // once: a list that only adds files starts from a copy of the shown
    // tree (check flags included), or from the tree the last Clear put
    // aside, and reads only the files it adds.
    // Items read for a core of another register size have other defaults:
    // such a tree is read again.
    auto fresh = std::make_unique<CRegisterTree>();
    fresh->SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
    const U32 coreBits = fresh->CoreRegisterBits();
    QStringList base;
    if (!registerFiles.isEmpty() && ContainsAll(files, registerFiles) && CoreRegisterBits() == coreBits) {
        fresh->CopyTree(*this);
        base = registerFiles;
    } else if (memory->setAside && ContainsAll(files, memory->setAsideFiles) && memory->setAsideCoreBits == coreBits) {
        bool unchanged = true;
        for (qsizetype i = 0; i < memory->setAsideFiles.size(); ++i)
            unchanged = unchanged && StampOf(memory->setAsideFiles[i]) == memory->setAsideStamps.value(i);
        if (unchanged) {
            fresh->TakeTree(*memory->setAside);
            base = memory->setAsideFiles;
        }
    }
    std::unique_ptr<CRegisterTree> discard = std::move(memory->setAside);
    memory->setAsideFiles.clear();
    memory->setAsideStamps.clear();
    fresh->SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
    QStringList toRead;
    for (const QString& file : files) {
        if (base.contains(file))
            continue;
        // A file that could not be read is not read again until it changes.
        const auto failed = memory->failed.constFind(file);
        if (failed != memory->failed.cend() && *failed == StampOf(file)) {
            WriteLogVerbose(QStringLiteral("skipping ") + file + QStringLiteral(": it could not be read before"));
            continue;
        }
        toRead << file;
    }

    job = std::make_unique<LoadJob>();
    job->files = files;
    job->read = toRead;
    // The files as they are when read: a file changed later is not the one
    // a set-aside tree holds.
    for (const QString& file : std::as_const(toRead))
        memory->readStamps.insert(file, StampOf(file));
    job->tree = std::move(fresh);
    job->discard = std::move(discard);
    job->clock.start();
    LoadJob* running = job.get();
    running->tree->readProgress = [running](int permille) { running->permille.store(permille); };
    running->tree->cancelRead = &running->cancel;
    // The reading thread touches only the job's tree and figures; the user
    // interface thread takes the tree when it is done.
    QPointer<CRegistersDataModel> self(this);
    const U64 serial = ++loadSerial;
    running->serial = serial;
    running->thread = std::thread([running, self, serial] {
        running->discard.reset();
        running->tree->ReadFiles(running->read);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial] {
                if (self && self->job && self->job->serial == serial)
                    self->FinishLoad();
            },
            Qt::QueuedConnection);
    });
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        running->progressTimer.setInterval(kLoadProgressStepMs);
        connect(&running->progressTimer, &QTimer::timeout, this, [running] {
            if (!running->bar && running->clock.elapsed() >= kLoadProgressShowAfterMs) {
                running->bar = CStatusBar::Instance();
                running->bar->SetProgressMessage(QStringLiteral("Loading register description files..."));
                running->bar->StartProgress(0, 1000, false);
            }
            if (running->bar)
                running->bar->SetProgressValue(running->permille.load());
        });
        running->progressTimer.start();
    }
}

bool CRegistersDataModel::IsLoading() const
{
    return job != nullptr || loadPending;
}

void CRegistersDataModel::WaitForLoad()
{
    // A list asked for while one was read follows at once.
    while (job) {
        if (job->thread.joinable())
            job->thread.join();
        FinishLoad();
    }
}

void CRegistersDataModel::SettleLoad() const
{
    if (job)
        const_cast<CRegistersDataModel*>(this)->WaitForLoad();
}

void CRegistersDataModel::StopLoad()
{
    loadPending = false;
    if (!job)
        return;
    // The thread's tree is dropped unseen: it stops at its next item.
    job->cancel.store(true);
    if (job->thread.joinable())
        job->thread.join();
    job->progressTimer.stop();
    if (job->bar)
        job->bar->EndProgress();
    if (memory)
        memory->lastPermille = job->permille.load();
    job.reset();
}

int CRegistersDataModel::LoadPermille() const
{
    if (job)
        return job->permille.load();
    return memory ? memory->lastPermille : -1;
}

void CRegistersDataModel::FinishLoad()
{
    if (!job)
        return;
    if (job->thread.joinable())
        job->thread.join();
    std::unique_ptr<LoadJob> done = std::move(job);
    done->progressTimer.stop();
    if (done->bar)
        done->bar->EndProgress();
    done->tree->readProgress = nullptr;
    memory->lastPermille = 1000;
    for (const QString& file : std::as_const(done->read)) {
        if (done->tree->failedFiles.contains(file))
            memory->failed.insert(file, memory->readStamps.value(file));
        else
            memory->failed.remove(file);
    }
    if (done->setAsideWhenRead) {
        // Cleared meanwhile: kept for the same files to come back.
        SetAside(*done->tree, done->files);
    } else {
        BeginReset();
        SetCoreRegisterBytes(Core::GetStaticInfo().RegSize);
        TakeTree(*done->tree);
        registerFiles = done->files;
        EndReset();
        emit RegisterFilesLoaded();
    }
    if (loadPending && !job) {
        loadPending = false;
        StartLoadRegisterFiles(pendingFiles);
    }
}

void CRegistersDataModel::SetAside(CRegisterTree& tree, const QStringList& files)
{
    memory->setAsideCoreBits = tree.CoreRegisterBits();
    memory->setAside = std::make_unique<CRegisterTree>();
    memory->setAside->TakeTree(tree);
    memory->setAsideFiles = files;
    memory->setAsideStamps.clear();
    for (const QString& file : files)
        memory->setAsideStamps.append(memory->readStamps.value(file));
}

void CRegistersDataModel::Clear()
{
    if (!memory)
        memory = std::make_unique<LoadMemory>();
    BeginReset();
    // The tree is put aside with its files: when the same files come back
    // (the project's list is cleared and filled again), none is read again.
    // A load under way is not waited for: its tree is put aside when read.
    loadPending = false;
    if (job) {
        job->setAsideWhenRead = true;
    } else if (!registerFiles.isEmpty()) {
        SetAside(*this, registerFiles);
    }
    ResetTree();
    registerFiles.clear();
    EndReset();
    ClearCache(0);
}

bool CRegistersDataModel::HasGroup(const QString& name) const
{
    SettleLoad();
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
