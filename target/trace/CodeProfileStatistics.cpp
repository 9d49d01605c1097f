// Aggregation of the execution counters along the code profile tree.
#include "target/trace/CodeProfileStatistics.h"

#include "debuginfo/symbollayer/CodeCounts.h"
#include "foundation/AllOnes.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/ExecutionCounters.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// Fills the two counter blocks of each tree node from the execution counters: CP_ALL counts
// everything, CP_FILTERED leaves excluded nodes out. UpdateInstLineCounts has to run first, as the
// coverage figures divide by its instruction and line totals. UpdateStatistics then makes two
// walks: one counts fetches and coverage from the leaves up, the other derives load percentages,
// run counts and column maxima from the finished sums. UpdateStatisticsAt does the same but lets
// functions stand whose ranges hold no changed address. The changed addresses must be in ascending
// order, because they are searched by bisection.
QList<CodeRangeItem> ItemsOf(const QAddrRanges& ranges)
{
    QList<CodeRangeItem> items;
    items.reserve(ranges.size());
    for (const CAddrRange& r : ranges)
        items.append({r.start, r.size});
    return items;
}

U64 EndOf(const CCodeProfileNode& node)
{
    return CAddrRange{node.Address, node.Size}.End();
}

bool IsExcluded(const CodeProfileExclusionSet* set, const CCodeProfileNode& node)
{
    // A missing or empty set excludes nothing, and testing for that first spares computing the
    // hash.
    return set && !set->isEmpty() && set->contains(node.GetHash());
}

void CheckCounts(const CodeProfileStatsContext& context, CCodeProfileNode& node, bool lines)
{
    if (node.DataRanges.isEmpty() || GetTotalFetchCount() == 0)
        return;
    // Made only when it is given: a recount checks hundreds of functions.
    const auto warning = [&] {
        return QStringLiteral("Detected fetches from incorrectly determined data address: ") + node.Name;
    };
    // Nothing fetched in ranges of some size is all a refresh after a step
    // usually finds: the cached fetch sums say so without a walk over every
    // address of each function's literal pools.
    const bool sized = std::all_of(node.DataRanges.begin(), node.DataRanges.end(),
                                   [](const CAddrRange& r) { return r.size != 0; });
    // Ranges without a size are not vouched for by a fetch sum of zero, so they go on to the walk
    // over addresses or lines.
    const U64 fetched = sized && GetRangeListFetchCount(node.DataRanges) == 0 ? 0
        : lines ? CountRangeListFetchedLines(node.DataRanges)
                : CountRangeListFetchedAddresses(node.DataRanges);
    if (fetched != 0)
        qWarning("%s", qPrintable(warning()));
    Q_UNUSED(context);
    // Both blocks are held to their totals, whichever one was just counted. With 12 instructions
    // covered out of 10, the figure becomes 10, which keeps the coverage from passing 100 percent.
    for (CP_COUNTERS& c : node.Counters) {
        U64& covered = lines ? c.LinesCovered : c.InstsCovered;
        const U64 total = lines ? c.LineCount : c.InstCount;
        if (covered > total) {
            qWarning("%s", qPrintable(warning()));
            covered = total;
        }
    }
}

// Adds to what is there, so the counters must be zeroed beforehand, as CountNode does. An excluded
// node keeps zeros in the filtered block, and since its parent sums only direct children, the
// whole subtree drops out of every total above it. Load and coverage are excluded independently of
// each other.
void SumChildCounters(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    CP_COUNTERS& c = node.Counters[block];
    const bool addLoad = block == CP_ALL || !context.IsExcludedFromLoad(node);
    const bool addCoverage = block == CP_ALL || !context.IsExcludedFromCoverage(node);
    for (const CCodeProfileNode& child : node.Children) {
        const CP_COUNTERS& cc = child.Counters[block];
        if (addLoad) {
            c.FetchCount += cc.FetchCount;
            c.ExecCount += cc.ExecCount;
        }
        if (addCoverage) {
            c.InstsCovered += cc.InstsCovered;
            c.LinesCovered += cc.LinesCovered;
        }
    }
}

void CountRange(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    // With its lines built, a function is the sum of them, and instruction-level exclusions reach
    // its filtered block. Without them the address range is counted as a whole.
    if (node.HasDisplayableChildren()) {
        SumChildCounters(context, node, block);
    } else {
        CP_COUNTERS& c = node.Counters[block];
        const U64 end = EndOf(node);
        const bool load = block == CP_ALL || !context.IsExcludedFromLoad(node);
        const bool coverage = block == CP_ALL || !context.IsExcludedFromCoverage(node);
        // "[NoFunction]" has no single range: its ranges count.
        if (node.Size == 0 && !node.Ranges.isEmpty()) {
            // Several ranges add up here, which relies on the zeroed counters; the single range
            // below simply assigns.
            for (const CAddrRange& r : node.Ranges) {
                if (load) {
                    c.FetchCount += GetRangeFetchCount(r.start, r.End());
                    c.ExecCount += GetRangeExecutedCount(r.start, r.End());
                }
                if (coverage) {
                    c.InstsCovered += GetRangeCoveredInstructionCount(r.start, r.End());
                    c.LinesCovered += GetRangeCoveredLineCount(r.start, r.End());
                }
            }
        } else {
            if (load) {
                c.FetchCount = GetRangeFetchCount(node.Address, end);
                c.ExecCount = GetRangeExecutedCount(node.Address, end);
            }
            if (coverage) {
                c.InstsCovered = GetRangeCoveredInstructionCount(node.Address, end);
                c.LinesCovered = GetRangeCoveredLineCount(node.Address, end);
            }
        }
    }
    // Run once the counts are in, first for instructions and then for lines, and before CountNode
    // turns them into percentages.
    CheckCounts(context, node, false);
    CheckCounts(context, node, true);
}

void CountLine(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    SumChildCounters(context, node, block);
    CP_COUNTERS& c = node.Counters[block];
    // The children's sum is of no use for lines, since a line is either covered or not.
    c.LinesCovered = 0;
    // A function-level "[NoSource]" node that has children ends here: its line total is 0, so it
    // cannot cover a line.
    if ((block == CP_FILTERED && context.IsExcludedFromCoverage(node)) || c.LineCount == 0)
        return;
    // A line is covered only when all its instructions are.
    bool any = false;
    bool all = true;
    for (const CCodeProfileNode& child : node.Children) {
        // An excluded instruction has no say in the filtered block. With three instructions, two
        // covered and the third excluded, the line is not covered in CP_ALL but is in CP_FILTERED.
        if (block == CP_FILTERED && context.IsExcludedFromCoverage(child))
            continue;
        any = true;
        all = all && child.Counters[block].InstsCovered != 0;
    }
    // Without the first flag, a line whose instructions are all excluded would pass as covered, as
    // nothing had turned the second one off.
    c.LinesCovered = any && all ? 1 : 0;
}

void CountInstruction(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    CP_COUNTERS& c = node.Counters[block];
    if (block == CP_ALL || !context.IsExcludedFromLoad(node)) {
        c.FetchCount = GetFetchCount(EXEC_COUNTER_FETCH, node.Address);
        c.ExecCount = GetExecutedCount(node.Address);
    }
    if (block == CP_FILTERED && context.IsExcludedFromCoverage(node))
        return;
    c.InstsCovered = IsInstructionCovered(node.Address) ? 1 : 0;
}

// Whatever was fetched but belongs to no sibling: of 1000 fetches with 940 in the siblings, 60
// remain.
void CountUnaccounted(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    if (block == CP_FILTERED && context.IsExcludedFromLoad(node))
        return;
    U64 accounted = 0;
    if (context.root) {
        for (const CCodeProfileNode& child : context.root->Children) {
            // Both blocks subtract the unfiltered counts, so excluding a function does not make
            // its fetches reappear as unaccounted.
            if (child.Kind != CP_NODE_UNACCOUNTED)
                accounted += child.Counters[CP_ALL].FetchCount;
        }
    }
    const U64 total = GetTotalFetchCount();
    // The comparison keeps the unsigned difference from wrapping to a huge value when the siblings
    // add up to more than the total.
    node.Counters[block].FetchCount = accounted < total ? total - accounted : 0;
}

// Both blocks and the run count may each note a node: the recount's end
// keeps each once.
void NoteNode(const CodeProfileStatsContext& context, const CCodeProfileNode& node)
{
    // The list must exist, which both callers check. It holds addresses of nodes, so they are good
    // only as long as the tree is not rebuilt, sorted or moved.
    context.countsChanged->push_back(&node);
}

void NoteCountsChanged(const CodeProfileStatsContext& context, const CCodeProfileNode& node, const CP_COUNTERS& a,
                       const CP_COUNTERS& b)
{
    if (!context.countsChanged)
        return;
    // LoadPercent is left out, because CountNode has just zeroed it and the second walk sets it
    // later; comparing it would note nearly every node with a load.
    if (a.FetchCount != b.FetchCount || a.ExecCount != b.ExecCount || a.InstsCovered != b.InstsCovered
        || a.LinesCovered != b.LinesCovered || a.LineCoverage != b.LineCoverage || a.InstCoverage != b.InstCoverage)
        NoteNode(context, node);
}

// The end is not part of the range. With 0x100 and 0x108 changed, 0x102 to 0x108 holds neither:
// the first address not below the start is 0x108, which is not below the end.
bool HoldsAny(const std::vector<U64>& sorted, U64 start, U64 end)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), start);
    return it != sorted.end() && *it < end;
}

bool HoldsAny(const std::vector<U64>& sorted, const QAddrRanges& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const CAddrRange& r) { return HoldsAny(sorted, r.start, r.End()); });
}

// A function counted from its ranges alone, none of which changed: what it
// holds stands (its data ranges are checked beside, for the warning they
// give).
bool KeepsCounts(const CCodeProfileNode& node, const std::vector<U64>* changed)
{
    // No list of changes means a full recount. A function with built lines takes its counts from
    // them, so its own ranges cannot vouch for it.
    if (!changed || (node.Kind != CP_NODE_FUNCTION && node.Kind != CP_NODE_NO_FUNCTION)
        || node.HasDisplayableChildren())
        return false;
    // The choice between Ranges and Address must match the one in CountRange, or a change could
    // fall into code that was counted but not looked at here.
    return node.Size == 0 && !node.Ranges.isEmpty() ? !HoldsAny(*changed, node.Ranges)
                                                    : !HoldsAny(*changed, node.Address, EndOf(node));
}

void CountNode(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    CP_COUNTERS& c = node.Counters[block];
    const CP_COUNTERS before = c;
    // The run count is the next pass's, which compares it with the last.
    c.FetchCount = c.ExecCount = c.InstsCovered = c.LinesCovered = 0;
    // The instruction and line totals are not touched, as they depend on the code and the filters
    // and not on what ran.
    c.LoadPercent = c.LineCoverage = c.InstCoverage = 0;
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_NO_FUNCTION:
        CountRange(context, node, block);
        break;
    case CP_NODE_LINE:
    case CP_NODE_FUNC_NO_SOURCE:
        CountLine(context, node, block);
        break;
    case CP_NODE_INSTRUCTION:
        CountInstruction(context, node, block);
        break;
    case CP_NODE_UNACCOUNTED:
        CountUnaccounted(context, node, block);
        break;
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT:
        SumChildCounters(context, node, block);
        break;
    // Inlined functions have no address to count and stay at zero.
    default:
        break;
    }
    // A total of zero, as for an excluded node, leaves the coverage at 0 instead of dividing by
    // it.
    if (c.InstCount != 0)
        c.InstCoverage = float(c.InstsCovered) * 100.0f / float(c.InstCount);
    if (c.LineCount != 0)
        c.LineCoverage = float(c.LinesCovered) * 100.0f / float(c.LineCount);
    NoteCountsChanged(context, node, before, c);
}

// Both blocks in one visit of each node: on a program of thousands of
// functions the walk itself, not the counting of the few that changed, was
// the larger part of a recount. What is not accounted for follows its
// siblings, whose counts it needs.
void UpdateCounters(CodeProfileStatsContext& context, CCodeProfileNode& node, const std::vector<U64>* changed)
{
    for (CCodeProfileNode& child : node.Children) {
        if (child.Kind != CP_NODE_UNACCOUNTED)
            UpdateCounters(context, child, changed);
    }
    for (CCodeProfileNode& child : node.Children) {
        if (child.Kind == CP_NODE_UNACCOUNTED)
            UpdateCounters(context, child, changed);
    }
    // Without a list of changes, every node with data ranges counts as changed.
    const bool dataChanged = !node.DataRanges.isEmpty() && (!changed || HoldsAny(*changed, node.DataRanges));
    // Gathers over the whole walk, and UpdateStatisticsOf resets it beforehand, so the caller
    // learns whether any data range was touched.
    context.dataRangesChanged = context.dataRangesChanged || dataChanged;
    node.CountsKept = !dataChanged && KeepsCounts(node, changed);
    // Both blocks then keep their figures from the last recount, which also means that nothing new
    // is noted for this node.
    if (node.CountsKept)
        return;
    CountNode(context, node, CP_ALL);
    CountNode(context, node, CP_FILTERED);
}

// A function whose counts stand keeps its run count too: that is the fetch
// count of its first address, inside its unchanged range.
bool KeepsRunCount(const CCodeProfileNode& node)
{
    // The size matters: an empty range holds no address, so a change at the function's first
    // address would go unseen by KeepsCounts.
    return node.Kind == CP_NODE_FUNCTION && node.Size != 0 && node.CountsKept;
}

void SetLoadPercent(const CodeProfileStatsContext& context, CCodeProfileNode& node, int block)
{
    // With 50 fetches in a function, 200 in its file and 1000 in the root, the load is 25 percent
    // relative to the parent and 5 percent otherwise. The root has no parent and is measured
    // against itself.
    const CCodeProfileNode* reference =
        (context.options & CP_OPTION_PARENT_RELATIVE_LOAD) && node.Parent ? node.Parent : context.root;
    CP_COUNTERS& c = node.Counters[block];
    c.LoadPercent = 0;
    if (reference && reference->Counters[block].FetchCount != 0)
        c.LoadPercent = float(c.FetchCount) / float(reference->Counters[block].FetchCount) * 100.0f;
}

// Run counts, both blocks' share of the load and the column maxima in one
// visit of each node. The run counts are the same for both blocks.
void UpdateLoadRunCountsAndMaxima(CodeProfileStatsContext& context, CCodeProfileNode& node)
{
    // Children go first, because the run count of a file is the sum of theirs. The fetch counts of
    // parent and root are already final from the first walk.
    for (CCodeProfileNode& child : node.Children)
        UpdateLoadRunCountsAndMaxima(context, child);
    if (!KeepsRunCount(node)) {
        const U64 runs = GetProfileRunCount(node);
        // Comparing one block is enough, since both are given the same value below.
        if (context.countsChanged && runs != node.Counters[CP_ALL].RunCount)
            NoteNode(context, node);
        node.Counters[CP_ALL].RunCount = runs;
        node.Counters[CP_FILTERED].RunCount = runs;
    }
    SetLoadPercent(context, node, CP_ALL);
    SetLoadPercent(context, node, CP_FILTERED);
    // The maxima come from the filtered block, and a node excluded from one kind of figure can
    // still raise the maximum of the other.
    const CP_COUNTERS& c = node.Counters[CP_FILTERED];
    if (!context.IsExcludedFromLoad(node))
        context.MaxLoad = qMax(context.MaxLoad, c.LoadPercent);
    if (!context.IsExcludedFromCoverage(node)) {
        context.MaxInstCoverage = qMax(context.MaxInstCoverage, c.InstCoverage);
        context.MaxLineCoverage = qMax(context.MaxLineCoverage, c.LineCoverage);
    }
}

} // namespace

bool CodeProfileStatsContext::IsExcludedFromLoad(const CCodeProfileNode& node) const
{
    return IsExcluded(loadExcluded, node);
}

bool CodeProfileStatsContext::IsExcludedFromCoverage(const CCodeProfileNode& node) const
{
    return IsExcluded(coverageExcluded, node);
}

U64 GetProfileInstCount(const CCodeProfileNode& node)
{
    switch (node.Kind) {
    case CP_NODE_LINE:
    case CP_NODE_FUNC_NO_SOURCE:
        return node.Ranges.isEmpty() ? 0 : CountRangeListInstructions(ItemsOf(node.Ranges));
    case CP_NODE_INSTRUCTION:
        return 1;
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT:
        return CountInstructions(node.Address, EndOf(node));
    case CP_NODE_NO_FUNCTION:
        return node.Size == 0 ? CountRangeListInstructions(ItemsOf(node.Ranges))
                              : CountInstructions(node.Address, EndOf(node));
    default:
        return 0;
    }
}

U64 GetProfileRunCount(const CCodeProfileNode& node)
{
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
    case CP_NODE_NO_FUNCTION:
        // The run count is the number of fetches from the first address, so it also grows when a
        // loop jumps back there.
        return node.Address == U64_ALL_ONES ? 0 : GetFetchCount(EXEC_COUNTER_FETCH, node.Address);
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT: {
        U64 sum = 0;
        // Reads what the children have stored, so they must have been updated before.
        for (const CCodeProfileNode& child : node.Children)
            sum += child.Counters[CP_ALL].RunCount;
        return sum;
    }
    case CP_NODE_LINE:
        return GetFetchCount(EXEC_COUNTER_FETCH, node.Ranges.isEmpty() ? 0 : node.Ranges.front().start);
    case CP_NODE_INSTRUCTION:
        // An instruction reports how often it was executed, where functions and lines go by
        // fetches.
        return GetExecutedCount(node.Address);
    default:
        return 0;
    }
}

// Sets the static totals from the leaves up. Call it for each block after the tree or a filter
// changes and before the statistics are updated.
void UpdateInstLineCounts(CodeProfileStatsContext& context, CCodeProfileNode& node, int block, U64 depth)
{
    if (depth > CP_MAX_DEPTH)
        return;
    const bool children = node.HasDisplayableChildren();
    if (children) {
        // The counter grows by the child's row plus one, not by one for each level: the fourth
        // child, in row 3, adds 4. The children are counted even below an excluded node, so that
        // they show totals of their own.
        for (CCodeProfileNode& child : node.Children)
            UpdateInstLineCounts(context, child, block, depth + U64(child.Row) + 1);
    }
    CP_COUNTERS& c = node.Counters[block];
    c.InstCount = 0;
    c.LineCount = 0;
    if (block == CP_FILTERED && context.IsExcludedFromCoverage(node))
        return;
    if (children) {
        for (const CCodeProfileNode& child : node.Children) {
            c.InstCount += child.Counters[block].InstCount;
            c.LineCount += child.Counters[block].LineCount;
        }
        // Instruction nodes bring no line count, so the line adds itself. A function-level
        // "[NoSource]" keeps the 0 and so adds instructions to its function but no line.
        if (node.Kind == CP_NODE_LINE)
            c.LineCount = 1;
        return;
    }
    // Leaves are counted from their addresses, which is how a lazily built function gets its
    // totals.
    c.InstCount = U32(GetProfileInstCount(node));
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
    case CP_NODE_FILE:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_ROOT:
        c.LineCount = U32(GetRangeLineCount({node.Address, node.Size}));
        break;
    case CP_NODE_NO_FUNCTION:
        c.LineCount = U32(node.Size == 0 ? GetRangeListLineCount(node.Ranges) : GetRangeLineCount({node.Address, node.Size}));
        break;
    case CP_NODE_LINE:
        c.LineCount = 1;
        break;
    default:
        break;
    }
}

namespace {

void UpdateStatisticsOf(CodeProfileStatsContext& context, const std::vector<U64>* changed)
{
    // Cleared ahead of the root check, so that a call without a tree does not leave an old answer
    // behind.
    context.dataRangesChanged = false;
    if (!context.root)
        return;
    CCodeProfileNode& root = *context.root;
    UpdateCounters(context, root, changed);
    // Reset here because the second walk can only raise them.
    context.MaxLoad = context.MaxInstCoverage = context.MaxLineCoverage = 0;
    // A walk of its own, since a share of the load needs the root's fetch count, which is known
    // only when the first walk is over.
    UpdateLoadRunCountsAndMaxima(context, root);
    // Sorting by pointer brings repeats together for removal, so the list ends up in memory order
    // and not in tree order. It is not emptied beforehand: entries the caller left in it stay.
    if (std::vector<const CCodeProfileNode*>* noted = context.countsChanged) {
        std::sort(noted->begin(), noted->end());
        noted->erase(std::unique(noted->begin(), noted->end()), noted->end());
    }
}

} // namespace

void UpdateStatistics(CodeProfileStatsContext& context)
{
    UpdateStatisticsOf(context, nullptr);
}

// Functions that are kept are not counted again for the filtered block either, so after a change
// of filters or totals UpdateStatistics is the one to call.
void UpdateStatisticsAt(CodeProfileStatsContext& context, const std::vector<U64>& changed)
{
    UpdateStatisticsOf(context, &changed);
}

// In a tree from BuildCodeProfileTree only the nodes made for symbols carry data ranges; the
// others contribute through their children.
U64 GetSubtreeDataFetchCount(const CCodeProfileNode& node)
{
    U64 sum = node.DataRanges.isEmpty() ? 0 : GetRangeListFetchCount(node.DataRanges);
    for (const CCodeProfileNode& child : node.Children)
        sum += GetSubtreeDataFetchCount(child);
    return sum;
}

void CollectChangedCodeRanges(const CCodeProfileNode& node, const std::vector<U64>& changed,
                              std::vector<CAddrRange>* ranges)
{
    for (const CCodeProfileNode& child : node.Children)
        CollectChangedCodeRanges(child, changed, ranges);
    // The same nodes that KeepsCounts judges by their ranges; those with built lines are passed
    // over, because their counts come from the instructions.
    if ((node.Kind != CP_NODE_FUNCTION && node.Kind != CP_NODE_NO_FUNCTION) || node.HasDisplayableChildren())
        return;
    if (node.Size == 0 && !node.Ranges.isEmpty()) {
        // Only the ranges that hold a change are handed out, although CountRange goes over all of
        // the node's ranges once one of them has changed. Results are appended to the caller's
        // list.
        for (const CAddrRange& r : node.Ranges) {
            if (HoldsAny(changed, r.start, r.End()))
                ranges->push_back(r);
        }
    } else if (HoldsAny(changed, node.Address, EndOf(node))) {
        ranges->push_back({node.Address, node.Size});
    }
}

// The results are dropped, so the calls serve only for what the counting layer keeps of them. The
// bounds are formed as in CountRange, from the start and End() of the same range.
void CountCodeRangeAhead(const CAddrRange& range)
{
    const U64 end = range.End();
    GetRangeFetchCount(range.start, end);
    GetRangeNotExecutedCount(range.start, end);
    GetRangeCoveredInstructionCount(range.start, end);
    GetRangeCoveredLineCount(range.start, end);
}
