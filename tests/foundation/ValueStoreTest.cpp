#include "foundation/ValueStore.h"

#include <gtest/gtest.h>

#include <vector>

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

} // namespace
