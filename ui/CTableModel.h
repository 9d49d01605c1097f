#pragma once
// The base of the data models of the tree and table windows. Subclasses
// supply the rows (index, parent, rowCount, columnCount, hasChildren) and
// the display, decoration and check-state data; the base answers the
// system's item data roles: the item key (a hash of the texts of the item
// and its ancestors), per-item values kept by item key across resets
// (update state, previous value, change mark, display format, expansion,
// refresh rate, memory zone), and fonts, size hints, flags and tool tips
// taken from the window's settings and colours from its item delegate, both
// handed over when the window attaches the model.
#include "foundation/Types.h"
#include "ui/ItemDataRoles.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class CItemDelegate;
class CTableSettings;

class CTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Supplies the background (true) and text colours of every item in
    // place of the delegate.
    using ColorFunction = QVariant (*)(const QModelIndex& index, bool background);

    explicit CTableModel(QObject* parent);
    ~CTableModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A sibling under the index's own parent (the table model's shortcut
    // would lose the parent of tree items).
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;

    // Removes all rows and drops every cache; removeRows runs inside the
    // reset, so subclasses drop their rows there without signals of their
    // own.
    virtual void Clear();
    // Resets the model keeping the value caches; the window then applies its
    // sort column and order again.
    virtual void Reset();
    // Every item's data outdated.
    virtual void ClearValueCache();
    virtual void InvalidateItem(const QModelIndex& index);
    // Requests that got no answer: those items count as outdated again.
    void DropRequestedStates();
    // Every change mark grows by the steps and stops at the top of its
    // byte: a mark that wrapped would pass through 1 to 3 again and show an
    // old, unchanged value as freshly changed.
    void AgeChangeMarks(int steps);
    // Requests fresh data for one item; nothing here.
    virtual void UpdateItem(const QModelIndex& index);

    // A rebuild between these two: item keys are dropped at the start, and
    // ResetDone at the end has the window apply its sort again.
    void BeginReset();
    void EndReset();

    // Empties one cache, chosen by its data role plus one, or all for 0.
    void ClearCache(int which);
    // One item's entry in the cache of the role (35, 36, 38, 47, 49, 50, 51,
    // 53), or in all of them for -1.
    void RemoveCachedItem(const QModelIndex& index, int role);
    void ClearItemCacheRecursive(const QModelIndex& index, int role, bool recurse);
    void ClearItemCaches(const QModelIndex& index);
    void ClearItemCachesRecursive(const QModelIndex& index, bool recurse, bool includeSelf);
    // Sets an integer role on the item and, with recurse, on its expanded
    // descendants; changed items are announced.
    void SetItemRoleRecursive(const QModelIndex& index, int role, unsigned value, bool recurse, bool setSelf);

    U32 GetItemPathHash(const QModelIndex& index) const;
    QString GetItemToolTip(const QModelIndex& index) const;
    QString GetItemEditText(const QModelIndex& index) const;
    bool IsLastRow(const QModelIndex& index) const;
    // Both invalid: the whole table; one index twice: its row as the view
    // shows it; otherwise the range as given.
    void EmitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    void BackupItemSettings();
    void RestoreItemSettings();

    // The window hands over what the model shows beside its rows; without
    // them the model answers its rows and caches only.
    void Attach(const CTableSettings* settings, const CItemDelegate* delegate);
    // The window is going: the model answers without it from now on.
    void Detach();
    bool IsAttachedTo(const CTableSettings* candidate) const { return settings && settings == candidate; }
    ColorFunction colorFunction = nullptr;
    // The window ages the change marks through this cache directly.
    QHash<U64, U8> changeMarks;

signals:
    // A rebuild ended: the window sorts again.
    void ResetDone();

public slots:
    void OnVisibilityChanged(bool visible);

protected:
    const CTableSettings* settings = nullptr;
    QPointer<const CItemDelegate> delegate;
    // A reset that waits until the window is shown.
    bool resetPending = false;

private:
    U32 ComputeItemKey(const QModelIndex& column0) const;
    void ForgetItemKeys();
    bool IsItemExpanded(const QModelIndex& index) const;
    void ForEachChild(const QModelIndex& index, const std::function<void(const QModelIndex&)>& visit) const;

    // Keyed by the column-0 index's internal id and row: a table model's
    // indexes all share internal id 0.
    mutable QHash<QPair<quintptr, int>, U32> itemKeys;
    // Per top-level row, the rows of the same text above it (with distinct
    // top-level keys); forgotten with the keys.
    mutable QVector<U32> topLevelRepeats;
    QHash<U64, U8> updateStates;
    QHash<U64, U64> previousValues;
    QHash<U64, U8> displayFormats;
    QHash<U64, U8> expandedStates;
    QHash<U64, I32> refreshRates;
    QHash<U64, QString> memZones;
    QHash<U64, I32> savedRefreshRates;
    QHash<U64, U8> savedDisplayFormats;
    QHash<U64, QString> savedMemZones;
};
