/*
 * Answers item roles by turning an index into a text-based key and looking that key up in one hash
 * per role. GetItemPathHash is the gate for these lookups: it computes a key on first use,
 * remembers it by internal id and row, and data, setData and the removal methods go through it.
 * Because the key depends on texts rather than positions, values survive a reset and are found
 * again once a row with the same path reappears, while the remembered keys must be dropped
 * whenever rows shift. Fonts, sizes, flags and colours are asked of the attached settings and
 * delegate at call time, so the code works before Attach and after Detach with plainer answers.
 */
#include "ui/CTableModel.h"

#include "foundation/TextHelpers.h"
#include "ui/CItemDelegate.h"
#include "ui/CTableSettings.h"
#include "ui/CToolTip.h"

#include <QFont>
#include <QSize>

namespace {

// Bounds the walk up the parents in ComputeItemKey, so a parent chain that loops still ends.
// Ancestors beyond the hundredth level add nothing to the key.
constexpr int kMaxKeyLevels = 100;

} // namespace

CTableModel::CTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // The item keys are cached by row: a row inserted, removed or moved
    // would take the key (and with it the update state, format and rate)
    // of the row that stood in its place before.
    const auto forgetRowKeys = [this] { ForgetItemKeys(); };
    // Only the remembered keys and repeat counts go here; the values stored under the keys stay
    // and are found again when the same texts hash to the same key.
    connect(this, &QAbstractItemModel::rowsInserted, this, forgetRowKeys);
    connect(this, &QAbstractItemModel::rowsRemoved, this, forgetRowKeys);
    connect(this, &QAbstractItemModel::rowsMoved, this, forgetRowKeys);
    connect(this, &QAbstractItemModel::layoutChanged, this, forgetRowKeys);
}

CTableModel::~CTableModel() = default;

void CTableModel::Attach(const CTableSettings* newSettings, const CItemDelegate* newDelegate)
{
    // Neither object is owned. The settings are a raw pointer, so Detach has to run before they
    // are destroyed; the delegate sits in a QPointer, which turns null by itself.
    settings = newSettings;
    delegate = newDelegate;
}

void CTableModel::Detach()
{
    settings = nullptr;
    delegate = nullptr;
}

// ---------------------------------------------------------------- Item key

U32 CTableModel::ComputeItemKey(const QModelIndex& column0) const
{
    // A top-level key is the plain hash of its text. A nested key mixes in the ancestors, weighted
    // by distance: for b under a it is 23 + 31 * 1 * hash(b) + 31 * 2 * hash(a), so a under b
    // gives a different sum. The unsigned arithmetic simply wraps.
    const QModelIndex parent = column0.parent();
    if (!parent.isValid()) {
        U32 key = StringHash(data(column0, KeyTextRole).toString());
        if (settings && settings->distinctTopLevelKeys) {
            // Rows of one text count the rows of that text above them: the
            // counts of all rows are taken in one pass and kept with the
            // keys, since row by row they cost the square of the rows (a
            // function of 20,000 locals).
            const int rows = rowCount(QModelIndex());
            // A size other than the row count marks the counts as absent or stale. A change that
            // keeps the number of rows is not noticed here and relies on ForgetItemKeys having
            // emptied the list.
            if (topLevelRepeats.size() != rows) {
                topLevelRepeats.clear();
                topLevelRepeats.reserve(rows);
                QHash<QString, U32> seen;
                // The post-increment stores how often the text was seen before this row. Texts x,
                // y, x give 0, 0, 1, so the third row's key becomes hash(x) + 1 and differs from
                // the first.
                for (int row = 0; row < rows; ++row)
                    topLevelRepeats.append(seen[data(index(row, 0), Qt::DisplayRole).toString()]++);
            }
            if (column0.row() < topLevelRepeats.size())
                key += topLevelRepeats[column0.row()];
        }
        return key;
    }
    U32 key = 23;
    QModelIndex item = column0;
    for (U32 level = 1; item.isValid() && level <= U32(kMaxKeyLevels); ++level) {
        key += 31u * level * StringHash(data(item, KeyTextRole).toString());
        item = item.parent();
    }
    return key;
}

void CTableModel::ForgetItemKeys()
{
    itemKeys.clear();
    topLevelRepeats.clear();
}

U32 CTableModel::GetItemPathHash(const QModelIndex& index) const
{
    // An invalid index yields 0 without touching the cache. All cells of a row share the key of
    // its column 0, so a value set through one column is read back through the others.
    if (!index.isValid())
        return 0;
    const QModelIndex column0 = index.column() == 0 ? index : sibling(index.row(), 0, index);
    if (!column0.isValid())
        return 0;
    // Subclasses with a tree must give indexes whose internal id and row together identify the
    // item; two items sharing the pair would share one key.
    const QPair<quintptr, int> id(column0.internalId(), column0.row());
    const auto it = itemKeys.constFind(id);
    if (it != itemKeys.constEnd())
        return *it;
    // Once stored, the key stays until ForgetItemKeys or the item's removal from the cache. A mere
    // change of text does not recompute it, so the item keeps its values meanwhile.
    const U32 key = ComputeItemKey(column0);
    itemKeys.insert(id, key);
    return key;
}

// ---------------------------------------------------------------- Qt model

QModelIndex CTableModel::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    if (row == index.row() && column == index.column())
        return index;
    return this->index(row, column, index.parent());
}

bool CTableModel::canFetchMore(const QModelIndex&) const
{
    return true;
}

QVariant CTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Display text is not answered here and ends in the default branch. Calls to data inside this
    // class are virtual, so KeyTextRole and the tool tip still get the subclass's text.
    switch (role) {
    case Qt::EditRole:
        return GetItemEditText(index);
    case Qt::ToolTipRole:
        return GetItemToolTip(index);
    case Qt::FontRole:
        return settings ? QVariant(settings->ColumnFont(index.column())) : QVariant();
    case Qt::TextAlignmentRole:
        return headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        const bool background = role == Qt::BackgroundRole;
        // A colour function has the last word: even an empty result from it is returned, and the
        // delegate is not asked.
        if (colorFunction)
            return colorFunction(index, background);
        const QColor colour = delegate ? delegate->ItemColor(index, background) : QColor();
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::SizeHintRole:
        return settings ? settings->ItemSizeHint(index.column()) : QVariant();
    // A missing entry gives an empty variant, which lets a caller tell "no previous value" from a
    // stored 0.
    case PreviousValueRole: {
        const auto it = previousValues.constFind(GetItemPathHash(index));
        return it == previousValues.constEnd() ? QVariant() : QVariant(qulonglong(*it));
    }
    case ChangeMarkRole:
    case DisplayFormatRole:
    case UpdateStateRole:
    case ExpandedRole: {
        // These four roles share one lookup because their caches all hold bytes. A missing entry
        // is an empty variant and reads as 0 through toInt.
        const QHash<U64, U8>& cache = role == ChangeMarkRole ? changeMarks
            : role == DisplayFormatRole                       ? displayFormats
            : role == UpdateStateRole                         ? updateStates
                                                              : expandedStates;
        const auto it = cache.constFind(GetItemPathHash(index));
        return it == cache.constEnd() ? QVariant() : QVariant(int(*it));
    }
    case ItemKeyRole:
        return QVariant(uint(GetItemPathHash(index)));
    case RefreshRateRole: {
        // An item without a rate of its own takes that of the nearest ancestor that has one: with
        // 500 on the grandparent alone, parent and grandchild both answer 500. Memory zones below
        // are inherited in the same way.
        const auto it = refreshRates.constFind(GetItemPathHash(index));
        if (it != refreshRates.constEnd())
            return int(*it);
        const QModelIndex parent = index.parent();
        return parent.isValid() ? data(parent, role) : QVariant();
    }
    case MemZoneRole: {
        const auto it = memZones.constFind(GetItemPathHash(index));
        if (it != memZones.constEnd())
            return *it;
        const QModelIndex parent = index.parent();
        return parent.isValid() ? data(parent, role) : QVariant();
    }
    case KeyTextRole:
        return data(index, Qt::DisplayRole).toString();
    case InactiveRole:
        return (int(flags(index)) & ITEM_INACTIVE_FLAGS) ? 1 : 0;
    default:
        return {};
    }
}

bool CTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    // The cached roles are stored without emitting dataChanged, and they return false although the
    // value was taken. Callers announce the change themselves, as SetItemRoleRecursive does, and
    // must not read the result as a failure.
    const U64 key = GetItemPathHash(index);
    switch (role) {
    case PreviousValueRole:
        previousValues.insert(key, value.toULongLong());
        return false;
    case ChangeMarkRole:
        // Byte caches keep the low eight bits only: 300 would be stored as 44.
        changeMarks.insert(key, U8(value.toUInt()));
        return false;
    case DisplayFormatRole:
        displayFormats.insert(key, U8(value.toUInt()));
        return false;
    case UpdateStateRole:
        updateStates.insert(key, U8(value.toUInt()));
        return false;
    case ExpandedRole:
        expandedStates.insert(key, U8(value.toUInt()));
        return false;
    case RefreshRateRole:
        refreshRates.insert(key, value.toInt());
        return false;
    case MemZoneRole:
        memZones.insert(key, value.toString());
        return false;
    default:
        return QAbstractTableModel::setData(index, value, role);
    }
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Cases that need the settings fall through to Qt's own answer when none are attached. The
    // cells use the alignment from here too, so a column and its header line up.
    switch (role) {
    case Qt::SizeHintRole:
        if (orientation == Qt::Horizontal && settings)
            return settings->HeaderSizeHint(section);
        break;
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    case Qt::TextAlignmentRole:
        if (settings && (settings->ColumnFlags(section) & COLUMN_DEC))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ColumnFlagsRole:
        if (settings)
            return int(settings->ColumnFlags(section));
        break;
    case DisplayFormatRole:
        // Cut to one byte, the same width as the per-item formats kept in displayFormats.
        if (settings)
            return int(settings->ColumnDisplayFormat(section) & 0xFF);
        break;
    default:
        break;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CTableModel::flags(const QModelIndex& index) const
{
    // The root is no item: Qt's model contract wants no flags for it.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!settings)
        return Qt::ItemIsEnabled;
    const bool active = settings->itemsActive;
    // With an entry row, the last top-level row can be edited in columns that are otherwise
    // read-only. Inactive items lose editing in both cases.
    const bool editable = active
        && (settings->IsColumnEditable(index.column()) || (settings->entryRow && IsLastRow(index)));
    int result = Qt::ItemIsEnabled;
    if (editable)
        result |= Qt::ItemIsEditable;
    // The inactive bits are added to the enabled flag, not put in its place; InactiveRole later
    // tests for these same bits.
    if (!active)
        result |= ITEM_INACTIVE_FLAGS;
    return Qt::ItemFlags(result);
}

// ---------------------------------------------------------------- Texts

QString CTableModel::GetItemToolTip(const QModelIndex& index) const
{
    // Works mainly by side effect: it fills the shared tip object with a title and name/value
    // rows, and the returned string is only the tip's title. An invalid index leaves the tip as it
    // was.
    CToolTip* tip = CToolTip::Instance();
    if (!index.isValid())
        return {};
    const QModelIndex parent = index.parent();
    int titleColumn = -1;
    QString title;
    const QVariant titleValue = data(index, ToolTipTitleColumnRole);
    if (titleValue.isValid()) {
        titleColumn = titleValue.toInt();
        title = data(this->index(index.row(), titleColumn, parent), Qt::DisplayRole).toString();
    }
    QStringList names;
    QStringList values;
    for (int column = 0; column < columnCount(QModelIndex()); ++column) {
        // The title column is already shown as the heading, so it is not repeated as a row.
        // Without a title, titleColumn stays -1 and matches no column.
        if (column == titleColumn)
            continue;
        const QModelIndex cell = this->index(index.row(), column, parent);
        const QVariant exclude = data(cell, ToolTipExcludeRole);
        if (exclude.isValid() && exclude.toInt() > 0)
            continue;
        const QString text = data(cell, Qt::DisplayRole).toString().trimmed();
        if (text.isEmpty())
            continue;
        // Name and value are appended together after all the skips, which keeps both lists the
        // same length and in step.
        names.append(headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed());
        values.append(text);
    }
    tip->Reset();
    tip->title = title;
    tip->SetRows(names, values);
    return tip->GetTitle();
}

QString CTableModel::GetItemEditText(const QModelIndex& index) const
{
    QString text = data(index, Qt::DisplayRole).toString();
    // A text such as 65 ('A') enters this branch: the bracketed character is for reading, not for
    // typing back. Brackets the helper leaves behind are removed afterwards.
    if (text.contains(QLatin1String("('"))) {
        text = RemoveEnclosedText(text, QStringLiteral("()"));
        text.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        text = text.trimmed();
    }
    // Two or more quotes of one kind mean quoted text, for which the editor starts empty. A single
    // apostrophe passes.
    if (text.count(QLatin1Char('\'')) > 1 || text.count(QLatin1Char('"')) > 1)
        return {};
    return text;
}

bool CTableModel::IsLastRow(const QModelIndex& index) const
{
    // Only top-level rows qualify; the last child of a parent does not.
    return index.isValid() && !index.parent().isValid() && index.row() + 1 == rowCount(QModelIndex());
}

// ---------------------------------------------------------------- Signals

void CTableModel::EmitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        // An empty table has no cells to announce.
        const int rows = rowCount(QModelIndex());
        const int columns = columnCount(QModelIndex());
        if (rows > 0 && columns > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
        return;
    }
    // A single cell is widened to its full row, under its own parent, since one key serves all its
    // columns. If just one of the two indexes is valid, nothing is emitted.
    if (topLeft == bottomRight) {
        const int columns = columnCount(topLeft.parent());
        const QModelIndex first = sibling(topLeft.row(), 0, topLeft);
        const QModelIndex last = sibling(topLeft.row(), columns - 1, topLeft);
        if (first.isValid() && last.isValid())
            emit dataChanged(first, last);
        return;
    }
    if (topLeft.isValid() && bottomRight.isValid())
        emit dataChanged(topLeft, bottomRight);
}

// ---------------------------------------------------------------- Caches

void CTableModel::ClearCache(int which)
{
    // The offset of one leaves 0 free to mean all caches. A number that matches no role clears
    // nothing.
    const bool all = which == 0;
    if (all || which == PreviousValueRole + 1)
        previousValues.clear();
    if (all || which == ChangeMarkRole + 1)
        changeMarks.clear();
    if (all || which == ItemKeyRole + 1)
        ForgetItemKeys();
    if (all || which == DisplayFormatRole + 1)
        displayFormats.clear();
    if (all || which == UpdateStateRole + 1)
        updateStates.clear();
    if (all || which == RefreshRateRole + 1)
        refreshRates.clear();
    if (all || which == MemZoneRole + 1)
        memZones.clear();
    if (all || which == ExpandedRole + 1)
        expandedStates.clear();
}

void CTableModel::RemoveCachedItem(const QModelIndex& index, int role)
{
    if (!index.isValid())
        return;
    const bool all = role == -1;
    // Roles without a cache leave before the key is computed.
    if (!all && role != PreviousValueRole && role != ChangeMarkRole && role != ItemKeyRole
        && role != DisplayFormatRole && role != UpdateStateRole && role != RefreshRateRole && role != MemZoneRole
        && role != ExpandedRole)
        return;
    // Items with equal keys share their entries, so without distinct top-level keys, removing a
    // value from one of two rows of the same text takes it from both.
    const U64 key = GetItemPathHash(index);
    if (all || role == PreviousValueRole)
        previousValues.remove(key);
    if (all || role == ChangeMarkRole)
        changeMarks.remove(key);
    if (all || role == DisplayFormatRole)
        displayFormats.remove(key);
    if (all || role == UpdateStateRole)
        updateStates.remove(key);
    if (all || role == RefreshRateRole)
        refreshRates.remove(key);
    if (all || role == MemZoneRole)
        memZones.remove(key);
    if (all || role == ExpandedRole)
        expandedStates.remove(key);
    // The lookup above may just have put this key into the cache, so it is taken out last and
    // computed afresh on the next use.
    if (all || role == ItemKeyRole) {
        const QModelIndex column0 = sibling(index.row(), 0, index);
        itemKeys.remove(qMakePair(column0.internalId(), column0.row()));
    }
}

bool CTableModel::IsItemExpanded(const QModelIndex& index) const
{
    return data(index, ExpandedRole).toInt() != 0;
}

void CTableModel::ForEachChild(const QModelIndex& index, const std::function<void(const QModelIndex&)>& visit) const
{
    // Children hang below column 0, whichever column was passed in, but they are visited in the
    // column of the given index.
    const QModelIndex parent = index.column() == 0 ? index : sibling(index.row(), 0, index);
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = this->index(row, index.column(), parent);
        if (child.isValid())
            visit(child);
    }
}

void CTableModel::ClearItemCacheRecursive(const QModelIndex& index, int role, bool recurse)
{
    if (!index.isValid())
        return;
    // Read before the removal: with ExpandedRole or -1 the item's own expansion entry is erased,
    // and a later check would see it collapsed and skip the children.
    const bool expanded = IsItemExpanded(index);
    RemoveCachedItem(index, role);
    if (recurse && expanded)
        ForEachChild(index, [&](const QModelIndex& child) { ClearItemCacheRecursive(child, role, true); });
}

void CTableModel::ClearItemCaches(const QModelIndex& index)
{
    RemoveCachedItem(index, -1);
}

void CTableModel::ClearItemCachesRecursive(const QModelIndex& index, bool recurse, bool includeSelf)
{
    if (!index.isValid())
        return;
    // Taken first for the same reason as in ClearItemCacheRecursive. includeSelf spares the
    // starting item only; descendants are cleared in any case.
    const bool expanded = IsItemExpanded(index);
    if (includeSelf)
        ClearItemCaches(index);
    if (recurse && expanded)
        ForEachChild(index, [&](const QModelIndex& child) { ClearItemCachesRecursive(child, true, true); });
}

void CTableModel::SetItemRoleRecursive(const QModelIndex& index, int role, unsigned value, bool recurse,
                                       bool setSelf)
{
    if (!index.isValid())
        return;
    if (setSelf) {
        if (role == ExpandedRole) {
            // Expansion is recorded without a signal, as it changes nothing in the cells' data.
            setData(index, value, role);
        } else if (data(index, role).toUInt() != value) {
            // Reached only when the value differs from what data answers, inherited values
            // included. After a parent gets rate 500, a child without its own rate already reads
            // 500 and receives no entry.
            setData(index, value, role);
            EmitDataChanged(index, index);
        } else if (role == UpdateStateRole && value == ITEM_DATA_CURRENT) {
            // A re-read item is repainted even when its state stays.
            EmitDataChanged(index, index);
        }
    }
    // Uses the expansion as just set. Setting ExpandedRole to 1 with setSelf therefore goes on
    // through all descendants, while 0 stops at this item and leaves the states below it
    // untouched.
    if (recurse && IsItemExpanded(index))
        ForEachChild(index, [&](const QModelIndex& child) { SetItemRoleRecursive(child, role, value, true, true); });
}

void CTableModel::BackupItemSettings()
{
    // Keeps a single copy of the three settings a user can give an item; a second backup replaces
    // the first. States, previous values and marks are not saved.
    if (savedRefreshRates != refreshRates)
        savedRefreshRates = refreshRates;
    if (savedDisplayFormats != displayFormats)
        savedDisplayFormats = displayFormats;
    if (savedMemZones != memZones)
        savedMemZones = memZones;
}

void CTableModel::RestoreItemSettings()
{
    // Without an earlier backup the saved hashes are empty, so this clears the three settings. No
    // signal is sent; the caller has to have the view repainted.
    if (refreshRates != savedRefreshRates)
        refreshRates = savedRefreshRates;
    if (displayFormats != savedDisplayFormats)
        displayFormats = savedDisplayFormats;
    if (memZones != savedMemZones)
        memZones = savedMemZones;
}

// ---------------------------------------------------------------- Resets

void CTableModel::BeginReset()
{
    ForgetItemKeys();
    beginResetModel();
}

void CTableModel::EndReset()
{
    endResetModel();
    emit ResetDone();
}

void CTableModel::Clear()
{
    // Ends with endResetModel directly rather than EndReset, so ResetDone is not emitted for an
    // emptied table.
    ForgetItemKeys();
    beginResetModel();
    const int rows = rowCount(QModelIndex());
    if (rows > 0)
        removeRows(0, rows);
    endResetModel();
    // Comes after the reset has ended, so that keys or values cached by views reacting to it are
    // dropped as well.
    ClearCache(0);
}

void CTableModel::Reset()
{
    BeginReset();
    EndReset();
}

void CTableModel::ClearValueCache()
{
    // Drops update states alone. Previous values and change marks stay, so fresh data can still be
    // compared with the old.
    ClearCache(UpdateStateRole + 1);
}

void CTableModel::InvalidateItem(const QModelIndex& index)
{
    // Affects this item only; its children keep their states, and no repaint is announced.
    if (index.isValid())
        updateStates.remove(GetItemPathHash(index));
}

void CTableModel::DropRequestedStates()
{
    // erase already returns the next entry, so the iterator advances by hand only when the entry
    // is kept.
    for (auto it = updateStates.begin(); it != updateStates.end();) {
        if (*it == ITEM_DATA_REQUESTED)
            it = updateStates.erase(it);
        else
            ++it;
    }
}

void CTableModel::AgeChangeMarks(int steps)
{
    if (steps <= 0)
        return;
    // The sum is formed as int and capped before narrowing: a mark of 250 aged by 10 becomes 255,
    // not 4.
    for (auto it = changeMarks.begin(); it != changeMarks.end(); ++it)
        *it = U8(qMin(int(*it) + steps, 255));
}

void CTableModel::UpdateItem(const QModelIndex&) {}

void CTableModel::OnVisibilityChanged(bool visible)
{
    if (!visible || !resetPending)
        return;
    // Cleared before the reset, so a slot that reports visibility again during it does not start a
    // second one. A pending reset stays pending while the window is hidden.
    resetPending = false;
    BeginReset();
    EndReset();
}
