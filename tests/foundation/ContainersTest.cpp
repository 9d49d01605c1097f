/*
 * Pins down how the containers grow and shrink, what a search in the sorted array returns, and how
 * the compare functions order their operands. The containers start zero-initialized on the stack
 * and are freed at the end of their test. SortedArrayFind reaches a compare function through the
 * array's compare field and hands it the lastSmaller cell; the last test calls such functions
 * directly to watch that cell.
 */
#include "foundation/CompareFunctions.h"
#include "foundation/PtrArray.h"
#include "foundation/PtrStack.h"
#include "foundation/SortedArray.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PtrArray, PushDoublesAndRemoveHalves)
{
    PtrArray a{};
    ValueArrayPush(&a, 1);
    EXPECT_EQ(a.count, 0u) << "a capacity of 0 never grows";

    ASSERT_EQ(PtrArrayReserve(&a, 1), 0);
    // Doubling from 1 passes 2, 4 and 8, so the ninth push ends at 16.
    for (U64 v = 1; v <= 9; ++v)
        ValueArrayPush(&a, v * 10);
    EXPECT_EQ(a.count, 9u);
    EXPECT_EQ(a.capacity, 16u);

    EXPECT_EQ(PtrArrayRemoveAt(&a, 0), 10u);
    EXPECT_EQ(PtrArrayRemoveAt(&a, 0), 20u);
    EXPECT_EQ(PtrArrayRemoveAt(&a, 0), 30u);
    // Six items, 40 to 90, are left here, so index 5 is the last one.
    EXPECT_EQ(PtrArrayRemoveAt(&a, 5), 90u);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(a.capacity, 16u);
    EXPECT_EQ(PtrArrayRemoveAt(&a, 1), 50u); // 5 -> 4 items: a quarter of 16
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(a.items[0], 40u);
    EXPECT_EQ(a.items[1], 60u);
    EXPECT_EQ(a.items[4], 0u) << "the freed slot is cleared";
    EXPECT_EQ(PtrArrayRemoveAt(&a, 4), 0u) << "beyond the count";

    ASSERT_EQ(PtrArrayResize(&a, 2), 0);
    EXPECT_EQ(a.count, 2u) << "shrinking drops the items beyond";
    PtrArrayFree(&a);
    EXPECT_EQ(a.items, nullptr);
}

TEST(PtrStack, PushAndRemove)
{
    PtrStack s{};
    // Resizing a stack only makes room: top still ends at 6, and the fifth push doubles 4 to 8.
    ASSERT_EQ(PtrArrayResize(&s, 4), 0);
    int items[6];
    for (int& i : items)
        PtrStackPush(&s, &i);
    EXPECT_EQ(s.top, 6u);
    EXPECT_EQ(s.capacity, 8u);
    EXPECT_EQ(PtrStackRemoveAt(&s, 1), &items[1]);
    EXPECT_EQ(s.items[1], &items[2]);
    EXPECT_EQ(s.items[5], nullptr);
    // The removal above lowered top to 5, so index 5 is now just past the end.
    EXPECT_EQ(PtrStackRemoveAt(&s, 5), nullptr);
    EXPECT_EQ(PtrStackRemoveAt(&s, -1), nullptr);
    EXPECT_EQ(s.top, 5u);
    PtrStackFree(&s);
}

TEST(SortedArray, FindAndPrepend)
{
    const void* cell = nullptr;
    SortedArray a{};
    a.compare = CompareInt64;
    a.lastSmaller = &cell;
    const U64 front[] = {10, 20};
    const U64 more[] = {1, 5};
    ASSERT_EQ(SortedArrayPrependItems(&a, 2, front), 0);
    // Prepending does not sort: the later block must hold the smaller values to give 1, 5, 10, 20.
    ASSERT_EQ(SortedArrayPrependItems(&a, 2, more), 0);
    EXPECT_EQ(a.count, 4u);
    EXPECT_GE(a.capacity, 4u);

    // An absent key yields the index of the last smaller item: 7 gives 1, where 5 lies, and 0
    // gives -1.
    const struct {
        I64 key;
        I64 index;
    } cases[] = {{1, 0}, {5, 1}, {7, 1}, {20, 3}, {25, 3}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SortedArrayFind(&a, &c.key), c.index) << c.key;

    // Without a compare function: a plain search for the value.
    a.compare = nullptr;
    const U64 ten = 10, seven = 7;
    EXPECT_EQ(SortedArrayFind(&a, &ten), 2);
    EXPECT_EQ(SortedArrayFind(&a, &seven), -1);
    SortedArrayFree(&a);
}

TEST(CompareFunctions, RecordTheLastSmaller)
{
    const void* cell = nullptr;
    const I64 small = -5, big = 3;
    EXPECT_LT(CompareInt64(&small, &big, &cell), 0);
    EXPECT_EQ(cell, nullptr);
    EXPECT_GT(CompareInt64(&big, &small, &cell), 0);
    EXPECT_EQ(cell, &small);

    // Read as signed, all bits set would be -1 and sort below 1.
    const U64 high = ~U64{0}, low = 1;
    EXPECT_GT(CompareUInt64(&high, &low, nullptr), 0);

    const double nan = std::nan(""), one = 1.0;
    cell = nullptr;
    // Comparisons with NaN are false, and both operand orders come out positive.
    EXPECT_GT(CompareDouble(&one, &nan, &cell), 0);
    EXPECT_EQ(cell, &nan);
    EXPECT_GT(CompareDouble(&nan, &one, &cell), 0);
    EXPECT_EQ(CompareDouble(&one, &one, &cell), 0);

    const U64 eight = 8, two = 2;
    // The end is the address plus the size pointed to, with a null size adding nothing: 18, 17 and
    // 17.
    const EndAddressRecord a{10, &eight}, b{15, &two}, c{17, nullptr};
    EXPECT_GT(CompareRecordEnd(&a, &b, &cell), 0); // 18 > 17
    EXPECT_EQ(cell, &b);
    EXPECT_EQ(CompareRecordEnd(&b, &c, &cell), 0);
    EXPECT_LT(CompareRecordEnd(&c, &a, &cell), 0);
}
