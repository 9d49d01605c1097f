/*
 * Presents the breakpoint manager's records as a two-level table: code breakpoints, then data
 * breakpoints, then tracepoints, with the addresses of a source line as children of its row.
 * Reload builds fresh rows from the manager and swaps them in under a model reset; data then
 * answers from the texts and states copied into those rows. Edits go the other way: a changed
 * check box reaches setData, which looks the record up in the manager again and runs a command,
 * leaving the row as it is. Indexes carry raw pointers into m_rows, so none may be used after
 * Reload or Clear.
 */
#include "views/breakpoints/CBreakpointsDataModel.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "ui/AppColors.h"
#include "ui/AppIcons.h"
#include "views/breakpoints/BreakpointStore.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <QSize>

namespace {

CBreakpointManager* BreakpointRowsManager()
{
    return CBreakpointManager::Instance();
}

// The state changes the picture of code rows and trace starts only. Data rows have a single
// picture, and a trace stop takes the one of a disabled trace start in either state.
QString RowIconName(int kind, int state)
{
    // A disabled code breakpoint shows as one, as in the source window.
    const bool disabled = state == BP_STATE_DISABLED;
    switch (kind) {
    case BP_ROW_SOURCE:
    case BP_ROW_ADDRESS:
        return disabled ? QStringLiteral("breakpoint-disabled-17.png") : QStringLiteral("breakpoint-11.png");
    case BP_ROW_DATA:
        return QStringLiteral("watchpoint-16.png");
    case BP_ROW_TRACE_START:
        return disabled ? QStringLiteral("tracepoint-disabled-12.png") : QStringLiteral("tracepoint-12.png");
    default:
        return QStringLiteral("tracepoint-disabled-12.png");
    }
}

// Source and address rows both fall to the default and read "Code"; the tree level and the
// location tell them apart.
QString RowTypeText(int kind)
{
    switch (kind) {
    case BP_ROW_DATA:
        return QStringLiteral("Data");
    case BP_ROW_TRACE_START:
        return QStringLiteral("Trace Start");
    case BP_ROW_TRACE_STOP:
        return QStringLiteral("Trace Stop");
    default:
        return QStringLiteral("Code");
    }
}

std::unique_ptr<BreakpointRow> CodeRow(const BP_PROPERTIES& record, int kind)
{
    auto row = std::make_unique<BreakpointRow>();
    row->kind = kind;
    // A source row is identified by its location and an address row by its address, because one
    // source breakpoint can cover several addresses.
    row->key = kind == BP_ROW_SOURCE ? SourceBreakpointKey(record.SrcLoc) : record.Address;
    row->state = record.State;
    row->location = record.GetDisplayLocation();
    row->typeText = RowTypeText(kind);
    // GetDescription returns the text and fills the row's colours through the pointer, so the two
    // always come from the same call.
    row->extras = record.GetDescription(&row->extrasColours);
    row->breakpoint = record;
    return row;
}

} // namespace

CBreakpointsDataModel::CBreakpointsDataModel(QObject* parent) : CTableModel(parent) {}

CBreakpointsDataModel::~CBreakpointsDataModel() = default;

// Identifies a data breakpoint across reloads by address and mask alone. State and Expression stay
// out of it, so switching a breakpoint off keeps its key and thereby its place in the list. The
// sum wraps at 32 bits: Addr 0x20000000 with AddrMask 3 gives 31 * 0x200002C9 + 3, cut to
// 0xE000565A.
U64 CBreakpointsDataModel::WatchpointRowKey(const WP& record)
{
    return U64(U32(31u * (U32(record.Addr) + 713u) + U32(record.AddrMask)));
}

// Op is part of the key so that a start and a stop at one address stay two rows. For Addr 0x100,
// Op 0 gives 31 * 713 + 256 = 22359 and Op 1 gives 22390.
U64 CBreakpointsDataModel::TracepointRowKey(const TP& record)
{
    return U64(U32(31u * (U32(record.Op) + 713u) + U32(record.Addr)));
}

std::vector<std::unique_ptr<BreakpointRow>> CBreakpointsDataModel::BuildRows() const
{
    std::vector<std::unique_ptr<BreakpointRow>> rows;
    const QList<BP_PROPERTIES> code = BreakpointRowsManager()->GetBreakpoints(false);
    for (const BP_PROPERTIES& record : code) {
        if (!record.IsOnSrcLoc())
            continue;
        auto row = CodeRow(record, BP_ROW_SOURCE);
        // Only addresses at which the manager holds a breakpoint become children. If a line starts
        // at 0x100 and 0x120 and just 0x120 has a record, the row gets one child; with no records
        // it stays a leaf.
        for (const U64 address : SourceLineStartAddrs(record.SrcLoc)) {
            const BP_PROPERTIES child = BreakpointRowsManager()->GetBreakpoint(address);
            if (child.Exists())
                row->children.push_back(CodeRow(child, BP_ROW_ADDRESS));
        }
        rows.push_back(std::move(row));
    }
    // A second pass over the same list puts address rows behind the source rows. Derived records
    // are left out here, as they would otherwise stand at the top level as well as under their
    // source line.
    for (const BP_PROPERTIES& record : code) {
        if (!record.IsOnSrcLoc() && !record.IsDerived)
            rows.push_back(CodeRow(record, BP_ROW_ADDRESS));
    }
    for (const WP& record : BreakpointRowsManager()->GetWatchpoints()) {
        auto row = std::make_unique<BreakpointRow>();
        row->kind = BP_ROW_DATA;
        row->key = WatchpointRowKey(record);
        row->state = record.State;
        row->location = WatchpointDisplayLocation(record);
        row->typeText = RowTypeText(BP_ROW_DATA);
        row->extras = WatchpointDescription(record);
        row->watchpoint = record;
        rows.push_back(std::move(row));
    }
    for (const TP& record : BreakpointRowsManager()->GetTracepoints()) {
        auto row = std::make_unique<BreakpointRow>();
        // Any operation other than start is listed as a stop.
        row->kind = record.Op == TP_OP_START_TRACE ? BP_ROW_TRACE_START : BP_ROW_TRACE_STOP;
        row->key = TracepointRowKey(record);
        row->state = record.State;
        row->location = TracepointDisplayLocation(record);
        row->typeText = RowTypeText(row->kind);
        row->extras = TracepointDescription(record);
        row->tracepoint = record;
        rows.push_back(std::move(row));
    }
    return rows;
}

void CBreakpointsDataModel::Reload()
{
    std::vector<std::unique_ptr<BreakpointRow>> built = BuildRows();
    // Rows that were there keep their places; new ones go to the end; then
    // the three groups are put back in order, each keeping that order.
    std::vector<std::unique_ptr<BreakpointRow>> ordered;
    ordered.reserve(built.size());
    for (const auto& old : m_rows) {
        for (auto& candidate : built) {
            // A candidate already taken has been moved out and is null, so it must be tested
            // before its key is read. This also lets two old rows with equal keys claim two
            // different candidates.
            if (candidate && candidate->key == old->key && (candidate->kind == old->kind)) {
                ordered.push_back(std::move(candidate));
                break;
            }
        }
    }
    for (auto& candidate : built) {
        if (candidate)
            ordered.push_back(std::move(candidate));
    }
    // Relies on the source and address kinds having the lowest enum values; a new kind placed
    // below BP_ROW_ADDRESS would be sorted in with the code rows.
    const auto group = [](int kind) { return kind <= BP_ROW_ADDRESS ? 0 : kind == BP_ROW_DATA ? 1 : 2; };
    // The sort must be stable to keep the order made above. With old rows A, B (code) and D (data)
    // and a new code row C, the list A, B, D, C becomes A, B, C, D.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto& a, const auto& b) { return group(a->kind) < group(b->kind); });
    // Numbers and parent links can be set only now that the order is final, since index() and
    // parent() depend on them. The parent pointers survive the move into m_rows because the rows
    // live on the heap and only their owners move.
    for (size_t i = 0; i < ordered.size(); ++i) {
        ordered[i]->row = int(i);
        for (size_t j = 0; j < ordered[i]->children.size(); ++j) {
            ordered[i]->children[j]->row = int(j);
            ordered[i]->children[j]->parent = ordered[i].get();
        }
    }
    // The old rows are freed by the assignment, so it has to happen inside the reset, which tells
    // views to drop their indexes. RowsRebuilt follows once the new rows can be queried.
    BeginReset();
    m_rows = std::move(ordered);
    EndReset();
    emit RowsRebuilt();
}

void CBreakpointsDataModel::Clear()
{
    BeginReset();
    m_rows.clear();
    EndReset();
    CTableModel::Clear();
}

// Gives null for an invalid index or one of another model, such as a proxy's, whose internal
// pointer would not be a BreakpointRow. Callers holding a proxy index must map it to the source
// first.
const BreakpointRow* CBreakpointsDataModel::RowOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const BreakpointRow*>(index.internalPointer());
}

// Rows of other kinds, and rows whose breakpoint has since gone from the manager, yield a default
// record, so callers need to test the result.
BP_PROPERTIES CBreakpointsDataModel::BreakpointAt(const QModelIndex& index) const
{
    const BreakpointRow* row = RowOf(index);
    if (!row || (row->kind != BP_ROW_SOURCE && row->kind != BP_ROW_ADDRESS))
        return BP_PROPERTIES();
    // The manager's record, which a refresh may have changed since.
    const BP_PROPERTIES current = row->kind == BP_ROW_SOURCE
                                      ? BreakpointRowsManager()->GetBreakpointOnSrcLoc(row->breakpoint.SrcLoc)
                                      : BreakpointRowsManager()->GetBreakpoint(row->breakpoint.Address);
    return current.Exists() ? current : BP_PROPERTIES();
}

// Searches the manager by key instead of returning the copy in the row, so the state is current. A
// record whose address or mask has changed since the last Reload is no longer found and gives the
// invalid one.
WP CBreakpointsDataModel::WatchpointAt(const QModelIndex& index) const
{
    const BreakpointRow* row = RowOf(index);
    if (!row || row->kind != BP_ROW_DATA)
        return InvalidWatchpoint();
    for (const WP& record : BreakpointRowsManager()->GetWatchpoints()) {
        if (WatchpointRowKey(record) == row->key)
            return record;
    }
    return InvalidWatchpoint();
}

TP CBreakpointsDataModel::TracepointAt(const QModelIndex& index) const
{
    const BreakpointRow* row = RowOf(index);
    if (!row || (row->kind != BP_ROW_TRACE_START && row->kind != BP_ROW_TRACE_STOP))
        return EmptyTracepoint();
    for (const TP& record : BreakpointRowsManager()->GetTracepoints()) {
        if (TracepointRowKey(record) == row->key)
            return record;
    }
    return EmptyTracepoint();
}

// An empty list counts as flat.
bool CBreakpointsDataModel::AreRowsFlat() const
{
    for (const auto& row : m_rows) {
        if (!row->children.empty())
            return false;
    }
    return true;
}

// Asks the manager and not m_rows, so the answer holds even when the rows have not been reloaded
// yet.
bool CBreakpointsDataModel::HasCodeBreakpoints() const
{
    return !BreakpointRowsManager()->GetBreakpoints(false).isEmpty();
}

bool CBreakpointsDataModel::HasWatchpoints() const
{
    return !BreakpointRowsManager()->GetWatchpoints().isEmpty();
}

bool CBreakpointsDataModel::HasTracepoints() const
{
    return !BreakpointRowsManager()->GetTracepoints().isEmpty();
}

// Searches the top level only; the address rows under a source line are not found by their key.
QModelIndex CBreakpointsDataModel::FindRow(U64 key) const
{
    for (const auto& row : m_rows) {
        if (row->key == key)
            return createIndex(row->row, 0, row.get());
    }
    return {};
}

// ---------------------------------------------------------------- Item model

QModelIndex CBreakpointsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= 4)
        return {};
    if (!parent.isValid()) {
        return row < int(m_rows.size()) ? createIndex(row, column, m_rows[size_t(row)].get()) : QModelIndex();
    }
    const BreakpointRow* owner = RowOf(parent);
    // Children hang from column 0 only, the usual Qt convention, and rowCount() keeps to the same
    // rule.
    if (!owner || parent.column() != 0 || row >= int(owner->children.size()))
        return {};
    return createIndex(row, column, owner->children[size_t(row)].get());
}

QModelIndex CBreakpointsDataModel::parent(const QModelIndex& child) const
{
    const BreakpointRow* row = RowOf(child);
    if (!row || !row->parent)
        return {};
    // The number stored by Reload saves searching m_rows for the parent's position.
    return createIndex(row->parent->row, 0, row->parent);
}

int CBreakpointsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    const BreakpointRow* row = RowOf(parent);
    return row && parent.column() == 0 ? int(row->children.size()) : 0;
}

int CBreakpointsDataModel::columnCount(const QModelIndex&) const
{
    return 4;
}

bool CBreakpointsDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant CBreakpointsDataModel::data(const QModelIndex& index, int role) const
{
    const BreakpointRow* row = RowOf(index);
    if (!row)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case COLUMN_TYPE:
            return row->typeText;
        case COLUMN_LOCATION:
            return row->location;
        case COLUMN_EXTRAS:
            return row->extras;
        default:
            return QString();
        }
    case Qt::DecorationRole:
        return column == COLUMN_TYPE ? QVariant(GetIcon(RowIconName(row->kind, row->state))) : QVariant();
    case Qt::ForegroundRole:
        // Addresses under a source line get a shifted text colour to set them off from top-level
        // locations.
        if (column == COLUMN_LOCATION && row->parent)
            return ShiftColorLightness(GetTextColor(true), 115);
        return CTableModel::data(index, role);
    case Qt::CheckStateRole:
        if (column != COLUMN_CHECK)
            return {};
        // A mixed state shows as a partly filled box; every state other than on and mixed shows as
        // unchecked.
        return row->state == BP_STATE_ON ? int(Qt::Checked)
               : row->state == BP_STATE_MIXED ? int(Qt::PartiallyChecked)
                                              : int(Qt::Unchecked);
    case Qt::SizeHintRole:
        return column == COLUMN_CHECK ? QVariant(QSize(30, 0)) : CTableModel::data(index, role);
    case ValueRole:
        // The position counts within the parent, so it starts again at 0 for the children of each
        // source row.
        return row->row;
    case ItemKeyRole:
        return QVariant::fromValue<qulonglong>(row->key);
    case ToolTipTitleColumnRole:
        return int(COLUMN_LOCATION);
    default:
        return CTableModel::data(index, role);
    }
}

// Runs the matching command and emits no change signal itself; the box shows the new state once
// the rows are rebuilt. For a breakpoint or tracepoint row it returns true even if the record has
// vanished and no command was run.
bool CBreakpointsDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const BreakpointRow* row = RowOf(index);
    if (!row || index.column() != COLUMN_CHECK || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // A check state arrives as 0 or 2; anything but unchecked enables.
    const bool enable = role == Qt::CheckStateRole ? value.toInt() != Qt::Unchecked : value.toBool();
    switch (row->kind) {
    case BP_ROW_SOURCE:
    case BP_ROW_ADDRESS: {
        const BP_PROPERTIES record = BreakpointAt(index);
        if (record.IsOnSrcLoc())
            ExecuteCommand(enable ? CommandId::BreakEnableOnSrc : CommandId::BreakDisableOnSrc, record.GetLocationText());
        else if (record.Address != ~U64(0))
            ExecuteCommand(enable ? CommandId::BreakEnable : CommandId::BreakDisable, record.GetLocationText());
        return true;
    }
    case BP_ROW_DATA: {
        const WP record = WatchpointAt(index);
        if (IsWatchpointValid(record)) {
            // A data breakpoint with an expression is addressed through the symbol commands, one
            // without through the data commands; both take the same argument list.
            const bool symbol = record.Expression[0] != 0;
            const int id = symbol ? (enable ? CommandId::BreakEnableOnSymbol : CommandId::BreakDisableOnSymbol)
                                  : (enable ? CommandId::BreakEnableOnData : CommandId::BreakDisableOnData);
            ExecuteCommandWithList(id, WatchpointToArgs(record));
        }
        return true;
    }
    case BP_ROW_TRACE_START:
    case BP_ROW_TRACE_STOP: {
        const TP record = TracepointAt(index);
        if (TracepointExists(record))
            ExecuteCommand(enable ? CommandId::TraceEnablePoint : CommandId::TraceDisablePoint, TracepointLocationText(record));
        return true;
    }
    default:
        return false;
    }
}

QVariant CBreakpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // Titles are picked by section number, so their order must follow the COLUMN_ values; the
        // check box column has none.
        static const char* const titles[] = {"", "Type", "Location", "Extras"};
        return section >= 0 && section < 4 ? QString::fromLatin1(titles[section]) : QString();
    }
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CBreakpointsDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    // Without this flag the view would not let the user toggle the box, and setData would never be
    // reached by a click.
    if (index.isValid() && index.column() == COLUMN_CHECK)
        result |= Qt::ItemIsUserCheckable;
    return result;
}
