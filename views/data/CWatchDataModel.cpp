/*
 * Extends the symbol model for watched expressions with a refresh rate, a memory zone beside the
 * type, and its own editing rules. Rate and zone are item roles kept by the table model, so they
 * can be read without a symbol. The expression lists run parallel to the roots, and reordering
 * must move them together.
 */
#include "views/data/CWatchDataModel.h"

#include "foundation/NumberFormat.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "views/data/CSymbolsWindow.h"

CWatchDataModel::CWatchDataModel(CSymbolsWindow* owner) : CSymbolsDataModel(owner) {}

QString CWatchDataModel::ColumnText(const QModelIndex& index, CSymbol& symbol) const
{
    switch (index.column()) {
    case COLUMN_REFRESH: {
        const int rate = CTableModel::data(index, RefreshRateRole).toInt();
        return rate <= 0 ? QStringLiteral("Off") : FormatInt32Grouped(rate, true) + QStringLiteral(" Hz");
    }
    case COLUMN_TYPE: {
        const QString zone = CTableModel::data(index, MemZoneRole).toString();
        const QString type = symbol.GetTypeName();
        return zone.isEmpty() ? type : type + QStringLiteral(" via ") + zone;
    }
    default:
        return CSymbolsDataModel::ColumnText(index, symbol);
    }
}

QVariant CWatchDataModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.isValid() && index.column() == COLUMN_REFRESH && !IsEntryRow(index)) {
        // The rate shows also for a row whose symbol is not built yet.
        const int rate = CTableModel::data(index, RefreshRateRole).toInt();
        return rate <= 0 ? QStringLiteral("Off") : FormatInt32Grouped(rate, true) + QStringLiteral(" Hz");
    }
    return CSymbolsDataModel::data(index, role);
}

Qt::ItemFlags CWatchDataModel::flags(const QModelIndex& index) const
{
    // The root is no item: Qt's model contract wants no flags for it.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!m_owner)
        return Qt::ItemIsEnabled;
    CDevice* device = CDevice::Current();
    // An inactive window stays accessible only if it refreshes while running and the current
    // device has the needed capability.
    const bool accessible = m_owner->IsActive()
        || (m_owner->TestFlag(WF_REFRESH_WHILE_RUNNING) && device && device->HasBMACapability());
    bool editable = accessible
        && (m_owner->IsColumnEditable(index.column()) || (HasEntryRow() && IsEntryRow(index)));
    // Only expressions are renamed, never their members.
    if (index.column() == COLUMN_NAME && index.parent().isValid())
        editable = false;
    if (editable)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    if (accessible)
        return Qt::ItemIsEnabled;
    // Inaccessible items stay enabled but carry the inactive flags and cannot be edited.
    return Qt::ItemFlags(int(Qt::ItemIsEnabled) | ITEM_INACTIVE_FLAGS);
}

void CWatchDataModel::Clear()
{
    expressions.clear();
    CSymbolsDataModel::Clear();
}

void CWatchDataModel::MoveItem(int from, int to)
{
    if (from == to)
        return;
    BeginReset();
    for (QList<CExpression>* list : {&expressions, &backup}) {
        // Bounds are checked per list because the two may differ in length; a list too short for
        // either row is left alone.
        if (from >= 0 && to >= 0 && from < list->size() && to < list->size())
            list->move(from, to);
    }
    // Done inside the same reset, so views never see roots and expressions in different orders.
    MoveRoot(from, to);
    EndReset();
}
