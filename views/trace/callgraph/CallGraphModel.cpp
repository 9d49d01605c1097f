/*
 * Builds the call graph as a tree of nodes and presents it through a Qt item model.
 * CallGraphRebuild turns the records into top-level nodes with their children. Deeper levels are
 * added later by the grandchildren functions, one level ahead of what is shown, so that
 * hasChildren can answer from nodes that already exist. Nodes live in one module-level vector, and
 * model indexes carry raw pointers to them, so clearing that vector has to happen inside a model
 * reset. A node copies its record when it is made, so stack figures must be computed first.
 */
#include "views/trace/callgraph/CallGraphModel.h"

#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "symbols/SourceLocation.h"

#include <QSet>

namespace {

// Owns the top-level nodes and through them the whole tree. Parent links and model indexes point
// into it without owning anything, so they dangle once it is cleared.
std::vector<std::unique_ptr<CallGraphNode>> g_topLevel;
// Read while children are being built, so a change leaves existing nodes as they are until the
// next CallGraphRebuild.
bool g_groupCallees = true;

// The order must match the COL_ values, because headerData uses the column number as the position
// in this list.
const QStringList& ColumnNames()
{
    static const QStringList names = {QStringLiteral("Name"),       QStringLiteral("Stack Total"),
                                      QStringLiteral("Stack Local"), QStringLiteral("Code Total"),
                                      QStringLiteral("Code Local"), QStringLiteral("Depth"),
                                      QStringLiteral("Called From"), QStringLiteral("Call Site PC")};
    return names;
}

// Rewrites parent and row through the whole subtree. Rows must equal positions in the children
// vector, since IndexOf and parent() make indexes from the stored row without searching.
void SetParents(CallGraphNode* node)
{
    for (size_t i = 0; i < node->children.size(); ++i) {
        CallGraphNode* child = node->children[i].get();
        child->parent = node;
        child->row = int(i);
        SetParents(child);
    }
}

} // namespace

std::vector<std::unique_ptr<CallGraphNode>>& CallGraphTopLevel()
{
    return g_topLevel;
}

bool CallGraphGroupCallees()
{
    return g_groupCallees;
}

void SetCallGraphGroupCallees(bool on)
{
    g_groupCallees = on;
}

// A recursion node or an unresolved call carries ELF_CG_UNKNOWN as its symbol index, so it leads
// to no record and gets no children.
U32 CallGraphFunctionRow(const CallGraphNode& node)
{
    return ELF_CallGraphRowOfSym(node.function.symbolIndex);
}

// Goes from the record's start address to the symbol found there. The result is empty when the row
// has no record or no function is found at that address.
QString CallGraphNodeName(U32 row)
{
    const ELF_CALL_GRAPH_FUNC* record = ELF_CallGraphGetRecord(row);
    if (!record)
        return QString();
    const ELF_SYM_HANDLE f = GetFunctionAtAddr(record->start, false);
    return f ? GetSymbolDisplayName(f, SYMBOL_NAME_PLAIN) : QString();
}

// Never returns null. Without a record the function part keeps its defaults with an unknown symbol
// index. The placeholder name is used whenever no name is found, which includes a record whose
// address has no symbol.
std::unique_ptr<CallGraphNode> CallGraphNewNode(U32 symbolIndex)
{
    auto node = std::make_unique<CallGraphNode>();
    const U32 row = ELF_CallGraphRowOfSym(symbolIndex);
    if (const ELF_CALL_GRAPH_FUNC* record = ELF_CallGraphGetRecord(row))
        node->function = *record;
    node->entryLocation = GetSourceLocOfAddr(node->function.start);
    node->name = CallGraphNodeName(row);
    if (node->name.isEmpty())
        node->name = QStringLiteral("<fp-call>");
    return node;
}

// Makes the leaf that ends a recursive chain. The unknown symbol index stops
// CallGraphBuildChildren from descending again, which would otherwise go on without end as nodes
// are expanded. The callee count stays as copied, so for a function with callees the flag together
// with the -1 and 0 totals makes data() show N/A in the total columns.
std::unique_ptr<CallGraphNode> CallGraphNewRecursionNode(const CallGraphNode& node)
{
    auto copy = std::make_unique<CallGraphNode>();
    copy->row = node.row;
    copy->callSiteLocations = node.callSiteLocations;
    copy->entryLocation = node.entryLocation;
    copy->name = node.name + QStringLiteral(" <recursion>");
    copy->callSiteAddresses = node.callSiteAddresses;
    copy->function = node.function;
    copy->function.depth = 0;
    copy->function.flags = ELF_CG_RECURSION;
    copy->function.ownStack = -1;
    copy->function.totalStack = -1;
    copy->function.pathSize = 0;
    copy->function.symbolIndex = ELF_CG_UNKNOWN;
    copy->parent = node.parent;
    return copy;
}

// Adds one level below the node. False means nothing was done: no node, children already present,
// or no record. True means the record was read, even if it lists no callees, so a caller that
// needs rows must still look at the children.
bool CallGraphBuildChildren(CallGraphNode* node)
{
    if (!node || !node->children.empty())
        return false;
    const ELF_CALL_GRAPH_FUNC* record = ELF_CallGraphGetRecord(CallGraphFunctionRow(*node));
    if (!record)
        return false;
    QSet<U32> seen;
    // The smallest of the three counts bounds the loop, so a record with five callees but four
    // call sites gives four passes and neither list is read past its end.
    const size_t sites = std::min({size_t(record->calleeCount), record->callees.size(), record->callSites.size()});
    for (size_t i = 0; i < sites; ++i) {
        const U32 callee = record->callees[i];
        // Call-site addresses keep all their bits.
        const U64 site = record->callSites[i];
        const CSrcLoc location = GetSourceLocOfAddr(site);
        // With grouping on, ordinary callees A, B, A give two children, and A holds both call
        // sites. With grouping off they give three children with one site each.
        if (!g_groupCallees || !seen.contains(callee)) {
            std::unique_ptr<CallGraphNode> child = CallGraphNewNode(callee);
            child->callSiteAddresses.append(site);
            child->callSiteLocations.append(location);
            bool recursive = false;
            // The walk starts at the node itself, so a function calling itself is caught as well
            // as a longer cycle. It relies on the parent links above the node being set already.
            // Unknown callees are left out because equal unknown indexes do not mean the same
            // function.
            for (const CallGraphNode* up = node; up && callee != ELF_CG_UNKNOWN; up = up->parent)
                recursive = recursive || up->function.symbolIndex == callee;
            if (recursive)
                child = CallGraphNewRecursionNode(*child);
            child->row = int(node->children.size());
            node->children.push_back(std::move(child));
        } else {
            for (auto& child : node->children) {
                if (child->function.symbolIndex == callee) {
                    child->callSiteAddresses.append(site);
                    child->callSiteLocations.append(location);
                    break;
                }
            }
        }
        seen.insert(callee);
    }
    // New children have no parent until this call. It must come before any of them is expanded, or
    // the ancestor walk for the next level would stop too early.
    SetParents(node);
    return true;
}

// Can be called again at any time: a child that already has children is left alone by
// CallGraphBuildChildren.
void CallGraphBuildGrandchildren(CallGraphNode* node)
{
    if (!node)
        return;
    for (auto& child : node->children)
        CallGraphBuildChildren(child.get());
}

// Replaces the whole tree. With a model, the reset brackets the clearing and refilling, so views
// drop their indexes before the nodes go away. With null the tree is rebuilt without telling any
// view.
void CallGraphRebuild(CCallGraphDataModel* model)
{
    if (model)
        model->BeginRebuild();
    g_topLevel.clear();
    const U32 n = ELF_CallGraphGetNumRows();
    const bool rootsOnly = SysVarValue(SysVarAt(PREF_CG_GROUP_BY_ROOT_FUNCS)) != 0;
    U32 aborted = 0;
    for (U32 j = 0; j < n; ++j) {
        const ELF_CALL_GRAPH_FUNC* record = ELF_CallGraphGetRecord(j);
        if (!record || (record->start == 0 && record->end == 0))
            continue;
        if (rootsOnly && record->root == 0)
            continue;
        // Has to run before the node is made, because the node takes a copy of the record and
        // would not see results stored there later.
        ELF_CallGraphComputeStack(j);
        std::unique_ptr<CallGraphNode> node = CallGraphNewNode(record->symbolIndex);
        // Counts the nodes kept, not the records read. If record 0 is skipped, record 1 becomes
        // row 0, which is why CallGraphFindTopLevel has to search.
        node->row = int(g_topLevel.size());
        CallGraphBuildChildren(node.get());
        if (node->function.visits >= ELF_CG_MAX_VISITS)
            ++aborted;
        g_topLevel.push_back(std::move(node));
    }
    if (n > 0 && aborted != 0)
        WriteLogWarning(QStringLiteral("Call Graph analysis of ") + QString::number(aborted)
                        + QStringLiteral(" function(s) was aborted prematurely at computation limit."));
    if (model)
        model->EndRebuild();
}

// Returns -1 also for a function that exists but was left out of the top level, for example a
// non-root while grouping by root functions is on.
int CallGraphFindTopLevel(U32 row)
{
    for (size_t i = 0; i < g_topLevel.size(); ++i) {
        if (CallGraphFunctionRow(*g_topLevel[i]) == row)
            return int(i);
    }
    return -1;
}

// Builds the nodes along a path of call-graph rows so that it can be expanded. It stops quietly at
// the first step with no matching child, leaving the levels built so far.
void CallGraphPreparePath(const QList<U32>& rows)
{
    if (rows.isEmpty())
        return;
    const int top = CallGraphFindTopLevel(rows.front());
    if (top < 0)
        return;
    ELF_CallGraphComputeStack(rows.front());
    CallGraphNode* node = g_topLevel[size_t(top)].get();
    // The end test sits after the build, so the last node gets its grandchildren too. For rows 3,
    // 7 the first pass builds below 3 and finds 7, and the second builds below 7 and stops.
    for (qsizetype i = 1;; ++i) {
        CallGraphBuildGrandchildren(node);
        if (i >= rows.size())
            break;
        CallGraphNode* next = nullptr;
        for (auto& child : node->children) {
            if (CallGraphFunctionRow(*child) == rows[i]) {
                next = child.get();
                break;
            }
        }
        if (!next)
            break;
        node = next;
    }
}

// ---------------------------------------------------------------- model

CCallGraphDataModel::CCallGraphDataModel(QObject* parent)
    : CTableModel(parent)
{
    setObjectName(QStringLiteral("CallGraphDataModel"));
}

CallGraphNode* CCallGraphDataModel::NodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CallGraphNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CCallGraphDataModel::IndexOf(CallGraphNode* node, int column) const
{
    return node ? createIndex(node->row, column, node) : QModelIndex();
}

QModelIndex CCallGraphDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COL_COUNT)
        return {};
    if (!parent.isValid()) {
        if (size_t(row) >= g_topLevel.size())
            return {};
        return createIndex(row, column, g_topLevel[size_t(row)].get());
    }
    CallGraphNode* node = NodeOf(parent);
    if (!node || size_t(row) >= node->children.size())
        return {};
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex CCallGraphDataModel::parent(const QModelIndex& index) const
{
    CallGraphNode* node = NodeOf(index);
    if (!node || !node->parent)
        return {};
    // Parents are always given in column 0, matching rowCount, which reports children for that
    // column alone.
    return createIndex(node->parent->row, 0, node->parent);
}

int CCallGraphDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(g_topLevel.size());
    if (parent.column() > 0)
        return 0;
    const CallGraphNode* node = NodeOf(parent);
    return node ? int(node->children.size()) : 0;
}

int CCallGraphDataModel::columnCount(const QModelIndex&) const
{
    return COL_COUNT;
}

// Answers from nodes already built, so a child whose own children are still missing would show no
// expander. Hence the tree is kept one level ahead.
bool CCallGraphDataModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    const CallGraphNode* node = NodeOf(parent);
    return node && !node->children.empty();
}

QVariant CCallGraphDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COL_COUNT)
        return ColumnNames().at(section);
    return CTableModel::headerData(section, orientation, role);
}

// In the total columns a function without callees shows its local figure. With callees and any
// flag set the total is a lower bound and gets a plus sign, or is N/A when there is no usable
// figure.
QVariant CCallGraphDataModel::data(const QModelIndex& index, int role) const
{
    const CallGraphNode* node = NodeOf(index);
    if (!node)
        return {};
    const ELF_CALL_GRAPH_FUNC& f = node->function;
    const bool hasCalls = f.calleeCount > 0;
    const U64 codeLocal = f.end - f.start;
    const bool aborted = f.visits >= ELF_CG_MAX_VISITS;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case COL_NAME:
            return node->name;
        case COL_STACK_TOTAL:
            if (hasCalls) {
                if (f.flags != 0)
                    return f.totalStack <= 0 ? QStringLiteral("N/A")
                                             : FormatInt32Grouped(f.totalStack, true) + QLatin1Char('+');
                return FormatInt32Grouped(f.totalStack, true);
            }
            return f.ownStack < 0 ? QStringLiteral("N/A") : FormatInt32Grouped(f.ownStack, true);
        case COL_STACK_LOCAL:
            return f.ownStack < 0 ? QStringLiteral("N/A") : FormatInt32Grouped(f.ownStack, true);
        case COL_CODE_TOTAL:
            if (hasCalls) {
                if (f.flags != 0)
                    return f.pathSize == 0 ? QStringLiteral("N/A")
                                           : FormatUInt64Grouped(f.pathSize, true) + QLatin1Char('+');
                return FormatUInt64Grouped(f.pathSize, true);
            }
            return FormatUInt64Grouped(codeLocal, true);
        case COL_CODE_LOCAL:
            return FormatUInt64Grouped(codeLocal, true);
        case COL_DEPTH: {
            QString text = QString::number(f.depth);
            // The suffixes add up: depth 3 with recursion and an unknown callee reads "3 + R +
            // FP". Depth 0 never gets one, so a recursion leaf shows a bare 0.
            if (f.depth != 0) {
                if (f.flags & ELF_CG_RECURSION)
                    text += QStringLiteral(" + R");
                if (f.flags & ELF_CG_UNKNOWN_CALLEE)
                    text += QStringLiteral(" + FP");
                if (f.flags & ELF_CG_DEPTH_LIMIT)
                    text += QStringLiteral(" + ?");
            }
            return text;
        }
        case COL_CALLED_FROM: {
            QStringList parts;
            for (const CSrcLoc& loc : node->callSiteLocations)
                parts << SrcLocToString(loc);
            return parts.join(QStringLiteral(", "));
        }
        case COL_CALL_SITE_PC: {
            QStringList parts;
            for (const U64 a : node->callSiteAddresses)
                parts << FormatHexValue(a, Core::GetAddressHexDigits(), false, true, true);
            return parts.join(QStringLiteral(", "));
        }
        default:
            return {};
        }
    }
    // Gives the numbers behind the texts, with -1 where the stack and total columns show N/A.
    // Several call sites are represented by the first, and a top-level node, which has none, gives
    // 0. Name and Called From go on to the base class.
    if (role == ValueRole) {
        switch (index.column()) {
        case COL_STACK_TOTAL:
            if (hasCalls)
                return qlonglong(f.flags != 0 && f.totalStack <= 0 ? -1 : f.totalStack);
            return qlonglong(f.ownStack < 0 ? -1 : f.ownStack);
        case COL_STACK_LOCAL:
            return qlonglong(f.ownStack);
        case COL_CODE_TOTAL:
            if (hasCalls)
                return f.flags != 0 && f.pathSize == 0 ? qlonglong(-1) : qlonglong(f.pathSize);
            return qlonglong(codeLocal);
        case COL_CODE_LOCAL:
            return qulonglong(codeLocal);
        case COL_DEPTH:
            return qlonglong(f.depth);
        case COL_CALL_SITE_PC:
            return qulonglong(node->callSiteAddresses.isEmpty() ? 0 : node->callSiteAddresses.front());
        default:
            break;
        }
    }
    if (role == Qt::DecorationRole && index.column() == COL_DEPTH && aborted) {
        static const QIcon icon = GetIcon(QStringLiteral("exclamation-button.png"));
        return icon;
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() != COL_DEPTH)
            return QString();
        if (aborted)
            return QStringLiteral(
                "Stack usage analysis for this function exceeded the computation limit and was aborted prematurely");
    }
    return CTableModel::data(index, role);
}

void CCallGraphDataModel::Clear()
{
    ClearCache(0);
    beginResetModel();
    g_topLevel.clear();
    endResetModel();
}

void CCallGraphDataModel::BeginRebuild()
{
    ClearCache(0);
    beginResetModel();
}

void CCallGraphDataModel::EndRebuild()
{
    endResetModel();
}

void CCallGraphDataModel::BuildGrandchildren(CallGraphNode* node)
{
    if (!node)
        return;
    for (auto& child : node->children) {
        // Skips children already built and those without callees. An empty result must not reach
        // beginInsertRows, whose last row would then be -1.
        if (!child->children.empty() || !CallGraphBuildChildren(child.get()) || child->children.empty())
            continue;
        // Built first, then announced as inserted.
        std::vector<std::unique_ptr<CallGraphNode>> built;
        // The finished rows are taken out again so that rowCount still says 0 when beginInsertRows
        // is called, and put back before endInsertRows. Three new children are announced as rows 0
        // to 2. Swapping moves the owning pointers but not the nodes, so the parent links stay
        // valid.
        built.swap(child->children);
        beginInsertRows(IndexOf(child.get()), 0, int(built.size()) - 1);
        built.swap(child->children);
        endInsertRows();
    }
}
