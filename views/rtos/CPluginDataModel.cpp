/*
 * Holds the headers, cells and icons of one plug-in table and serves them to a Qt item view.
 * Changes come in through the add, remove and set methods, which wrap them in the begin and end
 * calls or the dataChanged signal that Qt needs to keep views in step. The view then reads back
 * through data() and headerData(), which take texts, icons and fonts from the overridable getters.
 * Colours are worked out on each request from the view's current row and focus and from the
 * window's active state, so none are stored. The int methods that change the table return 0 on
 * success, and those given a row or column index return -1 when it is out of range.
 */
#include "views/rtos/CPluginDataModel.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CWindow.h"

#include <QAbstractItemView>
#include <QFont>
#include <QMainWindow>
#include <QSize>

// Read on each size hint request and shared by all plug-in tables, so a change does not reach a
// view until it asks again.
int PluginRowHeight = 20;

// Climbs from the view to the nearest QMainWindow and stops there even if that is no CWindow.
// m_window then stays null, and data() gives no text colour for rows other than the current one.
CPluginDataModel::CPluginDataModel(QAbstractItemView* view)
    : QAbstractTableModel(view)
    , m_view(view)
{
    setObjectName(QStringLiteral("PLUGIN_DATA_MODEL"));
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (qobject_cast<QMainWindow*>(w)) {
            m_window = dynamic_cast<CWindow*>(w);
            break;
        }
    }
}

// Qt asks for the children of a cell through a valid parent; a flat table must answer 0, here and
// in columnCount.
int CPluginDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CPluginDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant CPluginDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    // Compares rows only, so the whole row of the current cell is highlighted, not just that cell.
    const bool current = m_view && m_view->currentIndex().isValid() && m_view->currentIndex().row() == row;
    switch (role) {
    case Qt::DisplayRole:
        return GetText(row, column);
    case Qt::DecorationRole:
        return GetIcon(row, column);
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return GetText(row, column);
    case Qt::FontRole:
        return GetColumnFont(column);
    case Qt::BackgroundRole:
        if (current)
            return GetHighlightColor(m_view->hasFocus());
        return {};
    case Qt::ForegroundRole:
        if (current)
            return GetHighlightedTextColor(m_view->hasFocus());
        // Ordinary rows follow the window's active state, while the highlighted row follows the
        // focus of the view.
        if (m_window)
            return GetTextColor(m_window->IsActive());
        return {};
    case Qt::SizeHintRole:
        return QSize(0, PluginRowHeight);
    default:
        return {};
    }
}

bool CPluginDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Refuses edits from the view; cell texts change through SetValue.
    if (role == Qt::EditRole)
        return false;
    return QAbstractTableModel::setData(index, value, role);
}

QVariant CPluginDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole)
            return section >= 0 && section < m_headers.size() ? m_headers.at(section) : QString();
        if (role == Qt::FontRole)
            return GetHeaderFont();
        if (role == Qt::SizeHintRole)
            return QSize(0, GetLineHeight(FONT_ITEM_NAME) + 7);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

int CPluginDataModel::FindColumn(const QString& header) const
{
    for (int i = 0; i < m_headers.size(); ++i) {
        if (m_headers.at(i).compare(header, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Checks the row's own cell count, not the number of headers, so a true result makes both at()
// calls in the getters valid.
bool CPluginDataModel::IsCell(int row, int column) const
{
    return row >= 0 && row < m_rows.size() && column >= 0 && column < m_rows.at(row).size();
}

QString CPluginDataModel::GetText(int row, int column) const
{
    return IsCell(row, column) ? m_rows.at(row).at(column).text : QString();
}

const QPixmap& CPluginDataModel::EmptyPixmap()
{
    // Created on first use, because a QPixmap needs a running QGuiApplication and a global one
    // would be built too early.
    static const QPixmap empty;
    return empty;
}

QPixmap CPluginDataModel::GetIcon(int row, int column) const
{
    return IsCell(row, column) ? m_rows.at(row).at(column).icon : EmptyPixmap();
}

QFont CPluginDataModel::GetColumnFont(int column) const
{
    // A column without an entry counts as not numeric and gets the name font. Within this class
    // the flag affects the font alone.
    return GetApplicationFont(m_sortByNumber.value(column, false) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

QFont CPluginDataModel::GetHeaderFont() const
{
    return GetApplicationFont(FONT_TABLE_HEADER);
}

QList<PluginCell> CPluginDataModel::MakeEmptyRow() const
{
    QList<PluginCell> row;
    // One cell per header, so a new row is as wide as the table. The cells hold a single space,
    // whereas those AddColumn adds to existing rows have no text.
    for (int i = 0; i < m_headers.size(); ++i)
        row.append(PluginCell{QStringLiteral(" "), QPixmap()});
    return row;
}

// Appends at the end and returns 0 for success, not the index of the new row.
int CPluginDataModel::AddRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(MakeEmptyRow());
    endInsertRows();
    return 0;
}

int CPluginDataModel::AddColumn(const QString& header)
{
    const int column = int(m_headers.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_headers.append(header);
    // Existing rows grow together with the headers, before the end call lets views read the new
    // column.
    for (QList<PluginCell>& row : m_rows)
        row.append(PluginCell{});
    endInsertColumns();
    return 0;
}

void CPluginDataModel::ClearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int CPluginDataModel::RemoveColumn(int column)
{
    if (column < 0 || column >= m_headers.size())
        return -1;
    beginRemoveColumns(QModelIndex(), column, column);
    m_headers.removeAt(column);
    m_sortByNumber.remove(column);
    for (QList<PluginCell>& row : m_rows) {
        if (column < row.size())
            row.removeAt(column);
    }
    endRemoveColumns();
    return 0;
}

int CPluginDataModel::RemoveAllColumns()
{
    // Without columns the range below would run from 0 to -1, which beginRemoveColumns does not
    // accept.
    if (m_headers.isEmpty())
        return 0;
    beginRemoveColumns(QModelIndex(), 0, int(m_headers.size()) - 1);
    m_headers.clear();
    m_rows.clear();
    m_sortByNumber.clear();
    endRemoveColumns();
    return 0;
}

int CPluginDataModel::RemoveRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return -1;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return 0;
}

// The column is not checked against the headers, so the flag can be set before the column is
// added.
void CPluginDataModel::SetColumnSortByNumber(int column, bool on)
{
    m_sortByNumber.insert(column, on);
}

int CPluginDataModel::SetValue(int row, int column, const QString& text)
{
    // Checked before the writable access below, which has no bounds handling of its own. A
    // rejected call changes nothing and sends no signal.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_headers.size() || !IsCell(row, column))
        return -1;
    m_rows[row][column].text = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
    return 0;
}

int CPluginDataModel::SetIcon(int row, int column, const QString& fileName)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_headers.size() || !IsCell(row, column))
        return -1;
    // The pixmap is fetched once and kept in the cell, so painting does not look up the file name
    // again.
    m_rows[row][column].icon = GetPixmap(fileName, 1);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
    return 0;
}

// Changes no stored data; the invalid indexes name no particular cell.
void CPluginDataModel::Repaint()
{
    emit dataChanged(QModelIndex(), QModelIndex());
}
