/*
 * Exercises a table of 64-bit values with one entry per halfword of the 32-bit address space:
 * single entries, blocks, merging and the fixed pool that the tables come from. The pool is shared
 * by the whole process, so each test has to give back the tables it takes.
 */
#include "foundation/FlatValueTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the table back also when an ASSERT leaves the test early; otherwise the pool test could
// find fewer than eight free. A copy would destroy the same table twice.
struct Table {
    FlatValueTable* t = FlatValueTableCreate();
    ~Table() { FlatValueTableDestroy(t); }
};

TEST(FlatValueTable, OneEntryPerHalfword)
{
    Table table;
    ASSERT_NE(table.t, nullptr);
    FlatValueTableSet(table.t, 0x08000002, 9);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x08000003), 9u);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x08000004), 0u);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x108000002ull), 9u) << "addresses are taken as 32 bits";
    FlatValueTableIncrement(table.t, 0x08000002);
    FlatValueTableAdd(table.t, 0x08000002, 10);
    // 9 from the set, 1 from the increment and 10 from the add.
    EXPECT_EQ(FlatValueTableGet(table.t, 0x08000002), 20u);
    FlatValueTableClear(table.t);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x08000002), 0u);
}

TEST(FlatValueTable, BlocksCrossPages)
{
    Table table;
    const std::vector<U64> values = {1, 2, 3};
    // The count is in entries, which lie two bytes apart, so the third value lands on 0x00100000.
    EXPECT_EQ(FlatValueTableWrite(table.t, 0x000FFFFC, 3, values.data()), 3u);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x000FFFFC), 1u);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x000FFFFE), 2u);
    EXPECT_EQ(FlatValueTableGet(table.t, 0x00100000), 3u);
    // Prefilled with 99, so the 0 of the unwritten fourth entry has to come from the read.
    std::vector<U64> back(4, 99);
    EXPECT_EQ(FlatValueTableRead(table.t, 0x000FFFFC, 4, back.data()), 4u);
    EXPECT_EQ(back, (std::vector<U64>{1, 2, 3, 0}));

    // Past the end of the 32-bit space nothing is written and reads give 0.
    EXPECT_EQ(FlatValueTableWrite(table.t, 0xFFFFFFFC, 3, values.data()), 2u);
    std::vector<U64> top(3, 99);
    FlatValueTableRead(table.t, 0xFFFFFFFC, 3, top.data());
    EXPECT_EQ(top, (std::vector<U64>{1, 2, 0}));
    // The third value has not wrapped round to address 0.
    EXPECT_EQ(FlatValueTableGet(table.t, 0), 0u);
}

TEST(FlatValueTable, MergeAddsSourceIntoDestination)
{
    Table a, b;
    FlatValueTableSet(a.t, 0x100, 1);
    FlatValueTableSet(b.t, 0x100, 2);
    // Set only in b, so the merge must also create entries that a doesn't have yet.
    FlatValueTableSet(b.t, 0x30000000, 5);
    FlatValueTableMerge(a.t, b.t);
    EXPECT_EQ(FlatValueTableGet(a.t, 0x100), 3u);
    EXPECT_EQ(FlatValueTableGet(a.t, 0x30000000), 5u);
}

TEST(FlatValueTable, PoolOfEightIsGivenBackOnDestroy)
{
    std::vector<FlatValueTable*> tables;
    for (U32 i = 0; i < kFlatValueTablePool; ++i) {
        tables.push_back(FlatValueTableCreate());
        ASSERT_NE(tables.back(), nullptr) << i;
    }
    EXPECT_EQ(FlatValueTableCreate(), nullptr) << "ninth while eight are in use";
    FlatValueTable* gone = tables[2];
    FlatValueTableSet(gone, 0x10, 4);
    FlatValueTableDestroy(gone);
    // A destroyed table is inert until the pool hands it out again.
    FlatValueTableSet(gone, 0x10, 5);
    EXPECT_EQ(FlatValueTableGet(gone, 0x10), 0u);
    tables[2] = FlatValueTableCreate();
    ASSERT_NE(tables[2], nullptr);
    EXPECT_EQ(FlatValueTableGet(tables[2], 0x10), 0u) << "starts empty";
    for (FlatValueTable* t : tables)
        FlatValueTableDestroy(t);
    // Create returns null once the pool is used up, and the calls accept that: a set does nothing
    // and a get gives 0.
    FlatValueTableSet(nullptr, 0, 1);
    EXPECT_EQ(FlatValueTableGet(nullptr, 0), 0u);
}

} // namespace
