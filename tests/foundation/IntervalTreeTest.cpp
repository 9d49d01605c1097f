/*
 * Checks a balanced tree of closed ranges that has one node per start and keeps the largest end of
 * each subtree in its node. Queries copy their hits into an array that the caller clears.
 * CheckNode walks the structure after many inserts, and the random test compares the answers with
 * a plain scan over the same ranges.
 */
#include "foundation/IntervalTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<U64, U64>>;
using PairSet = std::multiset<std::pair<U64, U64>>;

struct Tree {
    IntervalTree tree;
    ~Tree() { IntervalTreeClear(&tree); }
};

// Keeps the hits in the order in which the tree reports them, so callers can check the order as
// well. The query returns 0 also when nothing is hit.
Pairs Query(const IntervalTree& tree, U64 start, U64 end)
{
    IntervalArray result;
    EXPECT_EQ(IntervalTreeQuery(tree.root, start, end, &result), 0);
    Pairs out;
    for (U64 i = 0; i < result.count; ++i)
        out.emplace_back(result.items[i].start, result.items[i].end);
    IntervalArrayClear(&result);
    return out;
}

// Checks order, balance factors against real heights and subtree maxima;
// returns the height.
int CheckNode(const IntervalNode* n, U64 low, U64 high)
{
    if (!n)
        return 0;
    EXPECT_GE(n->interval.start, low);
    EXPECT_LE(n->interval.start, high);
    // Both sides leave out this node's own start, which also proves that no start has two nodes.
    const int l = CheckNode(n->left, low, n->interval.start - 1);
    const int r = CheckNode(n->right, n->interval.start + 1, high);
    EXPECT_EQ(n->balance, r - l) << "at start " << n->interval.start;
    EXPECT_LE(std::abs(r - l), 1);
    // The node itself holds the longest of the ranges with its start, so the shorter ones in its
    // list can't raise the maximum.
    U64 m = n->interval.end;
    if (n->left)
        m = std::max(m, n->left->maxEnd);
    if (n->right)
        m = std::max(m, n->right->maxEnd);
    EXPECT_EQ(n->maxEnd, m);
    return std::max(l, r) + 1;
}

TEST(IntervalTree, SameStartSharesOneNode)
{
    Tree t;
    IntervalTreeInsert(&t.tree, 10, 20);
    IntervalTreeInsert(&t.tree, 10, 30);
    IntervalTreeInsert(&t.tree, 10, 25);
    EXPECT_EQ(t.tree.count, 3u);
    const IntervalNode* root = t.tree.root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    // The longest range sits in the node and the others follow in the list by falling end.
    // Inserting 30 moves 20 into the list, and 25 then goes in front of it.
    EXPECT_EQ(root->interval.end, 30u);
    EXPECT_EQ(root->interval.payload, 1u);
    ASSERT_NE(root->list, nullptr);
    ASSERT_EQ(root->list->count, 2u);
    EXPECT_EQ(root->list->items[0].end, 25u);
    EXPECT_EQ(root->list->items[1].end, 20u);
    // The range that ends at 20 doesn't reach 22; the other two come out longest first.
    EXPECT_EQ(Query(t.tree, 22, 22), (Pairs{{10, 30}, {10, 25}}));
    EXPECT_EQ(IntervalTreeInsert(nullptr, 1, 2), -1);
}

TEST(IntervalTree, SortedInsertsStayBalanced)
{
    Tree small;
    for (U64 s : {1, 2, 3})
        IntervalTreeInsert(&small.tree, s, s);
    EXPECT_EQ(small.tree.root->interval.start, 2u) << "one rotation";

    for (bool descending : {false, true}) {
        Tree t;
        // 1023 is 2^10 - 1, so a height of 10 is possible only when each level is full. Sorted
        // input in either direction would give a chain without rotations.
        const U64 n = 1023;
        for (U64 i = 0; i < n; ++i) {
            const U64 s = descending ? n - i : i + 1;
            IntervalTreeInsert(&t.tree, s * 10, s * 10 + 5);
        }
        EXPECT_EQ(CheckNode(t.tree.root, 0, ~0ull), 10) << "a perfect tree of 1023 nodes";
    }
}

TEST(IntervalTree, QueriesAreClosedAtBothEnds)
{
    Tree t;
    // Enough nodes that [100, 200] ends up in a left subtree.
    const Pairs ranges = {{100, 200}, {300, 400}, {500, 600}, {700, 800}, {50, 60}, {350, 360}, {900, 1000}};
    for (auto [s, e] : ranges)
        IntervalTreeInsert(&t.tree, s, e);
    EXPECT_EQ(Query(t.tree, 0, 100), (Pairs{{50, 60}, {100, 200}})) << "end equals a start";
    EXPECT_EQ(Query(t.tree, 200, 250), (Pairs{{100, 200}})) << "start equals an end";
    EXPECT_EQ(Query(t.tree, 60, 60), (Pairs{{50, 60}}));
    EXPECT_EQ(Query(t.tree, 201, 299), Pairs{});
    // One range lies inside the other, and both are found, ordered by start.
    EXPECT_EQ(Query(t.tree, 355, 355), (Pairs{{300, 400}, {350, 360}}));
}

TEST(IntervalTree, MatchesBruteForceOnRandomRanges)
{
    // The fixed seed makes a failure repeatable. The C++ standard fixes the output of this
    // generator, while the results of its distributions may differ between libraries, so the code
    // takes remainders.
    std::mt19937_64 rng(7);
    Tree t;
    Pairs all;
    for (int i = 0; i < 2000; ++i) {
        const U64 s = rng() % 100000;
        const U64 e = s + rng() % 500;
        all.emplace_back(s, e);
        IntervalTreeInsert(&t.tree, s, e);
    }
    CheckNode(t.tree.root, 0, ~0ull);
    // Counts ranges and not nodes, so starts that occur more than once don't lower it.
    EXPECT_EQ(t.tree.count, 2000u);
    for (int q = 0; q < 200; ++q) {
        // Queries can begin beyond 100498, the largest end possible above, so empty answers are
        // covered too.
        const U64 s = rng() % 101000;
        const U64 e = s + rng() % 2000;
        PairSet expected;
        for (auto [a, b] : all)
            if (b >= s && a <= e)
                expected.emplace(a, b);
        const Pairs got = Query(t.tree, s, e);
        // Compared as multisets because equal ranges may occur and the order among equal starts
        // isn't fixed here; the next check covers the order of the starts.
        EXPECT_EQ(PairSet(got.begin(), got.end()), expected) << s << ".." << e;
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](auto& x, auto& y) { return x.first < y.first; }));
    }
}

TEST(IntervalTree, ArrayInsertMovesLaterItemsUp)
{
    IntervalArray a;
    for (U64 i = 0; i < 10; ++i)
        IntervalArrayInsert(&a, Interval{i, i, 0}, a.count);
    // The items at 3 to 9 move to 4 to 10. In the loop above the position equals the count, which
    // appends.
    IntervalArrayInsert(&a, Interval{99, 99, 0}, 3);
    ASSERT_EQ(a.count, 11u);
    // An insert leaves room for at least one more item: 11 are stored, so the capacity is 12 or
    // more.
    EXPECT_GE(a.capacity, a.count + 1);
    EXPECT_EQ(a.items[2].start, 2u);
    EXPECT_EQ(a.items[3].start, 99u);
    EXPECT_EQ(a.items[4].start, 3u);
    EXPECT_EQ(a.items[10].start, 9u);
    IntervalArrayClear(&a);
    EXPECT_EQ(a.count, 0u);
}

} // namespace
