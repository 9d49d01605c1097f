#include "foundation/ValueStore.h"
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

class ValueStoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (U32 slot = 0; slot < kValueStoreSlots; ++slot)
            ValueStoreDestroy(slot);
    }
};

TEST_F(ValueStoreTest, TenSlotsThenNone)
{
    for (U32 i = 0; i < kValueStoreSlots; ++i)
        EXPECT_EQ(ValueStoreCreate(), i);
    EXPECT_EQ(ValueStoreCreate(), kValueStoreNone);
    ValueStoreDestroy(3);
    EXPECT_EQ(ValueStoreCreate(), 3u);
}

TEST_F(ValueStoreTest, IncrementOnlyWhereSomethingIsStored)
{
    const U32 s = ValueStoreCreate();
    const U64 address = 0xFFFF000012345678ull;
    ValueStoreIncrement(s, address);
    EXPECT_EQ(ValueStoreGet(s, address), 0u);
    EXPECT_EQ(ValueStoreItemsStored(s), 0u);
    ValueStoreSet(s, address, 0);
    ValueStoreIncrement(s, address);
    EXPECT_EQ(ValueStoreGet(s, address), 1u);
    EXPECT_EQ(ValueStoreGet(s, address + 1), 1u) << "same halfword";
    ValueStoreAdd(s, address, 41);
    EXPECT_EQ(ValueStoreGet(s, address), 42u);
    // The leaf now exists, so its neighbours count from 0.
    ValueStoreIncrement(s, address + 2);
    EXPECT_EQ(ValueStoreGet(s, address + 2), 1u);
}

TEST_F(ValueStoreTest, TransfersAcrossLeavesAndLimits)
{
    const U32 s = ValueStoreCreate();
    const U64 key = kValueStoreFanOut - 1; // the last item of the first leaf
    const std::vector<U64> values = {7, 8, 9};
    EXPECT_EQ(ValueStoreWriteKeys(s, key, 3, values.data()), 3u);
    EXPECT_EQ(ValueStoreItemsStored(s), 3u);
    std::vector<U64> back(3);
    EXPECT_EQ(ValueStoreReadKeys(s, key, 3, back.data()), 3u);
    EXPECT_EQ(back, values);
    EXPECT_EQ(ValueStoreGet(s, (key + 1) * 2), 8u);

    // No leaf: nothing transferred, buffer unchanged.
    std::vector<U64> untouched = {5, 5};
    EXPECT_EQ(ValueStoreRead(s, 0x4000000000ull, 2, untouched.data()), 0u);
    EXPECT_EQ(untouched, (std::vector<U64>{5, 5}));

    // The last key works; passing the end transfers nothing.
    const U64 one = 1;
    EXPECT_EQ(ValueStoreWriteKeys(s, kValueStoreKeyRange - 1, 1, &one), 1u);
    EXPECT_EQ(ValueStoreGet(s, ~0ull), 1u);
    EXPECT_EQ(ValueStoreWriteKeys(s, kValueStoreKeyRange - 1, 2, values.data()), 0u);
    EXPECT_EQ(ValueStoreWriteKeys(s, 0, 0, values.data()), 0u);

    ValueStoreClear(s);
    EXPECT_TRUE(ValueStoreIsClaimed(s));
    EXPECT_EQ(ValueStoreItemsStored(s), 0u);
    EXPECT_EQ(ValueStoreGet(s, (key + 1) * 2), 0u);
}

TEST_F(ValueStoreTest, FreeOrInvalidSlotsDoNothing)
{
    const U64 v = 1;
    for (U32 slot : {0u, 10u, kValueStoreNone}) {
        ValueStoreSet(slot, 0x100, 5);
        EXPECT_EQ(ValueStoreGet(slot, 0x100), 0u);
        EXPECT_EQ(ValueStoreWrite(slot, 0x100, 1, &v), 0u);
        ValueStoreClear(slot);
        ValueStoreDestroy(slot);
    }
}

TEST_F(ValueStoreTest, MergeAddsEverySourceValue)
{
    const U32 a = ValueStoreCreate();
    const U32 b = ValueStoreCreate();
    ValueStoreSet(a, 0x1000, 1);
    ValueStoreSet(a, 0x2000, 2);
    ValueStoreSet(b, 0x1000, 10);
    ValueStoreSet(b, 0x7000000000000000ull, 30);
    ValueStoreMerge(a, b);
    EXPECT_EQ(ValueStoreGet(a, 0x1000), 11u);
    EXPECT_EQ(ValueStoreGet(a, 0x2000), 2u);
    EXPECT_EQ(ValueStoreGet(a, 0x7000000000000000ull), 30u);
    EXPECT_EQ(ValueStoreGet(b, 0x1000), 10u) << "source unchanged";
}

// A leaf's pages that no write reached read as zeros, the others as written,
// wherever a read starts and ends (a page holds 512 items).
TEST_F(ValueStoreTest, ReadsAcrossWrittenAndUnwrittenPages)
{
    const U32 s = ValueStoreCreate();
    std::map<U64, U64> expected = {{0, 1}, {511, 2}, {512, 3}, {1500, 4}, {kValueStoreFanOut - 1, 5}};
    for (const auto& [key, value] : expected)
        ValueStoreWriteKeys(s, key, 1, &value);
    const std::vector<U64> run = {6, 7, 8};
    ValueStoreWriteKeys(s, 2046, 3, run.data());
    for (U64 i = 0; i < run.size(); ++i)
        expected[2046 + i] = run[i];
    // A merge reaches its pages too.
    const U32 other = ValueStoreCreate();
    const U64 merged = 9;
    ValueStoreWriteKeys(other, 3000, 1, &merged);
    ValueStoreMerge(s, other);
    expected[3000] = merged;

    const std::pair<U64, U64> reads[] = {
        {0, kValueStoreFanOut}, {1, 700}, {510, 3}, {1024, 2100}, {2047, 1}, {kValueStoreFanOut - 600, 600},
    };
    for (const auto& [from, count] : reads) {
        std::vector<U64> back(count, 99);
        EXPECT_EQ(ValueStoreReadKeys(s, from, count, back.data()), count) << from;
        for (U64 i = 0; i < count; ++i) {
            const auto it = expected.find(from + i);
            ASSERT_EQ(back[i], it == expected.end() ? 0u : it->second) << "key " << from + i;
        }
    }
}

// Reading pages no write reached touches none of them. Each page a read
// touches must be backed by the system, one fault a page: the code profile
// reads a large program's counts, megabytes of them, after every step.
TEST_F(ValueStoreTest, ReadingUnwrittenPagesTouchesNoneOfThem)
{
    const auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    const U32 s = ValueStoreCreate();
    const U64 one = 1;
    ValueStoreWriteKeys(s, 0, 1, &one);
    // The buffer's own pages are touched before the count starts.
    std::vector<U64> back(kValueStoreFanOut, 5);
    const long before = minorFaults();
    EXPECT_EQ(ValueStoreReadKeys(s, 0, kValueStoreFanOut, back.data()), kValueStoreFanOut);
    const long faults = minorFaults() - before;
    EXPECT_EQ(back[0], 1u);
    EXPECT_EQ(U64(std::count(back.begin(), back.end(), 0u)), kValueStoreFanOut - 1);
    // A read of every page: one fault for each of its 4,096 pages, or 8 where
    // the system maps huge pages of zeros. The thread sanitizer's own shadow
    // and trace pages for the reader's writes into the buffer add a few.
    EXPECT_LE(faults, QUELT_THREAD_SANITIZER ? 6 : 2);
}

} // namespace
