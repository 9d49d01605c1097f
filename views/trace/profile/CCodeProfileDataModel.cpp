// The code profile's item model: rows, roles and the tree's upkeep.
#include "views/trace/profile/CCodeProfileDataModel.h"

#include "target/trace/CodeRangeRequests.h"

#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "symbols/SourceLocation.h"
#include "foundation/AddressRanges.h"
#include "foundation/AllOnes.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/AppPainting.h"
#include "ui/CTableSettings.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/CodeRangeRequests.h"
#include "target/trace/ExecutionCounters.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A QPointer turns null by itself when the model is destroyed, so Instance() can return null and
// callers such as ResetCodeProfile test for that.
QPointer<CCodeProfileDataModel> g_codeProfileModel;
// Milliseconds since the epoch of the last throttled dataChanged. It is shared by all models here,
// so an emission by one also starts the quiet time of another.
qint64 g_lastThrottledEmission = 0;

// Address 0 counts as missing only when the size is 0 too, so code that really starts at address 0
// keeps its address.
bool HasNoAddress(const CCodeProfileNode& node)
{
    return node.Address == U64_ALL_ONES || (node.Address == 0 && node.Size == 0);
}

// The percentages are compared exactly, without a tolerance: even the smallest shift makes
// RecountChanges report the node.
bool SameProfileCounters(const CP_COUNTERS& a, const CP_COUNTERS& b)
{
    return a.InstCount == b.InstCount && a.LineCount == b.LineCount && a.FetchCount == b.FetchCount
        && a.ExecCount == b.ExecCount && a.InstsCovered == b.InstsCovered && a.LinesCovered == b.LinesCovered
        && a.RunCount == b.RunCount && a.LoadPercent == b.LoadPercent && a.LineCoverage == b.LineCoverage
        && a.InstCoverage == b.InstCoverage;
}

QString CollapseBlanks(QString text)
{
    // Longer runs go first, because each pass replaces separate matches only once. Seven blanks
    // become 1 + 2 = 3 in the pass for five, and the pass for three makes that 1. A single pass
    // for two would leave four blanks as two.
    for (int n = 5; n >= 2; --n)
        text.replace(QString(n, QLatin1Char(' ')), QStringLiteral(" "));
    return text;
}

} // namespace

CCodeProfileDataModel::CCodeProfileDataModel(QObject* parent)
    : CTableModel(parent)
{
    setObjectName(QStringLiteral("CodeProfileDataModel"));
    PrepareStats();
    // Single shot: the timer only delivers the one emission that was held back, and
    // EmitDataChangedThrottled starts it again when another is.
    m_trailingEmission.setSingleShot(true);
    connect(&m_trailingEmission, &QTimer::timeout, this, &CCodeProfileDataModel::EmitDataChangedThrottled);
    // Passing this as the context ends the connection together with the model, so the lambda
    // cannot run on a destroyed one. The ranges are collected before the views are told to read
    // again.
    connect(&CodeRangeRequests::Instance(), &CodeRangeRequests::Changed, this, [this] {
        CollectCodeRanges();
        EmitDataChangedThrottled();
    });
}

CCodeProfileDataModel::~CCodeProfileDataModel() = default;

CCodeProfileDataModel* CCodeProfileDataModel::Instance()
{
    return g_codeProfileModel;
}

void CCodeProfileDataModel::SetInstance(CCodeProfileDataModel* model)
{
    g_codeProfileModel = model;
}

// The root and the excluded sets are passed as pointers to members, which stay valid when m_root
// is assigned a new tree. The options are a copy, so this has to run before counting or the
// counters would follow old options.
void CCodeProfileDataModel::PrepareStats()
{
    m_stats.root = &m_root;
    m_stats.options = m_options;
    m_stats.loadExcluded = &m_loadFilters.Excluded;
    m_stats.coverageExcluded = &m_coverageFilters.Excluded;
}

// Returns null for an invalid index and for one of another model, such as a proxy, whose internal
// pointer would not be a node. The pointer lasts only as long as the Children list that holds the
// node is left in place.
CCodeProfileNode* CCodeProfileDataModel::MutableNode(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CCodeProfileNode*>(index.internalPointer());
}

const CCodeProfileNode& CCodeProfileDataModel::NodeOf(const QModelIndex& index) const
{
    const CCodeProfileNode* node = MutableNode(index);
    return node ? *node : CCodeProfileNode::Empty();
}

// The root has no index of its own: it maps to the invalid index, which Qt's models use for the
// top. For other nodes Row must be up to date, since it is used unchecked.
QModelIndex CCodeProfileDataModel::IndexOf(const CCodeProfileNode& node, int column) const
{
    if (&node == &m_root || !node.Parent)
        return {};
    return createIndex(node.Row, column, const_cast<CCodeProfileNode*>(&node));
}

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return {};
    const CCodeProfileNode* node = parent.isValid() ? MutableNode(parent) : &m_root;
    // A placeholder never gets children, and a row past the end gives an invalid index instead of
    // a pointer outside the list.
    if (!node || (parent.isValid() && !node->IsDisplayable()) || size_t(row) >= node->Children.size())
        return {};
    return createIndex(row, column, const_cast<CCodeProfileNode*>(&node->Children[size_t(row)]));
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex& index) const
{
    const CCodeProfileNode* node = MutableNode(index);
    // A placeholder child keeps its parent too, so that views see a
    // consistent tree.
    if (!node || !node->Parent || node->Parent == &m_root)
        return {};
    // Only column 0 carries children, so a parent index is built there whatever column the child
    // has.
    return createIndex(node->Parent->Row, 0, node->Parent);
}

int CCodeProfileDataModel::rowCount(const QModelIndex& parent) const
{
    // The invalid index of the root has column -1 and passes this test; cells right of column 0
    // have no rows below them.
    if (parent.column() > 0)
        return 0;
    const CCodeProfileNode* node = parent.isValid() ? MutableNode(parent) : &m_root;
    return node ? int(node->Children.size()) : 0;
}

int CCodeProfileDataModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

// Placeholder children count as well, so a node that ExpandNode has yet to fill can still be
// opened in a view.
bool CCodeProfileDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) != 0;
}

bool CCodeProfileDataModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = CTableModel::flags(index);
    // setData relies on this flag to let through only these two columns, so a new checkable column
    // needs a branch there as well.
    if ((index.column() == COL_INST_COVERAGE || index.column() == COL_LOAD) && NodeOf(index).IsDisplayable())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void CCodeProfileDataModel::Clear()
{
    BeginReset();
    m_root = CCodeProfileNode();
    m_dataFetchCountStale = true;
    // With the maxima at 0, BarBrush scales its bars against 100 until the next count.
    m_stats.MaxLoad = m_stats.MaxInstCoverage = m_stats.MaxLineCoverage = 0;
    EndReset();
}

// The nodes keep their resolved text apart from the table's value cache. Both have to be dropped,
// or GetDisplayText would go on returning the stored names.
void CCodeProfileDataModel::ClearValueCache()
{
    m_root.ClearTextResolved();
    ClearCache(RefreshRateRole + 1);
}

// Counts the whole tree and then notes the counters' change mark, from which the next Recount can
// work incrementally. The data fetch total is only marked stale here and summed when someone asks
// for it.
void CCodeProfileDataModel::UpdateStatistics()
{
    PrepareStats();
    ::UpdateStatistics(m_stats);
    m_countedMark = ExecCounterChangeMark();
    m_haveCountedMark = true;
    m_dataFetchCountStale = true;
}

// Counts only what changed since the last mark if the counters can still tell, and the whole tree
// otherwise. Returns true when a column's maximum moved: the bars are scaled by it, so rows with
// unchanged counters then look different too.
bool CCodeProfileDataModel::Recount(std::vector<const CCodeProfileNode*>* counted)
{
    // Copied first because the count below overwrites the maxima in m_stats.
    const float maxima[3] = {m_stats.MaxLoad, m_stats.MaxInstCoverage, m_stats.MaxLineCoverage};
    std::vector<U64> changed;
    PrepareStats();
    m_stats.countsChanged = counted;
    if (m_haveCountedMark && ExecCounterChangesSince(m_countedMark, &changed)) {
        ::UpdateStatisticsAt(m_stats, changed);
        m_countedMark = ExecCounterChangeMark();
        // Combined with the old flag, so that a recount without data changes does not hide an
        // earlier one that DataFetchCount has not yet taken in.
        m_dataFetchCountStale = m_dataFetchCountStale || m_stats.dataRangesChanged;
    } else {
        UpdateStatistics();
    }
    // The list belongs to the caller. Left set, the pointer would make a later count write to a
    // list that may be gone.
    m_stats.countsChanged = nullptr;
    return maxima[0] != m_stats.MaxLoad || maxima[1] != m_stats.MaxInstCoverage || maxima[2] != m_stats.MaxLineCoverage;
}

CCodeProfileDataModel::CountChanges CCodeProfileDataModel::RecountChanges(
    const std::vector<const CCodeProfileNode*>& watched)
{
    // Only the watched nodes are compared before and after: every node's
    // share of the load moves with each step, so comparing the whole tree
    // would cost its size at every refresh. The buffer stays between
    // refreshes.
    m_countersBefore.clear();
    // Two entries per watched node, all before filtered: node 3 has entries 6 and 7, which the
    // loop after the recount reads as 2 * i and 2 * i + 1.
    for (const CCodeProfileNode* node : watched) {
        m_countersBefore.push_back(node->Counters[CP_ALL]);
        m_countersBefore.push_back(node->Counters[CP_FILTERED]);
    }
    CountChanges changes;
    changes.rescaled = Recount(&changes.counted);
    for (size_t i = 0; i < watched.size(); ++i) {
        const CCodeProfileNode& node = *watched[i];
        if (!SameProfileCounters(m_countersBefore[2 * i], node.Counters[CP_ALL])
            || !SameProfileCounters(m_countersBefore[2 * i + 1], node.Counters[CP_FILTERED]))
            changes.watched.push_back(&node);
    }
    return changes;
}

// Spreads the counting of changed code over several calls, at most limit ranges in each, and
// returns true once nothing is left. With 250 ranges and a limit of 100 the calls stop at 100, 200
// and 250 and return false, false, true. The limit must be above 0 for the work to advance. The
// counted mark stays put, so Recount still sees every change.
bool CCodeProfileDataModel::CountAhead(size_t limit)
{
    if (m_aheadRanges.empty()) {
        m_aheadNext = 0;
        std::vector<U64> changed;
        if (!m_haveCountedMark || !ExecCounterChangesSince(m_countedMark, &changed))
            return true;
        CollectChangedCodeRanges(m_root, changed, &m_aheadRanges);
        // Few enough ranges for one call are not counted here at all; they are left to the recount
        // itself.
        if (m_aheadRanges.size() <= limit) {
            m_aheadRanges.clear();
            return true;
        }
    }
    const size_t end = std::min(m_aheadRanges.size(), m_aheadNext + limit);
    for (; m_aheadNext < end; ++m_aheadNext)
        CountCodeRangeAhead(m_aheadRanges[m_aheadNext]);
    if (m_aheadNext < m_aheadRanges.size())
        return false;
    m_aheadRanges.clear();
    return true;
}

// The sum over the tree is taken at most once per change, on the first call after the flag was
// set.
U64 CCodeProfileDataModel::DataFetchCount()
{
    if (m_dataFetchCountStale) {
        m_dataFetchCount = GetSubtreeDataFetchCount(m_root);
        m_dataFetchCountStale = false;
    }
    return m_dataFetchCount;
}

// Widens the range to whole rows. Both indexes need the same parent, as dataChanged requires; if
// either is invalid nothing is emitted.
void CCodeProfileDataModel::AnnounceRows(const QModelIndex& first, const QModelIndex& last)
{
    if (first.isValid() && last.isValid())
        emit dataChanged(first.siblingAtColumn(0), last.siblingAtColumn(COLUMN_COUNT - 1));
}

void CCodeProfileDataModel::UpdateInstLineCounts(int block)
{
    PrepareStats();
    ::UpdateInstLineCounts(m_stats, m_root, block);
}

void CCodeProfileDataModel::Rebuild(bool lazy, bool sort)
{
    m_lazy = lazy;
    BeginReset();
    // All nodes are replaced here, so earlier node pointers and indexes are dead. That is why it
    // happens between BeginReset and EndReset.
    m_root = BuildCodeProfileTree(m_options, lazy, sort, HasOwner());
    m_lazy = false;
    CollectCodeRanges();
    UpdateInstLineCounts(CP_ALL);
    UpdateInstLineCounts(CP_FILTERED);
    UpdateStatistics();
    EndReset();
    ApplyFilterList(m_loadFilters, 0);
    ApplyFilterList(m_coverageFilters, 0);
    // The filtered instruction and line counts above were taken before the coverage filters were
    // applied to the new tree, so they are taken again if there are any. The closing
    // UpdateStatistics then works with both filter lists in place.
    if (!m_coverageFilters.Filters.isEmpty())
        UpdateInstLineCounts(CP_FILTERED);
    UpdateStatistics();
}

void CCodeProfileDataModel::SetRoot(const CCodeProfileNode& node)
{
    BeginReset();
    m_root = node;
    m_root.Parent = nullptr;
    // The copied nodes live at new addresses, so their parent links have to be set to this tree
    // before a view asks for parent().
    m_root.UpdateChildLinks();
    UpdateStatistics();
    EndReset();
}

// The cost follows what the option touches: grouping changes the shape of the tree and needs a
// rebuild, whose reset already refreshes the views; parent-relative load changes the numbers and
// needs a recount before the repaint; other options need only the repaint.
void CCodeProfileDataModel::SetOption(U32 option, bool on)
{
    m_options = on ? (m_options | option) : (m_options & ~option);
    m_stats.options = m_options;
    if (option == CP_OPTION_GROUP_BY_FILES)
        Rebuild(true, false);
    else if (option == CP_OPTION_PARENT_RELATIVE_LOAD)
        UpdateStatistics();
    else
        EmitDataChanged(QModelIndex(), QModelIndex());
    if (option == CP_OPTION_PARENT_RELATIVE_LOAD)
        EmitDataChanged(QModelIndex(), QModelIndex());
}

// Fills in the children of a node that has none or only placeholders. Returns true if it rebuilt
// the node, false if there was nothing to do. Pointers and indexes to its former children are
// invalid afterwards.
bool CCodeProfileDataModel::ExpandNode(const QModelIndex& index, bool renewLinks)
{
    CCodeProfileNode* node = MutableNode(index);
    if (!node || !node->IsDisplayable())
        return false;
    bool needed = false;
    if (node->Kind == CP_NODE_FUNCTION || node->Kind == CP_NODE_NO_FUNCTION)
        needed = !node->HasDisplayableChildren();
    else if (node->Kind == CP_NODE_FILE || node->Kind == CP_NODE_NO_SOURCE)
        needed = node->Children.empty() || !node->Children.front().HasDisplayableChildren();
    if (!needed)
        return false;
    // The new subtree is built and counted in a copy, so the model keeps showing its old rows
    // until their removal is announced.
    CCodeProfileNode copy = *node;
    RebuildCodeProfileNode(copy, m_options);
    PrepareStats();
    ::UpdateInstLineCounts(m_stats, copy, CP_FILTERED);
    ::UpdateInstLineCounts(m_stats, copy, CP_ALL);
    const QModelIndex column0 = index.sibling(index.row(), 0);
    if (!node->Children.empty()) {
        // Removal and insertion are announced separately because the number of children usually
        // differs. Each change of the list has to lie between its own begin and end call, or views
        // and proxies would hold wrong rows.
        beginRemoveRows(column0, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    if (!copy.Children.empty())
        beginInsertRows(column0, 0, int(copy.Children.size()) - 1);
    // The assignment overwrites the node's own place in the tree as well, so its parent and row
    // are saved here and put back after it.
    CCodeProfileNode* parent = node->Parent;
    const int row = node->Row;
    *node = std::move(copy);
    node->Parent = parent;
    node->Row = row;
    // The links must be right before endInsertRows, since views then call index() and parent(),
    // which read Parent and Row.
    node->UpdateChildLinks();
    if (renewLinks)
        m_root.UpdateChildLinks();
    // The same condition as for beginInsertRows, now asked of the node because the copy has been
    // moved from. The two calls must stay paired.
    if (!node->Children.empty())
        endInsertRows();
    UpdateStatistics();
    return true;
}

bool CCodeProfileDataModel::IsExcluded(const CCodeProfileNode& node, int filterType) const
{
    // Looked up by hash and not by node address, so an exclusion still applies to a node with the
    // same hash after a rebuild.
    return FilterSet(filterType).Excluded.contains(node.GetHash());
}

// Gathers ranges from source files, functions, labels outside functions and the windows' requests.
// The same code can come from several of these, so the list is merged only after all have been
// added.
void CCodeProfileDataModel::CollectCodeRanges()
{
    m_codeRanges.clear();
    for (const SourceFileId file : GetSourceFileList()) {
        for (const CAddrRange& r : GetSourceFileRangeList(file)) {
            if (IsUsableProfileRange(r))
                m_codeRanges.append(r);
        }
    }
    for (const ELF_SYM_HANDLE handle : GetFunctionList()) {
        const CAddrRange r = GetSymAddrRange(handle);
        if (IsUsableProfileRange(r))
            m_codeRanges.append(r);
    }
    for (const CodeLabel& label : GetCodeLabelsOutsideFunctions()) {
        if (IsUsableProfileRange(label.range))
            m_codeRanges.append(label.range);
    }
    for (const QAddrRanges& ranges : CodeRangeRequests::Instance().All()) {
        for (const CAddrRange& r : ranges) {
            if (IsUsableProfileRange(r))
                m_codeRanges.append(r);
        }
    }
    MergeAddressRanges(m_codeRanges, 512);
}

void CCodeProfileDataModel::SetWindowCodeRanges(QObject* window, const QAddrRanges& ranges)
{
    // The table announces the change; every model recollects from it.
    CodeRangeRequests::Instance().Set(window, ranges);
}

void CCodeProfileDataModel::EmitDataChangedThrottled()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 since = now - g_lastThrottledEmission;
    if (since <= 200) {
        // A change inside the quiet time is shown once it ends, so a reset
        // right after a refresh does not leave the old counts on screen.
        if (!m_trailingEmission.isActive())
            m_trailingEmission.start(int(201 - since));
        return;
    }
    // This emission covers whatever the timer was waiting to show.
    m_trailingEmission.stop();
    g_lastThrottledEmission = now;
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, COLUMN_COUNT - 1));
}

QString CodeProfileSourceLineText(const CSrcLoc& loc)
{
    const QString& file = loc.GetFileText(true);
    // The offset of column 1 in the text just loaded (a column of 0 would
    // stand on the end of the line before).
    const CSrcLoc lineStart{loc.fileId, loc.line, 1, 0};
    // An offset equal to the size is allowed: it is an empty last line and yields empty text.
    const int offset = SrcLocTextOffsetIn(file, lineStart);
    if (file.isEmpty() || offset < 0 || offset > file.size())
        return {};
    const qsizetype end = file.indexOf(QLatin1Char('\n'), offset);
    // Without a further line feed this is the last line, and a length of -1 takes the rest of the
    // text.
    QString text = file.mid(offset, end < 0 ? -1 : end - offset);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// True when no top-level node has children, which includes an empty tree. A placeholder counts as
// a child.
bool CCodeProfileDataModel::IsFlat() const
{
    for (const CCodeProfileNode& child : m_root.Children) {
        if (!child.Children.empty())
            return false;
    }
    return true;
}

// Resolves the text of instructions and source lines on first display and stores it in the node,
// which is why constness is cast away. If no text can be had, TextResolved stays false and the
// next call tries again.
QString CCodeProfileDataModel::GetDisplayText(const CCodeProfileNode& node) const
{
    auto& n = const_cast<CCodeProfileNode&>(node);
    if (node.Kind == CP_NODE_INSTRUCTION) {
        if (node.TextResolved)
            return node.Name;
        QString text = GetInstructionText(node.Address);
        // Empty text that is already cached is not analyzed again. Otherwise the whole function is
        // tried first, and the single instruction only if that returns 0.
        if (text.isEmpty() && !IsInstructionTextCached(node.Address)) {
            if (AnalyzeFunctionAt(node.Address) == 0)
                AnalyzeInstruction(node.Address);
            text = GetInstructionText(node.Address);
        }
        if (text.isEmpty())
            return node.Name;
        n.Name = CodeProfileAddressText(node.Address, false, true) + QStringLiteral("  ") + CollapseBlanks(text);
        n.TextResolved = true;
        return n.Name;
    }
    if (node.Kind == CP_NODE_LINE) {
        if (node.TextResolved)
            return node.Name;
        const QString text = CodeProfileSourceLineText(node.SrcLoc).trimmed();
        if (!text.isEmpty()) {
            n.Name = FormatUInt32Grouped(node.SrcLoc.line, true) + QStringLiteral(": ") + text;
            n.TextResolved = true;
        }
        return node.Name;
    }
    return node.Name;
}

QString CCodeProfileDataModel::CoverageText(const CCodeProfileNode& node, int column) const
{
    if (IsExcluded(node, CP_FILTER_COVERAGE))
        return {};
    const CP_COUNTERS& c = node.Counters[CP_FILTERED];
    const bool lines = column == COL_SOURCE_COVERAGE;
    const U32 count = lines ? c.LineCount : c.InstCount;
    // Tells a node with nothing to cover from one with 0 percent covered. Otherwise the percentage
    // is followed by the counts, such as (3/4) for three of four lines.
    if (count == 0)
        return QStringLiteral("  N/A");
    const float percent = lines ? c.LineCoverage : c.InstCoverage;
    const U64 covered = lines ? c.LinesCovered : c.InstsCovered;
    return FormatPercent(percent, 1) + QLatin1Char(' ') + QLatin1Char('(') + FormatUInt64Grouped(covered, true)
         + QLatin1Char('/') + FormatUInt32Grouped(count, true) + QLatin1Char(')');
}

QVariant CCodeProfileDataModel::Icon(const CCodeProfileNode& node) const
{
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
        return GetIcon(QStringLiteral("function-single.png"));
    case CP_NODE_FILE:
        return GetIcon(GetSourceFileAddrRange(node.SrcLoc.fileId).size ? QStringLiteral("document-binary.png")
                                                                      : QStringLiteral("document-empty.png"));
    case CP_NODE_LINE:
        return GetIcon(node.SrcLoc.line ? QStringLiteral("document-attribute-c.png")
                                        : QStringLiteral("document-empty.png"));
    case CP_NODE_INSTRUCTION:
        // An instruction below a displayable parent goes without an icon; one without such a
        // parent gets the block icon.
        if (!node.Parent || !node.Parent->IsDisplayable())
            return GetIcon(QStringLiteral("document-block.png"));
        return {};
    case CP_NODE_NO_SOURCE:
    case CP_NODE_FUNC_NO_SOURCE:
        return GetIcon(QStringLiteral("document-empty.png"));
    default:
        return {};
    }
}

QVariant CCodeProfileDataModel::BarBrush(const QModelIndex& index, const CCodeProfileNode& node) const
{
    if (!HasOwner() || !node.IsDisplayable())
        return {};
    if (m_owner.currentIndex) {
        const QModelIndex current = m_owner.currentIndex();
        // All cells of a row share one node pointer, so comparing it leaves out the bars of the
        // whole current row, whatever column is current.
        if (current.isValid() && current.internalPointer() == index.internalPointer())
            return {};
    }
    // Bars are relative to the column's highest value: with a maximum load of 40, a node at 10
    // fills a quarter. Before there is a maximum, 100 is used, which also avoids dividing by 0.
    const CP_COUNTERS& c = node.Counters[CP_FILTERED];
    double fraction = 0;
    const int column = index.column();
    if (column == COL_INST_COVERAGE && !IsExcluded(node, CP_FILTER_COVERAGE))
        fraction = c.InstCoverage / (m_stats.MaxInstCoverage > 0 ? m_stats.MaxInstCoverage : 100.0f);
    else if (column == COL_SOURCE_COVERAGE && !IsExcluded(node, CP_FILTER_COVERAGE))
        fraction = c.LineCoverage / (m_stats.MaxLineCoverage > 0 ? m_stats.MaxLineCoverage : 100.0f);
    else if (column == COL_LOAD && !IsExcluded(node, CP_FILTER_LOAD))
        fraction = c.LoadPercent / (m_stats.MaxLoad > 0 ? m_stats.MaxLoad : 100.0f);
    // The comparison also turns a value that is not a number into 0, since it is false for one.
    fraction = fraction > 0 ? qMin(fraction, 1.0) : 0.0;
    QColor bar = GetApplicationColor(COLOR_PROGRESS_BAR_PROGRESS);
    // A coverage bar that reaches the column's maximum is drawn stronger: a saturation of 80
    // becomes 200, while 120 would give 300 and is capped at 255.
    if (column != COL_LOAD && std::fabs(fraction - 1.0) < 1e-15) {
        bar = QColor::fromHsv(bar.hsvHue(), qMin(255, int(bar.hsvSaturation() * 2.5)), bar.value(), 255);
    }
    // These two columns have a check box, so the bar starts to the right of its width.
    const int offset =
        (column == COL_INST_COVERAGE || column == COL_LOAD) ? QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth) : 0;
    const int width = m_owner.columnWidth ? m_owner.columnWidth(column) : 0;
    const QColor base = QApplication::palette().color(QPalette::Base);
    return QVariant::fromValue(CreateBaseGradientBrush(offset, width, fraction, bar, base, base));
}

QVariant CCodeProfileDataModel::SortKey(const CCodeProfileNode& node, int column) const
{
    if (!node.IsDisplayable())
        return 0;
    const bool descending = HasOwner() && m_owner.sortDescending && m_owner.sortDescending();
    if (column == COL_NAME) {
        if (node.Kind == CP_NODE_LINE)
            return descending ? double(0x7FFFFFFFu - node.SrcLoc.line) : double(node.SrcLoc.line);
        if (node.Kind == CP_NODE_INSTRUCTION)
            return descending ? double(~node.Address) : double(node.Address);
        return {};
    }
    const CP_COUNTERS& c = node.Counters[(m_options & CP_OPTION_SORT_RESPECTS_FILTERS) ? CP_FILTERED : CP_ALL];
    switch (column) {
    case COL_SOURCE_COVERAGE:
        return double(c.LineCoverage);
    case COL_INST_COVERAGE:
        return double(c.InstCoverage);
    case COL_RUN_COUNT:
        return double(c.RunCount);
    case COL_FETCH_COUNT:
        return double(c.FetchCount);
    case COL_LOAD:
        return double(c.LoadPercent);
    default:
        return {};
    }
}

QVariant CCodeProfileDataModel::SecondarySortKey(const CCodeProfileNode& node, int column) const
{
    const CP_COUNTERS& c = node.Counters[(m_options & CP_OPTION_SORT_RESPECTS_FILTERS) ? CP_FILTERED : CP_ALL];
    if (column == COL_INST_COVERAGE)
        return double(c.InstCount);
    // The negative keys lie below any line count and give these special nodes a fixed order among
    // themselves. Sorting by instruction coverage has returned above and uses the instruction
    // count for them too.
    switch (node.Kind) {
    case CP_NODE_UNACCOUNTED:
        return -4.0;
    case CP_NODE_NO_SOURCE:
        return -3.0;
    case CP_NODE_FUNC_NO_SOURCE:
        return -2.0;
    default:
        return column == COL_SOURCE_COVERAGE ? QVariant(double(c.LineCount)) : QVariant();
    }
}

QVariant CCodeProfileDataModel::data(const QModelIndex& index, int role) const
{
    const CCodeProfileNode& node = NodeOf(index);
    const int column = index.column();
    QVariant answer;
    // These roles are answered before the node is looked at, so placeholder rows and invalid
    // indexes get them as well.
    switch (role) {
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((column == COL_RUN_COUNT || column == COL_FETCH_COUNT ? Qt::AlignRight : Qt::AlignLeft)
                          | Qt::AlignVCenter));
    case ToolTipTitleColumnRole:
        return 0;
    case ResizeOnExpandRole:
    case ResizeOnCollapseRole:
        return false;
    default:
        break;
    }
    if (!node.IsDisplayable())
        return role == RegularRowRole ? QVariant(0) : CTableModel::data(index, role);
    const CP_COUNTERS& all = node.Counters[CP_ALL];
    const CP_COUNTERS& filtered = node.Counters[CP_FILTERED];
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case COL_NAME:
            answer = GetDisplayText(node);
            break;
        case COL_SOURCE_COVERAGE:
        case COL_INST_COVERAGE:
            answer = CoverageText(node, column);
            break;
        case COL_RUN_COUNT:
            // A run count needs code to refer to: without an address and without ranges the cell
            // shows N/A. The node for code without source is exempt and shows its number.
            answer = HasNoAddress(node) && node.Ranges.isEmpty() && node.Kind != CP_NODE_NO_SOURCE
                       ? QStringLiteral("N/A")
                       : FormatUInt64Grouped(all.RunCount, true);
            break;
        case COL_FETCH_COUNT:
            answer = FormatUInt64Grouped(all.FetchCount, true);
            break;
        case COL_LOAD:
            // An empty string is still a valid QVariant, so an excluded node shows a blank cell
            // and the base class is not asked. The same holds for the empty text from
            // CoverageText.
            answer = IsExcluded(node, CP_FILTER_LOAD) ? QString() : FormatPercent(filtered.LoadPercent, 2);
            break;
        default:
            break;
        }
        break;
    case Qt::DecorationRole:
        if (column == COL_NAME)
            answer = Icon(node);
        break;
    case Qt::ToolTipRole:
        answer = node.GetName();
        break;
    case Qt::FontRole:
        // Instruction rows use the font of the load column in every column.
        if (settings)
            answer = settings->ColumnFont(node.Kind == CP_NODE_INSTRUCTION ? COL_LOAD : column);
        else
            answer = GetApplicationFont(6);
        break;
    case Qt::BackgroundRole:
        if (column == COL_SOURCE_COVERAGE || column == COL_INST_COVERAGE || column == COL_LOAD)
            answer = BarBrush(index, node);
        break;
    case Qt::ForegroundRole:
        if (column == COL_NAME && node.Kind == CP_NODE_INSTRUCTION)
            answer = ShiftColorLightness(GetTextColor(true), 80);
        else if (column == COL_NAME && node.Kind == CP_NODE_LINE)
            answer = QColor(0, 0, 1);
        break;
    case Qt::CheckStateRole:
        if (column == COL_LOAD)
            answer = GetFilterCheckState(node, CP_FILTER_LOAD);
        else if (column == COL_INST_COVERAGE)
            answer = GetFilterCheckState(node, CP_FILTER_COVERAGE);
        break;
    case ValueRole:
        answer = SortKey(node, column);
        break;
    case SecondaryValueRole:
        answer = SecondarySortKey(node, column);
        break;
    case RegularRowRole: {
        int regular = 1;
        // Excluded nodes stop being regular rows only while sorting respects the filters, and only
        // in the columns of the filter concerned. Source lines and instructions are left out of
        // this rule.
        if ((m_options & CP_OPTION_SORT_RESPECTS_FILTERS) && node.Kind != CP_NODE_LINE
            && node.Kind != CP_NODE_INSTRUCTION
            && ((column == COL_LOAD && IsExcluded(node, CP_FILTER_LOAD))
                || ((column == COL_SOURCE_COVERAGE || column == COL_INST_COVERAGE)
                    && IsExcluded(node, CP_FILTER_COVERAGE))))
            regular = 0;
        if (column == COL_NAME && (node.Kind == CP_NODE_UNACCOUNTED || node.Kind == CP_NODE_NO_SOURCE))
            regular = 0;
        answer = regular;
        break;
    }
    default:
        break;
    }
    // An answer that was never set falls through to the base class, so the cases above can simply
    // break for columns they do not handle.
    return answer.isValid() ? answer : CTableModel::data(index, role);
}

// The new value is not read: the command is picked from whether the node is excluded at this
// moment, so each call asks for the opposite state.
bool CCodeProfileDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable)) {
        const CCodeProfileNode& node = NodeOf(index);
        if (index.column() == COL_LOAD)
            RunFilterCommand(IsExcluded(node, CP_FILTER_LOAD) ? 236 : 235, node);
        else
            RunFilterCommand(IsExcluded(node, CP_FILTER_COVERAGE) ? 239 : 238, node);
        return true;
    }
    return CTableModel::setData(index, value, role);
}

QVariant CCodeProfileDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // Indexed by section, so the order of the titles has to match the column constants.
        static const char* const titles[COLUMN_COUNT] = {"Function",  "Source Coverage", "Inst. Coverage",
                                                         "Run Count", "Fetch Count",     "Load"};
        if (section >= 0 && section < COLUMN_COUNT)
            return QString::fromLatin1(titles[section]);
    }
    return CTableModel::headerData(section, orientation, role);
}

// Asks a connected device to flush its trace buffer, then clears the counters, which happens even
// without a device or model. The statistics must be counted after the clearing, or the views would
// be sent the old numbers. If the throttle holds the update back, its timer delivers it.
void ResetCodeProfile()
{
    if (CDevice* device = CDevice::Current(); device && device->IsConnected())
        device->FlushSimpleInstTraceBufferAsync();
    ResetExecutionCounters();
    if (CCodeProfileDataModel* model = CCodeProfileDataModel::Instance()) {
        model->UpdateStatistics();
        model->EmitDataChangedThrottled();
    }
}
