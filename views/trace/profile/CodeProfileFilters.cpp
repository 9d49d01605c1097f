// The code profile's load and coverage filters: patterns, the walk that
// marks matching nodes in an exclusion set, and what the views show of them.
#include "views/trace/profile/CCodeProfileDataModel.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "ui/CStatusBar.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// A pattern names an address when it starts with "0x" or a digit: a name
// such as "add" or "fade" stays a name.
bool ParseFilterAddress(const QString& text, U64* value)
{
    // The number is read as hexadecimal with or without the prefix, so "0x10" and "10" both give
    // 16. A text that starts with a digit but holds other characters, such as "2nd", fails in the
    // conversion and stays a name; value is then left as it was.
    QString digits = text.trimmed();
    const bool prefixed = digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (prefixed)
        digits = digits.mid(2);
    else if (digits.isEmpty() || !digits.front().isDigit())
        return false;
    bool ok = false;
    const U64 v = digits.toULongLong(&ok, 16);
    if (ok && value)
        *value = v;
    return ok;
}

// A star is special at the two ends of the pattern only. Elsewhere it is an ordinary character, so
// "ma*n" fits just the name "ma*n". Case matters in all comparisons of text.
bool MatchesPattern(const QString& name, const QString& pattern)
{
    if (pattern == QLatin1String("*"))
        return true;
    const bool head = pattern.startsWith(QLatin1Char('*'));
    const bool tail = pattern.endsWith(QLatin1Char('*'));
    // With fewer than two characters there are no two separate stars. "*init*" looks for the 6 - 2
    // = 4 characters from position 1, "init"; "**" looks for an empty text, which any name
    // contains.
    if (head && tail && pattern.size() >= 2)
        return name.contains(pattern.mid(1, pattern.size() - 2));
    if (head)
        return name.endsWith(pattern.mid(1));
    if (tail)
        return name.startsWith(pattern.left(pattern.size() - 1));
    // Addresses are compared by value, so the pattern "0x100" finds the name "0x00000100" although
    // the texts differ.
    U64 a = 0;
    U64 b = 0;
    if (ParseFilterAddress(name, &a) && ParseFilterAddress(pattern, &b) && a == b)
        return true;
    return name == pattern;
}

// Marks the node and its descendants one by one, so that a later include of one child leaves its
// siblings excluded by their own marks.
void AddToExclusionSet(const CCodeProfileNode& node, CP_FILTER_SET& set, U64 depth)
{
    if (depth > CP_MAX_DEPTH)
        return;
    set.Excluded.insert(node.GetHash(), true);
    // The limit is used up by rows as well as by levels: the child in row 4 of a node at depth 2
    // is visited with 2 + 4 + 1 = 7.
    for (const CCodeProfileNode& child : node.Children)
        AddToExclusionSet(child, set, depth + U64(child.Row) + 1);
}

void RemoveFromExclusionSet(const CCodeProfileNode& node, CP_FILTER_SET& set, U64 depth)
{
    if (depth > CP_MAX_DEPTH)
        return;
    set.Excluded.remove(node.GetHash());
    // A mark on a node speaks for everything below it, so the parent's mark has to go once this
    // node is back in.
    if (node.Parent)
        set.Excluded.remove(node.Parent->GetHash());
    for (const CCodeProfileNode& child : node.Children)
        RemoveFromExclusionSet(child, set, depth + U64(child.Row) + 1);
}

// 0 none of the leaves excluded, 1 some, 2 all.
int ExcludedLeaves(const CCodeProfileNode& node, const CodeProfileExclusionSet& set)
{
    if (node.Children.empty())
        return set.contains(node.GetHash()) ? 2 : 0;
    bool any = false;
    bool all = true;
    for (const CCodeProfileNode& child : node.Children) {
        // A marked child counts as wholly excluded without a look at its own children. With one of
        // two children marked, any is true and all is false, which gives 1.
        const int state = set.contains(child.GetHash()) ? 2 : ExcludedLeaves(child, set);
        any = any || state != 0;
        all = all && state == 2;
    }
    return all ? 2 : (any ? 1 : 0);
}

// The place of a kind in the list of excluded nodes: files, then functions, then lines, then
// instructions. CollectExcludedNodes drops a node of rank -1, and uses the others as an index into
// its four lists.
int ExcludedListRank(int kind)
{
    switch (kind) {
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
        return 0;
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
    case CP_NODE_NO_FUNCTION:
        return 1;
    case CP_NODE_LINE:
    case CP_NODE_FUNC_NO_SOURCE:
        return 2;
    case CP_NODE_INSTRUCTION:
        return 3;
    default:
        return -1;
    }
}

// Finds the topmost marked nodes. The walk stops at a mark, as it covers the nodes below, which
// would otherwise be listed a second time under their excluded parent.
void CollectExcluded(const CCodeProfileNode& node, const CodeProfileExclusionSet& set,
                     std::vector<CCodeProfileNode>& found)
{
    if (set.contains(node.GetHash())) {
        found.push_back(node);
        return;
    }
    if (node.HasDisplayableChildren()) {
        for (const CCodeProfileNode& child : node.Children)
            CollectExcluded(child, set, found);
    }
}

} // namespace

// Any filter type other than CP_FILTER_LOAD selects the coverage set.
const CP_FILTER_SET& CCodeProfileDataModel::FilterSet(int filterType) const
{
    return filterType == CP_FILTER_LOAD ? m_loadFilters : m_coverageFilters;
}

CP_FILTER_SET& CCodeProfileDataModel::MutableFilterSet(int filterType)
{
    return filterType == CP_FILTER_LOAD ? m_loadFilters : m_coverageFilters;
}

// Both sets are in place before PrepareStats runs, so it never sees a new load set beside an old
// coverage set.
void CCodeProfileDataModel::SetFilterSets(const CP_FILTER_SET& load, const CP_FILTER_SET& coverage)
{
    m_loadFilters = load;
    m_coverageFilters = coverage;
    PrepareStats();
}

// Patterns are appended and then applied from the first new one on; the marks of earlier filters
// are already in the exclusion set.
void CCodeProfileDataModel::AddFilters(const QStringList& patterns, bool include, int filterType)
{
    CP_FILTER_SET& set = MutableFilterSet(filterType);
    int first = int(set.Filters.size());
    for (const QString& pattern : patterns) {
        // A lone star overrides whatever came before it, so older entries are dropped and the
        // start moves to 0. Adding "a", "*", "b" to a list of three leaves "*" and "b", both to be
        // applied.
        if (pattern == QLatin1String("*")) {
            set.Filters.clear();
            first = 0;
        }
        set.Filters.append({pattern, U64_ALL_ONES, include ? 1 : 0});
    }
    ApplyFilterList(set, first);
    if (filterType != CP_FILTER_LOAD)
        UpdateInstLineCounts(CP_FILTERED);
    UpdateStatistics();
    EmitDataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileDataModel::ApplyFilterList(CP_FILTER_SET& set, int first)
{
    // Returning before StartProgress keeps it paired with EndProgress below.
    if (first >= set.Filters.size())
        return;
    CStatusBar* status = CStatusBar::Instance();
    status->StartProgress(0, int(set.Filters.size()) - first, true);
    status->SetProgressMessage(QStringLiteral("Applying code profile filters..."));
    status->SetProgressValue(1);
    for (int i = first; i < set.Filters.size(); ++i) {
        status->SetProgressValue(i - first + 1);
        CP_FILTER& filter = set.Filters[i];
        // The address is worked out anew on each application: first as a number, then as a source
        // location. If neither succeeds it stays at all ones, and the filter goes by name alone.
        filter.Address = U64_ALL_ONES;
        U64 address = 0;
        if (ParseFilterAddress(filter.Pattern, &address)) {
            filter.Address = address;
        } else {
            const U64 line = GetSourceLineAddr(ParseSourceLocation(filter.Pattern));
            if (line != U64_ALL_ONES)
                filter.Address = line;
        }
        ApplyFilter(m_root, filter, set, 0);
        // Lets the window repaint during a long list, while user input is held back so that no
        // second filter command can start from it.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    status->EndProgress();
    m_root.UpdateChildLinks();
}

void CCodeProfileDataModel::ApplyFilter(CCodeProfileNode& node, const CP_FILTER& filter, CP_FILTER_SET& set,
                                        U64 depth)
{
    if (depth > CP_MAX_DEPTH)
        return;
    // The address only prunes the walk; MatchesPattern still decides on the mark. A function at
    // 0x100 of size 0x20 is entered for 0x11F and skipped for 0x120. Subtracting, after the first
    // comparison has ruled out a wrap, avoids an overflow of start plus size.
    if (filter.Address != U64_ALL_ONES && node.Kind == CP_NODE_FUNCTION
        && !(filter.Address >= node.Address && filter.Address - node.Address < node.Size))
        return;
    if (MatchesPattern(node.GetName(), filter.Pattern)) {
        // Everything back in: also the marks of placeholders that were
        // replaced by their lines after an exclusion.
        if (filter.Include && depth == 0 && filter.Pattern == QLatin1String("*")) {
            set.Excluded.clear();
            return;
        }
        if (filter.Include)
            RemoveFromExclusionSet(node, set, 0);
        else
            AddToExclusionSet(node, set, 0);
    }
    // Expansion has to come before the loop, since it can replace placeholders among the children
    // that the loop visits.
    ExpandNode(IndexOf(node), false);
    for (CCodeProfileNode& child : node.Children)
        ApplyFilter(child, filter, set, depth + U64(child.Row) + 1);
}

void CCodeProfileDataModel::RemoveAllFilters()
{
    m_loadFilters = CP_FILTER_SET();
    m_coverageFilters = CP_FILTER_SET();
    UpdateInstLineCounts(CP_FILTERED);
    UpdateInstLineCounts(CP_ALL);
    UpdateStatistics();
    EmitDataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileDataModel::RunFilterCommand(int commandId, const CCodeProfileNode& node) const
{
    ExecuteCommand(commandId, node.GetName());
}

void CCodeProfileDataModel::ToggleFilters()
{
    if (!m_owner.currentIndex)
        return;
    const CCodeProfileNode& node = NodeOf(m_owner.currentIndex());
    if (!node.IsDisplayable())
        return;
    // The commands can expand or replace nodes of the tree, so the name is taken from a copy and
    // not through the reference.
    const CCodeProfileNode copy = node;
    // Both states are read before any command runs; otherwise the excludes below would make the
    // last test true and undo themselves. A node excluded in one set ends up excluded in both, and
    // only the next toggle includes it again.
    const bool load = IsExcluded(node, CP_FILTER_LOAD);
    const bool coverage = IsExcluded(node, CP_FILTER_COVERAGE);
    if (!load)
        RunFilterCommand(CommandId::ProfileExclude, copy);
    if (!coverage)
        RunFilterCommand(CommandId::CoverageExclude, copy);
    if (load && coverage) {
        RunFilterCommand(CommandId::ProfileInclude, copy);
        RunFilterCommand(CommandId::CoverageInclude, copy);
    }
}

CCodeProfileNode CCodeProfileDataModel::CollectExcludedNodes(int filterType) const
{
    std::vector<CCodeProfileNode> found;
    CollectExcluded(m_root, FilterSet(filterType).Excluded, found);
    std::vector<CCodeProfileNode> ranked[4];
    for (CCodeProfileNode& node : found) {
        const int rank = ExcludedListRank(node.Kind);
        if (rank >= 0)
            ranked[rank].push_back(std::move(node));
    }
    // Only files and functions are sorted by name. Lines and instructions keep the order of the
    // tree walk.
    for (int rank = 0; rank < 2; ++rank) {
        // Equal lower-case names: the later-found node first.
        std::reverse(ranked[rank].begin(), ranked[rank].end());
        std::stable_sort(ranked[rank].begin(), ranked[rank].end(),
                         [](const CCodeProfileNode& a, const CCodeProfileNode& b) {
                             return a.Name.toLower() < b.Name.toLower();
                         });
    }
    CCodeProfileNode result;
    for (auto& list : ranked) {
        for (CCodeProfileNode& node : list)
            result.Children.push_back(std::move(node));
    }
    // The nodes now sit in a new list, so the links between parent and children are set once the
    // last one has been added.
    result.UpdateChildLinks();
    return result;
}

// The results have the values of Qt::CheckState: 0 unchecked, 1 partially checked, 2 checked.
int CCodeProfileDataModel::GetFilterCheckState(const CCodeProfileNode& node, int filterType) const
{
    const CodeProfileExclusionSet& set = FilterSet(filterType).Excluded;
    if (set.contains(node.GetHash()))
        return 0;
    if (node.Children.empty())
        return 2;
    // ExcludedLeaves counts the other way round, with 0 for nothing excluded. If all leaves are
    // marked but the node itself is not, the answer is still 1, not 0.
    return ExcludedLeaves(node, set) == 0 ? 2 : 1;
}
