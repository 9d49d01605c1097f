// Execution counters without a core plug-in (2-byte steps): coverage
// states, the range caches and their invalidation, the limits, and a
// statistics result that delivers fewer entries than its ranges ask for.
#include "foundation/ValueStore.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "target/trace/ExecutionCounters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

class ExecutionCountersTest : public ::testing::Test {
protected:
    void SetUp() override { ResetExecutionCounters(); }
    void TearDown() override { ResetExecutionCounters(); }
    static void Fetch(U64 address, U64 times)
    {
        const std::vector<U64> addresses(times, address);
        AddTraceAddressCounts(addresses.size(), addresses.data());
    }
};

TEST_F(ExecutionCountersTest, CoverageStateFollowsFetchedAndNotExecuted)
{
    struct Case {
        U64 notExecuted;
        int state;
    };
    const Case cases[] = {{5, 1}, {7, 1}, {2, 3}, {0, 2}};
    for (const Case& c : cases) {
        ResetExecutionCounters();
        const U64 fetched[1] = {5};
        const U64 skipped[1] = {c.notExecuted};
        ApplyInstStatistics(0x100, 1, 5, c.notExecuted, fetched, skipped);
        EXPECT_EQ(GetInstructionCoverageState(0x100), c.state) << c.notExecuted;
        EXPECT_EQ(GetExecutedCount(0x100), c.notExecuted >= 5 ? 0u : 5 - c.notExecuted);
    }
    EXPECT_EQ(GetInstructionCoverageState(0x200), 0);
    EXPECT_EQ(GetRangeCoverageState(0, 0x1000), 0);
}

TEST_F(ExecutionCountersTest, CachedRangesChangeWhenACountInsideChanges)
{
    Fetch(0x1000, 3);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1006), 3u);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1004), 3u);
    // Both see the new fetch: the 6-byte range was cached and dropped, the
    // 4-byte one is never cached.
    Fetch(0x1002, 2);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1006), 5u);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1004), 5u);
    // A fetch outside leaves the cached total alone and right.
    Fetch(0x2000, 1);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1006), 5u);
    EXPECT_EQ(GetTotalFetchCount(), 6u);
    // start = end reads the one instruction.
    EXPECT_EQ(GetRangeFetchCount(0x1002, 0x1002), 2u);
    EXPECT_EQ(GetRangeFetchCount(0x1006, 0x1000), 0u);
}

TEST_F(ExecutionCountersTest, MarkersAndOversizedBatchesAreNotCounted)
{
    core_test::MessageCapture capture;
    const U64 markers[] = {0xFFFFFFF0u, 0xFFFFFFFFu, 0x100};
    AddTraceAddressCounts(3, markers);
    EXPECT_EQ(GetTotalFetchCount(), 1u);
    std::vector<U64> batch(EXEC_COUNTER_LIMIT + 1, 0x100);
    AddTraceAddressCounts(batch.size(), batch.data());
    EXPECT_EQ(GetTotalFetchCount(), 1u);
    EXPECT_TRUE(core_test::MessageCapture::Has(
        QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded")));
    batch.pop_back();
    AddTraceAddressCounts(batch.size(), batch.data());
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, 0x100), EXEC_COUNTER_LIMIT + 1);
}

TEST_F(ExecutionCountersTest, StatisticsStopAtTheEntriesDelivered)
{
    // Two ranges of 4 slots each, but only 6 entries delivered: the second
    // range gets two, and nothing past the arrays is read.
    const U64 ranges[] = {0x100, 0x108, 0x200, 0x208};
    const U64 fetched[6] = {1, 2, 3, 4, 5, 6};
    const U64 skipped[6] = {};
    EXPECT_FALSE(ApplyInstStatisticsRanges(2, ranges, 6, 21, 0, fetched, skipped));
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, 0x106), 4u);
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, 0x202), 6u);
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, 0x204), 0u);
    EXPECT_EQ(GetTotalFetchCount(), 21u);
    EXPECT_TRUE(ApplyInstStatisticsRanges(1, ranges, 6, 22, 0, fetched, skipped));
}

// A halt's statistics change runs of neighbouring instructions; every cached
// range a run meets (at its start, its end or across two ranges) is counted
// afresh, and a range no run meets keeps its cached count.
TEST_F(ExecutionCountersTest, ChangedRunsRefreshEveryCachedRangeTheyMeet)
{
    constexpr U64 kBase = 0x1000;
    constexpr U64 kSlots = 24; // 0x1000-0x1030
    std::vector<U64> fetched(kSlots, 1);
    const std::vector<U64> skipped(kSlots, 0);
    ApplyInstStatistics(kBase, kSlots, kSlots, 0, fetched.data(), skipped.data());
    struct Range {
        U64 start;
        U64 end;
    };
    const Range ranges[] = {{0x1000, 0x1008}, {0x1008, 0x1010}, {0x1010, 0x1018}, {0x1020, 0x1028}};
    for (const Range& r : ranges)
        EXPECT_EQ(GetRangeFetchCount(r.start, r.end), 4u);
    // One run across the first two ranges' boundary, one at the third's last
    // instruction and one between the third and fourth.
    for (const U64 address : {0x1006u, 0x1008u, 0x1016u, 0x101Au, 0x101Cu})
        fetched[(address - kBase) / 2] = 3;
    ApplyInstStatistics(kBase, kSlots, kSlots + 10, 0, fetched.data(), skipped.data());
    const U64 expected[] = {6, 6, 6, 4};
    for (size_t i = 0; i < std::size(ranges); ++i)
        EXPECT_EQ(GetRangeFetchCount(ranges[i].start, ranges[i].end), expected[i]) << i;
    // Fetches from a trace: a run from the fourth range's first address on.
    const std::vector<U64> addresses = {0x101E, 0x1020, 0x1022, 0x1022};
    AddTraceAddressCounts(addresses.size(), addresses.data());
    EXPECT_EQ(GetRangeFetchCount(0x1020, 0x1028), 7u);
    EXPECT_EQ(GetRangeFetchCount(0x1000, 0x1008), 6u);
}

// A halt's statistics of a program larger than the blocks and chunks they are
// compared in: a change anywhere (at a block's first or last count, at a
// chunk's edge, in the last partial block, a not-executed count alone) is
// stored and reported as changed, and nothing else is.
TEST_F(ExecutionCountersTest, StatisticsChangesAreFoundWhereverTheyFall)
{
    constexpr U64 kBase = 0x10000;
    constexpr U64 kSlots = 40001;
    std::vector<U64> fetched(kSlots);
    std::vector<U64> skipped(kSlots, 0);
    for (U64 i = 0; i < kSlots; ++i)
        fetched[i] = i % 7;
    ApplyInstStatistics(kBase, kSlots, 100, 0, fetched.data(), skipped.data());
    const U64 mark = ExecCounterChangeMark();
    const U64 changedFetch[] = {0, 63, 64, 100, 16383, 16384, 32767, 40000};
    const U64 changedSkip = 20000;
    for (U64 i : changedFetch)
        fetched[i] += 5;
    skipped[changedSkip] = 2;
    ApplyInstStatistics(kBase, kSlots, 140, 2, fetched.data(), skipped.data());
    std::vector<U64> changed;
    ASSERT_TRUE(ExecCounterChangesSince(mark, &changed));
    std::vector<U64> expected;
    for (U64 i : changedFetch)
        expected.push_back(kBase + 2 * i);
    expected.push_back(kBase + 2 * changedSkip);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected);
    for (U64 i : changedFetch)
        EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, kBase + 2 * i), fetched[i]) << i;
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_NOT_EXECUTED, kBase + 2 * changedSkip), 2u);
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, kBase + 2 * 65), fetched[65]);
}

// More changes than the log keeps: it forgets the oldest, and a mark taken
// among the recent ones still answers exactly what changed since.
TEST_F(ExecutionCountersTest, AFullChangeLogForgetsItsOldestChangesOnly)
{
    const auto runOver = [](U64 first, U64 count) {
        std::vector<U64> addresses(count);
        for (U64 i = 0; i < count; ++i)
            addresses[i] = first + 2 * i;
        AddTraceAddressCounts(addresses.size(), addresses.data());
    };
    const U64 start = ExecCounterChangeMark();
    runOver(0x100000, 200000);
    const U64 recent = ExecCounterChangeMark();
    runOver(0x400000, 100000);
    std::vector<U64> changed;
    EXPECT_FALSE(ExecCounterChangesSince(start, &changed));
    ASSERT_TRUE(ExecCounterChangesSince(recent, &changed));
    ASSERT_EQ(changed.size(), 100000u);
    EXPECT_EQ(changed.front(), 0x400000u);
    EXPECT_EQ(changed.back(), 0x400000u + 2 * 99999);
    // The newest mark answers with nothing.
    ASSERT_TRUE(ExecCounterChangesSince(ExecCounterChangeMark(), &changed));
    EXPECT_TRUE(changed.empty());
}

TEST_F(ExecutionCountersTest, SnapshotCountsAddToLiveOnes)
{
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x300, 4);
    SetExecCounterExtra(EXEC_COUNTER_FETCH_2, 4);
    Fetch(0x300, 1);
    EXPECT_EQ(GetFetchCount(EXEC_COUNTER_FETCH, 0x300), 5u);
    EXPECT_EQ(GetTotalFetchCount(), 5u);
}

TEST_F(ExecutionCountersTest, RangeCountsAddBothImagesAcrossTheStoresLeaves)
{
    // The store's leaves hold 0x200000 halfwords: 0x400000 starts another.
    const U64 fetched[] = {1, 2, 0, 3, 4, 5, 0, 6};
    const U64 skipped[] = {0, 2, 0, 1, 0, 0, 0, 6};
    ApplyInstStatistics(0x3FFFF8, 8, 21, 9, fetched, skipped);
    // A snapshot's counts at one address on each side of the boundary.
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x3FFFFE, 10);
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x400002, 20);
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_NOT_EXECUTED_2), 0x400002, 20);
    ClearCodeProfileCaches();

    struct Case {
        U64 start;
        U64 end;
        U64 fetch;
        U64 notExecuted;
        U64 coveredInstructions; // no core: none is conditional
    };
    const Case cases[] = {
        {0x3FFFF8, 0x400008, 21 + 30, 9 + 20, 4},
        {0x3FFFFC, 0x400004, 3 + 10 + 4 + 5 + 20, 1 + 20, 3},
        {0x3FFFF9, 0x3FFFFD, 1 + 2 + 0, 2, 1}, // odd start: from the instruction it falls in
        {0x400000, 0x400001, 4, 0, 1},
        {0x800000, 0x800100, 0, 0, 0}, // nothing written there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end);
        U64 fetch = 0;
        U64 notExecuted = 0;
        for (U64 a = c.start & ~U64(1); a < c.end; a += 2) {
            fetch += GetFetchCount(EXEC_COUNTER_FETCH, a);
            notExecuted += GetFetchCount(EXEC_COUNTER_NOT_EXECUTED, a);
        }
        EXPECT_EQ(fetch, c.fetch);
        EXPECT_EQ(notExecuted, c.notExecuted);
        EXPECT_EQ(GetRangeFetchCount(c.start, c.end), c.fetch);
        EXPECT_EQ(GetRangeNotExecutedCount(c.start, c.end), c.notExecuted);
        EXPECT_EQ(GetRangeExecutedCount(c.start, c.end), c.fetch - c.notExecuted);
        EXPECT_EQ(GetRangeCoveredInstructionCount(c.start, c.end), c.coveredInstructions);
    }
}

} // namespace
