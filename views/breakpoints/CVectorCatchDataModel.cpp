/*
 * Shows the core plug-in's vector catches as a flat table of check box, name and description.
 * Views call data(), which fetches the plug-in's record for that row and reads one bit of its mask
 * for the tick. A tick goes the other way: setData works out a new mask and hands it to a command,
 * without storing anything or telling the views. UpdateVectorCatches has to run before rows
 * appear, as the count starts at 0, and again whenever the views should read fresh values.
 */
#include "views/breakpoints/CVectorCatchDataModel.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "platform/core/CorePluginApi.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "views/breakpoints/CBreakpointManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>
#include <QSize>

#include <cstring>

namespace {

// Pixel widths of the check, name and description columns, used for both the cells and the header.
const int kVectorCatchWidths[] = {50, 500, 1000};

int VectorCatchColumnWidth(int column)
{
    // A column outside 0 to 2 gets 27 rather than reading past the array.
    return column >= 0 && column < 3 ? kVectorCatchWidths[column] : 27;
}

// The plug-in's record of one vector catch; false without a plug-in entry.
bool QueryVectorCatch(int row, CORE_VECTOR_CATCH_INFO* info)
{
    // Clearing first leaves Name and Description null when no plug-in answers, and data() relies
    // on that to show empty text.
    std::memset(info, 0, sizeof *info);
    if (!Core::IsInitialized() || !Core::GetPluginApi().GetVectorCatchInfo)
        return false;
    // With a record to fill, a return of 0 means success; PluginVectorCatchCount passes null
    // instead and reads the return value as the count.
    return Core::GetPluginApi().GetVectorCatchInfo(row, info) == 0;
}

} // namespace

CVectorCatchDataModel::CVectorCatchDataModel(QObject* parent) : CTableModel(parent) {}

CVectorCatchDataModel::~CVectorCatchDataModel() = default;

int CVectorCatchDataModel::PluginVectorCatchCount()
{
    if (!Core::IsInitialized() || !Core::GetPluginApi().GetVectorCatchInfo)
        return 0;
    // A negative return, such as an error code, becomes 0 rows.
    return qMax(0, Core::GetPluginApi().GetVectorCatchInfo(0, nullptr));
}

void CVectorCatchDataModel::SetIndexMask(U32 mask)
{
    // The write goes first, so that the queries set off by the refresh come after it.
    CBreakpointManager::Instance()->WriteVectorCatch(mask);
    UpdateVectorCatches();
}

void CVectorCatchDataModel::UpdateVectorCatches()
{
    const int count = PluginVectorCatchCount();
    if (count != m_count) {
        // Another core or a lost plug-in: rows come and go, which a data
        // change cannot tell the views.
        BeginReset();
        m_count = count;
        EndReset();
        return;
    }
    // With the same count, only cell contents can have changed, so one signal covers the whole
    // table. The test for 0 rows avoids building a signal from invalid indexes.
    if (m_count > 0)
        EmitDataChanged(index(0, 0), index(m_count - 1, 2));
}

QModelIndex CVectorCatchDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children. Callers get an invalid index for
    // anything out of range.
    if (parent.isValid() || row < 0 || row >= m_count || column < 0 || column >= 3)
        return {};
    return createIndex(row, column, quintptr(row));
}

QModelIndex CVectorCatchDataModel::parent(const QModelIndex&) const
{
    return {};
}

int CVectorCatchDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int CVectorCatchDataModel::columnCount(const QModelIndex&) const
{
    return 3;
}

bool CVectorCatchDataModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && m_count > 0;
}

QVariant CVectorCatchDataModel::RowColour(int row, bool foreground) const
{
    // m_view is a QPointer and turns null when the view is destroyed or was never set; the
    // application palette then stands in.
    if (!m_view) {
        const QPalette palette = QApplication::palette();
        return foreground ? palette.color(QPalette::Text) : palette.color(QPalette::Base);
    }
    // The row of the current index is drawn as highlighted in every column, with different colours
    // depending on whether the view has the focus.
    if (m_view->currentIndex().isValid() && m_view->currentIndex().row() == row) {
        const bool focus = m_view->hasFocus();
        return foreground ? GetHighlightedTextColor(focus) : GetHighlightColor(focus);
    }
    const QPalette palette = m_view->palette();
    return foreground ? palette.color(QPalette::Text) : palette.color(QPalette::Base);
}

QVariant CVectorCatchDataModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a reset may lie past the new count, so the row is checked again
    // here.
    if (!index.isValid() || index.model() != this || index.row() >= m_count)
        return {};
    CORE_VECTOR_CATCH_INFO info;
    const bool known = QueryVectorCatch(index.row(), &info);
    // The row number is the bit number: row 3 with mask 0x8 is armed. The remainder keeps the
    // shift below 32, and & binds tighter than &&, so the bit is tested only for a known record.
    const bool armed = known && (info.Mask >> (index.row() % 32)) & 1u;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == 1 && info.Name)
            return QString::fromUtf8(info.Name);
        if (column == 2 && info.Description)
            return QString::fromUtf8(info.Description);
        return QString();
    case Qt::DecorationRole:
        if (column != 1)
            return {};
        return GetIcon(armed ? QStringLiteral("breakpoint-11.png") : QStringLiteral("breakpoint-clear-11.png"));
    case Qt::BackgroundRole:
        return RowColour(index.row(), false);
    case Qt::ForegroundRole:
        return RowColour(index.row(), true);
    case Qt::CheckStateRole:
        return column == 0 ? QVariant(int(armed ? Qt::Checked : Qt::Unchecked)) : QVariant();
    case Qt::SizeHintRole:
        return QSize(VectorCatchColumnWidth(column), GetLineHeight(6) + 4);
    // Sort value and key are both the row number, whichever column is asked.
    case ValueRole:
    case ItemKeyRole:
        return index.row();
    default:
        return CTableModel::data(index, role);
    }
}

bool CVectorCatchDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // The other bits are kept, since the command takes the whole mask. Example: row 2 gives bit 4,
    // so mask 1 becomes 5 when the row was clear, and 5 becomes 1 when it was set.
    U32 mask = CurrentVectorCatchMask();
    const U32 bit = 1u << (index.row() % 32);
    // Every edit toggles: the value passed in is not looked at.
    if (data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
        mask &= ~bit;
    else
        mask |= bit;
    // The mask is passed as decimal text. No data change is emitted here; the tick moves once the
    // model is refreshed and data() reads the new mask.
    ExecuteCommand(CommandId::BreakSetVectorCatch, QString::number(mask));
    return true;
}

QVariant CVectorCatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        static const char* const titles[] = {"", "Vector Catch", "Description"};
        return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QString();
    }
    if (orientation == Qt::Horizontal && role == Qt::SizeHintRole)
        return QSize(VectorCatchColumnWidth(section), 0);
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CVectorCatchDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    // Only column 0 gets a check box, which matches the column that setData accepts.
    if (index.isValid() && index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    return result;
}
