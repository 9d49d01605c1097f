/*
 * Keeps a flat table of source files and answers a view's questions about its cells. Init gathers
 * the paths, tries to resolve missing ones, merges duplicates and then builds m_rowIndex from
 * m_rows; the two are filled and emptied together. data reads each cell from the stored record,
 * with a separate role for raw numbers. An edit of the path column does not write the row but goes
 * out as a command. References handed out by FindItem and GetItem point into m_rows, so they must
 * not be kept across a refill.
 */
#include "views/source/CSourceFilesDataModel.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "ui/AppIcons.h"
#include "ui/CToolTip.h"
#include "views/source/CSourceWindow.h"

#include <QElapsedTimer>
#include <QIcon>

namespace {

// The icons load on the first call and stay for the life of the process. kind indexes the array
// without a range check, so it must be 0, 1 or 2; data passes 0 for a missing file, 1 for one
// without code and 2 for one with code.
const QIcon& SourceFileIcon(int kind)
{
    static const QIcon icons[3] = {GetIcon(QStringLiteral("document--exclamation.png")),
                                   GetIcon(QStringLiteral("document-empty.png")),
                                   GetIcon(QStringLiteral("document-binary.png"))};
    return icons[kind];
}

} // namespace

CSourceFilesDataModel::CSourceFilesDataModel(QObject* owner)
    : CTableModel(owner)
{
    setObjectName(QStringLiteral("SrcFilesDataModel"));
}

// Cells exist at the top level only, so a valid parent gives an invalid index. With 3 rows,
// index(2, 0) is the last row and index(3, 0) is invalid.
QModelIndex CSourceFilesDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_rows.size() || column >= COL_COUNT)
        return {};
    return createIndex(row, column);
}

QModelIndex CSourceFilesDataModel::parent(const QModelIndex&) const
{
    return {};
}

// A tree view asks for the children of cells as well; answering 0 there keeps it from nesting the
// whole table under each row.
int CSourceFilesDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CSourceFilesDataModel::columnCount(const QModelIndex&) const
{
    return COL_COUNT;
}

bool CSourceFilesDataModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_rows.isEmpty();
}

// Code outranks the external flag: an external file that has code reads "compiled". A missing file
// gets no word of its own here.
QString CSourceFilesDataModel::StatusText(const CSrcFile& file)
{
    if (file.HasCode())
        return QStringLiteral("compiled");
    return file.external ? QStringLiteral("external") : QStringLiteral("included");
}

// Roles that return inside the switch are answered here alone; those that break out of it, and
// rows past the end, go to the base class.
QVariant CSourceFilesDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return CTableModel::data(index, role);
    const CSrcFile& file = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case COL_FILE:
            return file.displayName;
        case COL_STATUS:
            return StatusText(file);
        case COL_SIZE:
            // Zero shows as an empty cell, while ValueRole still reports the number 0.
            return file.codeSize ? FormatUInt64Grouped(file.codeSize, true) : QString();
        case COL_INSTS:
            return file.instCount ? FormatUInt64Grouped(file.instCount, true) : QString();
        case COL_PATH:
            return file.cleanPath;
        default:
            return {};
        }
    case Qt::EditRole:
        if (column == COL_PATH)
            return file.cleanPath;
        break;
    case Qt::DecorationRole:
        // The missing check comes first, so a file that has code but is not on disk gets icon 0,
        // not 2.
        if (column == COL_FILE)
            return SourceFileIcon(!file.exists ? 0 : file.HasCode() ? 2 : 1);
        return {};
    case Qt::ToolTipRole:
        if (column == COL_PATH)
            return file.cleanPath;
        return GetItemToolTipText(file);
    // Bare numbers next to the grouped text of DisplayRole: compared as text, 1000 would come
    // before 200.
    case ValueRole:
        if (column == COL_SIZE)
            return QVariant::fromValue<qulonglong>(file.codeSize);
        if (column == COL_INSTS)
            return QVariant::fromValue<qulonglong>(file.instCount);
        return {};
    case RegularRowRole:
        return file.exists;
    case ToolTipTitleColumnRole:
        return 0;
    default:
        break;
    }
    return CTableModel::data(index, role);
}

// Fills the shared tooltip object as a side effect and returns just its title. names and values
// are paired by position, so every append to one needs an append to the other.
QString CSourceFilesDataModel::GetItemToolTipText(const CSrcFile& file) const
{
    CToolTip* tip = CToolTip::Instance();
    tip->Reset();
    tip->title = file.fileName;
    QStringList names{QStringLiteral("Type"), QStringLiteral("Status")};
    // Missing is tested first, so a file with code but no copy on disk reads "missing" here and
    // "compiled" in the status column.
    QStringList values{file.typeName, !file.exists        ? QStringLiteral("missing")
                                      : file.HasCode()    ? QStringLiteral("compiled")
                                                          : QStringLiteral("included")};
    // ExistingInstance is used so that hovering over a row does not create the source window. The
    // line count is shown only for a file that has a tab there and has lines.
    if (CSourceWindow* window = CSourceWindow::ExistingInstance()) {
        const CSrcFile& open = window->GetFile(file.path);
        if (open.tabIndex >= 0 && open.lineCount > 0) {
            names.append(QStringLiteral("Lines"));
            values.append(QString::number(U32(open.lineCount)));
        }
    }
    if (file.HasCode()) {
        names.append(QStringLiteral("Size"));
        values.append(FormatHexValue(file.codeSize, 0, true, true, true)
                      + QStringLiteral(" (") + QString::number(file.codeSize) + QLatin1Char(')'));
        names.append(QStringLiteral("Instructions"));
        values.append(FormatUInt64Grouped(file.instCount, true));
    }
    tip->SetRows(names, values);
    return tip->GetTitle();
}

// Returns true for a path cell even when the text is unchanged; in that case no command is sent.
bool CSourceFilesDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.isValid() && index.column() == COL_PATH && role == Qt::EditRole && index.row() < m_rows.size()) {
        const QString text = value.toString();
        // A copy, not a reference, so the old path stays intact for the command whatever happens
        // to the row meanwhile.
        const QString current = m_rows.at(index.row()).cleanPath;
        // The row follows once the main window resolves the alias.
        if (text != current)
            ExecuteCommand(COMMAND_PROJECT_ADD_FILE_ALIAS, current, text);
        return true;
    }
    return CTableModel::setData(index, value, role);
}

QVariant CSourceFilesDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // The titles stand in the order of the Column enum; a new column needs its title at the
        // same position.
        static const char* const titles[COL_COUNT] = {"File", "Status", "Size", "#Insts", "Path"};
        if (section >= 0 && section < COL_COUNT)
            return QString::fromLatin1(titles[section]);
    }
    return CTableModel::headerData(section, orientation, role);
}

// Path cells can be edited but not selected. CSourceFilesWindow::OnItemActivated relies on the
// editable flag to tell them from cells that open the file.
Qt::ItemFlags CSourceFilesDataModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() == COL_PATH)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return CTableModel::flags(index);
}

// Row and count are ignored: a top-level call empties the whole model.
bool CSourceFilesDataModel::removeRows(int, int, const QModelIndex& parent)
{
    if (parent.isValid())
        return false;
    m_rows.clear();
    m_rowIndex.clear();
    return true;
}

// Paths that clean to the same cleanPath become one row, which keeps the record with the largest
// code size.
void CSourceFilesDataModel::Init()
{
    QElapsedTimer timer;
    timer.start();
    const QStringList paths = GetSourceFilePaths();
    m_rows.clear();
    m_rowIndex.clear();
    QHash<QString, CSrcFile> byCleanPath;
    QStringList order;
    for (const QString& path : paths) {
        if (path.isEmpty() || ELF_IsPseudoSourceFile(path.toUtf8().constData()))
            continue;
        CSrcFile record(path);
        // Resolving comes before the merge because a new path also changes the merge key. When the
        // finder has no answer, the missing record stays in the list.
        if (!record.exists && !record.external) {
            const QString resolved = CFileFinder::Instance()->ResolveFile(path);
            if (!resolved.isEmpty())
                record = CSrcFile(resolved);
        }
        const auto it = byCleanPath.constFind(record.cleanPath);
        // On a tie the earlier record stays. Sizes 0, 120, 120 for one path keep the second
        // record, in the place the first one took.
        if (it != byCleanPath.constEnd() && it->codeSize >= record.codeSize)
            continue;
        if (it == byCleanPath.constEnd())
            order.append(record.cleanPath);
        byCleanPath.insert(record.cleanPath, record);
    }
    // First-seen order: the view sorts.
    for (const QString& key : std::as_const(order))
        m_rows.append(byCleanPath.value(key));
    // Built last, when row numbers are final. If two rows shared a file number, the later row
    // would win, since insert replaces.
    for (int row = 0; row < m_rows.size(); ++row)
        m_rowIndex.insert(m_rows.at(row).fileNo, row);
    Reset();
    const qint64 ns = timer.nsecsElapsed();
    // The part after the colon is microseconds padded to three digits: 5007000 ns is logged as
    // 5:007 ms.
    WriteLogVerbose(QStringLiteral("Source files window initialized in %1:%2 ms")
                      .arg(ns / 1000000)
                      .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0')));
}

void CSourceFilesDataModel::Clear()
{
    CTableModel::Clear();
    m_rows.clear();
    m_rowIndex.clear();
}

// Retries just the rows whose file is missing, replacing records in place so the other rows keep
// their positions. Being a model reset, it also makes attached views drop their selection.
void CSourceFilesDataModel::Update()
{
    ClearValueCache();
    beginResetModel();
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).exists)
            continue;
        const QString resolved = CFileFinder::Instance()->ResolveFile(m_rows.at(row).path);
        if (!resolved.isEmpty())
            m_rows[row] = CSrcFile(resolved);
    }
    endResetModel();
}

// The comparison is exact, letter case included, and it goes on after a match because several rows
// may share the path.
void CSourceFilesDataModel::SetResolvedPath(const QString& oldPath, const QString& newPath)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).path != oldPath)
            continue;
        m_rows[row].path = newPath;
        const QModelIndex cell = index(row, COL_PATH);
        emit dataChanged(cell, cell);
    }
}

// constFind leaves the hash as it is for an unknown number, where operator[] on a non-const hash
// would add an entry.
const CSrcFile& CSourceFilesDataModel::FindItem(U32 fileNo) const
{
    const auto it = m_rowIndex.constFind(fileNo);
    return it == m_rowIndex.constEnd() ? CSrcFile::Default() : GetItem(*it);
}

const CSrcFile& CSourceFilesDataModel::GetItem(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : CSrcFile::Default();
}
