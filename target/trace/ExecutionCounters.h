#pragma once
// Execution counters: per instruction address, how often it was fetched and
// how often it was fetched without executing (a conditional instruction
// whose condition failed). Four value stores hold them: the live fetch and
// not-executed counts, and a second image of each that a snapshot load
// fills, so that live counts add to the loaded ones. Each image keeps the
// total it counted.
//
// On top of the raw counts: range totals, coverage states and covered
// instruction and line counts, cached per range; a changed count drops the
// cached ranges that contain its address. User-interface thread only.
#include "foundation/CAddrRange.h"
#include "foundation/Types.h"

#include <vector>

enum : int {
    EXEC_COUNTER_FETCH = 0,
    EXEC_COUNTER_NOT_EXECUTED = 1,
    EXEC_COUNTER_FETCH_2 = 2,
    EXEC_COUNTER_NOT_EXECUTED_2 = 3,
    EXEC_COUNTER_IMAGES = 4,
};

// Ranges larger than this many bytes, and trace batches of more addresses,
// are refused with a warning.
constexpr U64 EXEC_COUNTER_LIMIT = 10000000;
// Trace values from here up mark gaps and the like, not addresses.
constexpr U64 EXEC_COUNTER_FIRST_MARKER = 0xFFFFFFF0u;

// The value-store slot of an image (created on first use).
U32 ExecCounterStore(int image);
// The total counted into an image.
U64 ExecCounterExtra(int image);
void SetExecCounterExtra(int image, U64 value);
// Every counter and total back to 0, and the caches dropped.
void ResetExecutionCounters();
void ClearCodeProfileCaches();

// Which addresses' counts changed since a mark, so that views can recount
// only what holds them. A consumer takes a mark when it has counted
// everything and later asks what changed since; false when the log cannot
// say (the counters were reset or their caches cleared, a snapshot loaded,
// or more changes came than the log keeps): then anything may have changed.
// The addresses come sorted, each once.
U64 ExecCounterChangeMark();
bool ExecCounterChangesSince(U64 mark, std::vector<U64>* addresses);

// One fetch per traced address below the first marker.
void AddTraceAddressCounts(U64 count, const U64* addresses);
// The probe's statistics for count consecutive instruction slots from start
// (one per alignment step); the totals replace the live totals.
void ApplyInstStatistics(U64 start, U64 count, U64 totalFetched, U64 totalNotExecuted, const U64* fetched,
                         const U64* notExecuted);

// One statistics result of the probe: per {start, end} pair of ranges,
// (end - start) / 2 entries in order from the delivered arrays. Never reads
// past the entries delivered; false (with a warning) when the ranges asked
// for more.
bool ApplyInstStatisticsRanges(U32 rangeCount, const U64* ranges, U64 entries, U64 totalFetched,
                               U64 totalNotExecuted, const U64* fetched, const U64* notExecuted);

U64 GetTotalFetchCount();
// Live image plus its snapshot partner; image is EXEC_COUNTER_FETCH or
// EXEC_COUNTER_NOT_EXECUTED.
U64 GetFetchCount(int image, U64 address);
U64 GetExecutedCount(U64 address);
// 0 never fetched, 1 fetched and never executed, 2 always executed, 3 both.
int GetInstructionCoverageState(U64 address);
bool IsInstructionCovered(U64 address);
bool IsConditionalInstruction(U64 address);

U64 GetRangeFetchCount(U64 start, U64 end);
U64 GetRangeNotExecutedCount(U64 start, U64 end);
U64 GetRangeExecutedCount(U64 start, U64 end);
U64 GetRangeListFetchCount(const QAddrRanges& ranges);
U64 GetRangeCoveredInstructionCount(U64 start, U64 end);
U64 GetRangeCoveredLineCount(U64 start, U64 end);
// 0 not covered, 1 fully, 2 partly; start = end: the instruction's state.
int GetRangeCoverageState(U64 start, U64 end);

U64 CountFetchedAddresses(const CAddrRange& range);
U64 CountRangeListFetchedAddresses(const QAddrRanges& ranges);
U64 CountRangeListFetchedLines(const QAddrRanges& ranges);
// True, with the warning, when size is over the limit.
bool CheckProfileSizeLimit(U64 size);
