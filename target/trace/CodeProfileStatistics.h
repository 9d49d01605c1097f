#pragma once
// The counters of the code profile tree: instruction and line counts,
// fetch, executed and covered counts, run counts, coverage and load, once
// for all counts and once with the filters' exclusions applied, and the
// column maxima that scale the bars.
#include "target/trace/CodeProfileNode.h"

#include <QHash>

#include <vector>

using CodeProfileExclusionSet = QHash<U32, bool>;

struct CodeProfileStatsContext {
    CCodeProfileNode* root = nullptr;
    U32 options = 0;
    const CodeProfileExclusionSet* loadExcluded = nullptr;
    const CodeProfileExclusionSet* coverageExcluded = nullptr;
    float MaxLoad = 0;
    float MaxInstCoverage = 0;
    float MaxLineCoverage = 0;
    // When set, a recount adds each node whose counts it changed (beside its
    // share of the load, which moves with every other node's): the nodes it
    // keeps are not compared, so the cost follows what changed.
    std::vector<const CCodeProfileNode*>* countsChanged = nullptr;
    // Set by each recount: whether a count in some node's data ranges may
    // have changed (always after a whole recount), so that the sum of the
    // data ranges' fetches is taken again only then.
    bool dataRangesChanged = false;

    bool IsExcludedFromLoad(const CCodeProfileNode& node) const;
    bool IsExcludedFromCoverage(const CCodeProfileNode& node) const;
};

U64 GetProfileInstCount(const CCodeProfileNode& node);
U64 GetProfileRunCount(const CCodeProfileNode& node);
void UpdateInstLineCounts(CodeProfileStatsContext& context, CCodeProfileNode& node, int block, U64 depth = 0);
// Everything but the instruction and line counts, for the whole tree.
void UpdateStatistics(CodeProfileStatsContext& context);
// The same when the counts changed only at the given addresses (sorted):
// functions whose ranges hold none of them keep the counts they have.
void UpdateStatisticsAt(CodeProfileStatsContext& context, const std::vector<U64>& changed);
U64 GetSubtreeDataFetchCount(const CCodeProfileNode& node);
// The code ranges a recount at the given changed addresses (sorted) counts
// again: those of the functions that hold any of them.
void CollectChangedCodeRanges(const CCodeProfileNode& node, const std::vector<U64>& changed,
                              std::vector<CAddrRange>* ranges);
// Counts a range as a recount does, ahead of it: the execution counters keep
// the counts until one in the range changes, so a recount of many ranges can
// be spread over several turns of the event loop.
void CountCodeRangeAhead(const CAddrRange& range);
