/*
 * Builds and serves a two-level tree of functions and the places where they were inlined.
 * BuildRows asks the symbol layer for the function handles, turns each into a FUNCTION_ROW through
 * BuildRow, and merges entries of the same name where one brings expansions. FunctionsRenumber
 * then sets the index and parent fields that the Qt model methods rely on. A model index carries a
 * pointer to its parent row, null for a top-level row, and RowOf turns it back into a row.
 * MarkBreakpoints works on finished rows, so it has to run again after every BuildRows.
 */
#include "views/data/CFunctionsDataModel.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/ScopeNames.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "ui/AppIcons.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "commands/breakpoints/BreakpointProperties.h"
#include "views/data/CFunctionsWindow.h"
#include "target/trace/CodeAnalysis.h"

#include <QHash>
#include <QMutexLocker>
#include <QThread>
#include <QCoreApplication>

namespace {

// BuildRow takes the class column's text from an enclosing scope with one of these tags.
// Namespaces are not in the list, so a namespace alone gives no class name.
const QList<U32> kFunctionClassTags = {DW_TAG_structure_type, DW_TAG_class_type, DW_TAG_enumeration_type,
                                       DW_TAG_union_type};

// Sets each row's position among its siblings and its parent. The parent handed down is the
// top-level row even for deeper levels: with two instances below row 3, the instances get index 0
// and 1 and both point to row 3. Must run after rows were added or moved, since parent() trusts
// these fields.
void FunctionsRenumber(std::vector<std::unique_ptr<FUNCTION_ROW>>& rows, FUNCTION_ROW* parent)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->index = U32(i);
        rows[i]->parent = parent;
        FunctionsRenumber(rows[i]->instances, parent ? parent : rows[i].get());
    }
}

// Clears the marks at every depth, so that MarkBreakpoints can start afresh and removed
// breakpoints leave no mark behind.
void FunctionsClearMarks(std::vector<std::unique_ptr<FUNCTION_ROW>>& rows)
{
    for (auto& row : rows) {
        row->hasBreakpoint = false;
        FunctionsClearMarks(row->instances);
    }
}

// Searches depth first, a row before its instances, and returns the first match or null. The
// pointer belongs to the model and dies with the next rebuild.
FUNCTION_ROW* FunctionsFindRow(const std::vector<std::unique_ptr<FUNCTION_ROW>>& rows, ELF_SYM_HANDLE handle)
{
    for (const auto& row : rows) {
        if (row->handle == handle)
            return row.get();
        if (FUNCTION_ROW* found = FunctionsFindRow(row->instances, handle))
            return found;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- FUNCTION_ROW

FUNCTION_ROW::FUNCTION_ROW(const FUNCTION_ROW& other)
{
    *this = other;
}

FUNCTION_ROW& FUNCTION_ROW::operator=(const FUNCTION_ROW& other)
{
    // Needed because instances is cleared before it is refilled: assigning a row to itself would
    // destroy the children about to be copied.
    if (this == &other)
        return *this;
    name = other.name;
    className = other.className;
    sourceFile = other.sourceFile;
    start = other.start;
    size = other.size;
    location = other.location;
    handle = other.handle;
    // Copied as it stands, so the children of a copied row still point to the original's rows.
    // Only FunctionsRenumber makes the pointers right again; don't follow parent in a copy.
    parent = other.parent;
    instructionCount = other.instructionCount;
    instructionCountKnown = other.instructionCountKnown;
    index = other.index;
    hasBreakpoint = other.hasBreakpoint;
    inlined = other.inlined;
    instances.clear();
    // The children are owned through unique pointers, so each one is cloned, recursively, and the
    // copy shares no row with the original.
    for (const auto& child : other.instances)
        instances.push_back(std::make_unique<FUNCTION_ROW>(*child));
    return *this;
}

void FUNCTION_ROW::SetSourceFile(const QString& path)
{
    sourceFile = FileNameOfPath(path);
}

// ---------------------------------------------------------------- model

CFunctionsDataModel::CFunctionsDataModel(QObject* parent)
    : CTableModel(parent)
{
    setObjectName(QStringLiteral("FunctionsDataModel"));
}

CFunctionsDataModel::~CFunctionsDataModel() = default;

const FUNCTION_ROW* CFunctionsDataModel::TopLevelRow(int row) const
{
    return row >= 0 && row < TopLevelCount() ? m_rows[size_t(row)].get() : nullptr;
}

// The index's internal pointer names the parent row, so the list to look in is either that row's
// instances or m_rows. Indexes of another model, such as a proxy, give null and must be mapped to
// this model first. An index must not be kept over a rebuild, because its pointer would then refer
// to a destroyed row.
const FUNCTION_ROW* CFunctionsDataModel::RowOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto* parentRow = static_cast<const FUNCTION_ROW*>(index.internalPointer());
    const auto& rows = parentRow ? parentRow->instances : m_rows;
    return index.row() >= 0 && size_t(index.row()) < rows.size() ? rows[size_t(index.row())].get() : nullptr;
}

QModelIndex CFunctionsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return {};
    if (!parent.isValid())
        return size_t(row) < m_rows.size() ? createIndex(row, column, nullptr) : QModelIndex();
    const FUNCTION_ROW* parentRow = RowOf(parent);
    // Only top-level rows have children.
    if (!parentRow || parentRow->parent || size_t(row) >= parentRow->instances.size())
        return {};
    // The child's index stores its parent row, not itself; row picks the child out of the parent's
    // instances. The const_cast is only there because createIndex takes a non-const pointer.
    return createIndex(row, column, const_cast<FUNCTION_ROW*>(parentRow));
}

QModelIndex CFunctionsDataModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    const auto* parentRow = static_cast<const FUNCTION_ROW*>(child.internalPointer());
    // The parent is always top level, hence the null pointer, and its row number comes from the
    // index field. That field must match the position in m_rows, or the view would show the child
    // below the wrong function.
    return createIndex(int(parentRow->index), 0, nullptr);
}

int CFunctionsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    // By Qt's convention only the first column of a row has children.
    if (parent.column() != 0)
        return 0;
    const FUNCTION_ROW* row = RowOf(parent);
    return row && !row->parent ? int(row->instances.size()) : 0;
}

int CFunctionsDataModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

bool CFunctionsDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

// The class prefix goes on first and the inlining text in front of it, so a row Run of class Motor
// reads "inlined in:  Motor::Run". For an inlined row the name is that of the function holding the
// copy, as set by BuildRow.
QString CFunctionsDataModel::NameText(const FUNCTION_ROW& row) const
{
    QString text = row.name;
    if (m_classPrefix && !row.className.isEmpty())
        text = row.className + QStringLiteral("::") + text;
    if (row.parent)
        text = QStringLiteral("inlined in:  ") + text;
    return text;
}

QVariant CFunctionsDataModel::data(const QModelIndex& index, int role) const
{
    const FUNCTION_ROW* row = RowOf(index);
    if (!row)
        return CTableModel::data(index, role);
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case COLUMN_NAME:
            // The name is given out only while a functions window owns the model.
            // QObject::parent() is spelled out because the model's own parent(index) hides it.
            return qobject_cast<CFunctionsWindow*>(QObject::parent()) ? NameText(*row) : QString();
        case COLUMN_ADDRESS:
            // A function with no code of its own, for instance one that was only inlined, has size
            // 0 and shows a blank address instead of zero.
            return row->size == 0 ? QString() : FormatHexValue(row->start, TargetAddressDigits(), false, true, true);
        case COLUMN_SIZE:
            return FormatUInt64Grouped(row->size, true);
        case COLUMN_INSTS:
            return FormatInt32Grouped(I32(InstructionCountOf(*row)), true);
        case COLUMN_CLASS:
            return row->className;
        case COLUMN_SOURCE:
            // File and line when the location is known, otherwise just the file name found by
            // BuildRow.
            return row->location.IsValid() ? SrcLocToString(row->location) : row->sourceFile;
        default:
            return {};
        }
    }
    // Gives the plain numbers behind the formatted text of the three numeric columns; the text
    // columns return nothing here.
    if (role == ValueRole) {
        switch (column) {
        case COLUMN_ADDRESS:
            return QVariant::fromValue<qulonglong>(row->start);
        case COLUMN_SIZE:
            return QVariant::fromValue<qulonglong>(row->size);
        case COLUMN_INSTS:
            return QVariant::fromValue<qulonglong>(InstructionCountOf(*row));
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole) {
        if (column != COLUMN_NAME)
            return {};
        // The breakpoint icon wins over the inlining arrow when a row qualifies for both.
        if (row->hasBreakpoint)
            return GetIcon(QStringLiteral("breakpoint-11.png"));
        if (row->parent)
            return GetIcon(QStringLiteral("arrow-curve.png"));
        return {};
    }
    if (role == ToolTipTitleColumnRole)
        return 0;
    return CTableModel::data(index, role);
}

QVariant CFunctionsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The order must follow the Columns enumeration, since the section number is the subscript.
    static const char* const titles[COLUMN_COUNT] = {"Name", "Address", "Size", "#Insts", "Class", "Source"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMN_COUNT)
        return QString::fromLatin1(titles[section]);
    return CTableModel::headerData(section, orientation, role);
}

void CFunctionsDataModel::Clear()
{
    BeginReset();
    m_rows.clear();
    EndReset();
    CTableModel::Clear();
}

U32 CFunctionsDataModel::InstructionCountOf(const FUNCTION_ROW& row)
{
    // Computed at most once per row with its own range; the cached fields are mutable, so this
    // works on const rows.
    if (row.instructionCountKnown)
        return row.instructionCount;
    // The result is cached in the first instance and not in this row, so it is looked up through
    // the instance each time.
    if (!row.instances.empty())
        return InstructionCountOf(*row.instances.front());
    // Only the user-interface thread decodes.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return 0;
    U32 count = 0;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        if (row.size != 0 && IsFunctionSym(row.handle)) {
            // The end is exclusive and is held at the highest address if the sum wraps: start
            // 0xFFFFFFFFFFFFFFF0 with size 0x20 would give 0x10, which is below start, so all ones
            // is used.
            const U64 end = row.start + row.size < row.start ? U64_ALL_ONES : row.start + row.size;
            count = U32(CountInstructions(row.start, end));
        }
    }
    row.instructionCount = count;
    row.instructionCountKnown = true;
    return count;
}

// Builds a row with its expansions by calling itself for each of them. An empty row, with handle
// 0, means there is nothing to show, and callers skip it. Parent pointers stay null here;
// BuildRows has them set once the rows are in their final place.
FUNCTION_ROW CFunctionsDataModel::BuildRow(ELF_SYM_HANDLE handle)
{
    FUNCTION_ROW row;
    if (handle == 0)
        return row;
    row.handle = handle;
    row.inlined = GetSymbolTag(handle) == DW_TAG_inlined_subroutine;
    row.name = GetSymbolDisplayName(row.inlined ? GetEnclosingFunction(handle) : handle, SYMBOL_NAME_PLAIN);
    const CAddrRange range = GetSymAddrRange(handle);
    // A start of all ones means the symbol has no address range; it becomes start 0 and size 0,
    // which the rest of the model reads as no code.
    row.start = range.start == U64_ALL_ONES ? 0 : range.start;
    row.size = range.start == U64_ALL_ONES ? 0 : range.size;
    if (row.inlined && row.size == 0)
        return FUNCTION_ROW();
    // For an inlined copy the place of interest is the call that was expanded, not the function's
    // definition.
    row.location = row.inlined ? GetCallSiteLoc(handle) : GetFunctionSourceLoc(handle);
    QString path = row.location.IsValid() ? GetSourceFilePath(row.location.fileId) : QString();
    // The file is looked for in the order location, declaration, then the function's recorded
    // source file.
    if (path.isEmpty()) {
        const CSrcLoc declaration = GetSymbolDeclLoc(handle);
        if (declaration.IsValid())
            path = GetSourceFilePath(declaration.fileId);
    }
    if (path.isEmpty()) {
        const QString file = GetFunctionSourceFile(handle);
        // The last resort is accepted only with a known source or header extension: crt0.s passes,
        // while crt0.o leaves the source blank.
        if (MatchesFilePatterns(FileNameOfPath(file),
                                QStringLiteral("*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s")))
            path = file;
    }
    row.SetSourceFile(path);
    for (const ELF_SYM_HANDLE expansion : GetInlineExpansions(handle)) {
        auto child = std::make_unique<FUNCTION_ROW>(BuildRow(expansion));
        if (child->IsEmpty() || child->start == 0 || child->size == 0)
            continue;
        bool duplicate = false;
        for (const auto& present : row.instances) {
            // Expansions count as the same if they share a handle or cover exactly the same range,
            // so that one piece of code gets one line.
            duplicate = duplicate || present->handle == child->handle
                || (present->start == child->start && present->size == child->size);
        }
        if (duplicate)
            continue;
        child->index = U32(row.instances.size());
        row.instances.push_back(std::move(child));
    }
    {
        // Locked only after the recursive calls have returned, so a nested BuildRow never takes
        // the mutex while an outer one holds it.
        QMutexLocker lock(&SymbolLayerMutex);
        QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> cache;
        if (const ELF_SYM_HANDLE owner = FindEnclosingOfKind(handle, kFunctionClassTags, cache))
            row.className = GetSymbolDisplayName(owner, SYMBOL_NAME_PLAIN);
    }
    return row;
}

void CFunctionsDataModel::BuildRows()
{
    const SymbolHandleList handles = GetFunctionList();
    BeginReset();
    m_rows.clear();
    // Maps a name to the position in m_rows of the first row that bears it. Positions stay valid
    // as the vector grows because rows are only appended.
    QHash<QString, size_t> byName;
    for (const ELF_SYM_HANDLE handle : handles) {
        if (GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN).trimmed().isEmpty())
            continue;
        auto row = std::make_unique<FUNCTION_ROW>(BuildRow(handle));
        if (row->IsEmpty())
            continue;
        const auto same = byName.constFind(row->name);
        // Rows of the same name without expansions are kept apart, so overloads each get a line.
        // With f at row 0 and a second f bringing two expansions, both move below row 0 and no new
        // row appears.
        if (!row->instances.empty() && same != byName.cend()) {
            // A second entry of the same function (its declaration and
            // its out-of-line copy): one row holds all expansions.
            auto& into = m_rows[*same]->instances;
            for (auto& instance : row->instances)
                into.push_back(std::move(instance));
            continue;
        }
        if (same == byName.cend())
            byName.insert(row->name, m_rows.size());
        m_rows.push_back(std::move(row));
    }
    // Done before the reset ends, since views may then ask for parents at once. It also corrects
    // the instances that were moved to another row.
    FunctionsRenumber(m_rows, nullptr);
    EndReset();
}

void CFunctionsDataModel::MarkBreakpoints()
{
    FunctionsClearMarks(m_rows);
    // In an empty model this index is invalid, which suppresses both change signals.
    const QModelIndex topLeft = index(0, 0);
    const QModelIndex bottomRight = index(rowCount() - 1, COLUMN_COUNT - 1);
    if (topLeft.isValid())
        emit dataChanged(topLeft, bottomRight);
    for (const BP_PROPERTIES& bp : CBreakpointManager::Instance()->GetBreakpoints(false)) {
        // Breakpoints that are not on, or have no address yet, mark nothing.
        if (bp.State != BP_STATE_ON || bp.Address == U64_ALL_ONES)
            continue;
        const ELF_SYM_HANDLE function = GetFunctionAtAddr(bp.Address, false);
        if (!function)
            continue;
        if (FUNCTION_ROW* row = FunctionsFindRow(m_rows, function)) {
            row->hasBreakpoint = true;
            // The function is marked along with its inlined copy, so the mark is visible while the
            // tree is collapsed.
            if (row->parent)
                row->parent->hasBreakpoint = true;
        }
    }
    if (topLeft.isValid())
        emit dataChanged(topLeft, bottomRight);
}
