/*
 * Checks the tree that tells which address ranges contain an address, in two layers. The first
 * tests build trees directly from made-up records and check their shape, order and answers. The
 * later ones go through the symbol layer: ranges are added as pending records,
 * BuildFunctionRangeTree turns them into the tree, FindFunctionsAtAddr asks it and caches the
 * answer, and ClearFunctionRangeTables empties tree and cache. That state belongs to the current
 * program in Db(), so those tests hold SymbolLayerMutex while they use it. A range includes its
 * last address.
 */
#include "debuginfo/symbollayer/AddrRangeTree.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Record i starts at 0x1000 + 0x10 * i and ends 0xE later, so one address stays free between
// neighbours and none overlap. Handles start at 1.
AddressRangeRecords DistinctStarts(int count)
{
    AddressRangeRecords records;
    for (int i = 0; i < count; ++i)
        records.append({U64(0x1000 + 0x10 * i), U64(0x1000 + 0x10 * i + 0xE), U64(i + 1)});
    // The build has to sort for itself; the fixed seed makes a failure repeatable.
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    return records;
}

QList<ELF_SYM_HANDLE> Handles(const AddressRangeRecords& records)
{
    QList<ELF_SYM_HANDLE> out;
    for (const AddressRangeRecord& r : records)
        out.append(r.handle);
    return out;
}

int NodeCount(const AddressRangeTree& node)
{
    return 1 + (node.left ? NodeCount(*node.left) : 0) + (node.right ? NodeCount(*node.right) : 0);
}

// Counted in nodes, so a lone leaf has depth 1, which is also how the build's depth limit counts.
int Depth(const AddressRangeTree& node)
{
    return 1 + std::max(node.left ? Depth(*node.left) : 0, node.right ? Depth(*node.right) : 0);
}

} // namespace

TEST(AddrRangeTreeTest, SplitsFromSixtyFourRecordsAtTheMiddleStart)
{
    // One record short of the split: all of them stay in a single bucket, sorted by start despite
    // the shuffled input.
    const AddressRangeTree leaf = BuildAddressRangeTree(DistinctStarts(63));
    EXPECT_FALSE(leaf.left);
    EXPECT_FALSE(leaf.right);
    ASSERT_EQ(leaf.records.size(), 63);
    EXPECT_TRUE(std::is_sorted(leaf.records.cbegin(), leaf.records.cend(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));

    const AddressRangeTree split = BuildAddressRangeTree(DistinctStarts(64));
    // The 33rd record in start order: 0x1000 + 32 * 0x10.
    EXPECT_EQ(split.center, 0x1200u);
    // Only the range that contains the center stays at the node. The 32 lower starts go left and
    // the 31 higher ones right, 64 in all.
    ASSERT_EQ(split.records.size(), 1);
    EXPECT_EQ(split.records.first().start, 0x1200u);
    ASSERT_TRUE(split.left && split.right);
    EXPECT_EQ(split.left->records.size(), 32);
    EXPECT_EQ(split.right->records.size(), 31);
}

TEST(AddrRangeTreeTest, DepthLimitKeepsLargeBucketsAsLeaves)
{
    // Small buckets force splitting until the depth runs out.
    const AddressRangeTree tree = BuildAddressRangeTree(DistinctStarts(5000), 4, 2);
    EXPECT_LE(Depth(tree), 4);
    // A limit of one level forbids any split, so the root keeps all 500 records although the
    // bucket size is 2.
    const AddressRangeTree single = BuildAddressRangeTree(DistinctStarts(500), 1, 2);
    EXPECT_EQ(NodeCount(single), 1);
    EXPECT_EQ(single.records.size(), 500);
}

TEST(AddrRangeTreeTest, QueriesMatchAScanOfAllRecords)
{
    // Nested and overlapping ranges, empty ones (last < start) and the ends
    // of the address space; probes at every start, last, center and beside.
    std::mt19937_64 random(11);
    AddressRangeRecords records;
    for (int i = 0; i < 3000; ++i) {
        const U64 start = random() % 0x100000;
        // Size 0 gives last = start - 1, which is an empty range for any start above 0.
        const U64 size = random() % 4 == 0 ? 0 : random() % 0x800;
        records.append({start, start + size - 1, U64(i + 1)});
    }
    records.append({0, ~U64(0), 90001});
    records.append({~U64(0) - 3, ~U64(0), 90002});
    const AddressRangeTree tree = BuildAddressRangeTree(records, 16, 8);

    QList<U64> probes{0, 1, ~U64(0), ~U64(0) - 3};
    for (const AddressRangeRecord& r : std::as_const(records)) {
        // The neighbours wrap at the ends of the address space: 0 - 1 is the highest address, and
        // the highest + 1 is 0.
        probes << r.start << r.last << r.start - 1 << r.last + 1;
    }
    // Visits each node to probe at and beside its center, where a lookup changes from one side of
    // the tree to the other.
    std::vector<const AddressRangeTree*> stack{&tree};
    while (!stack.empty()) {
        const AddressRangeTree* n = stack.back();
        stack.pop_back();
        probes << n->center << n->center - 1 << n->center + 1;
        if (n->left)
            stack.push_back(n->left.get());
        if (n->right)
            stack.push_back(n->right.get());
    }
    // A record adds four probes, and 7 shares no factor with 4, so the thinned sample still
    // rotates through starts, lasts and both neighbours.
    for (int i = 0; i < probes.size(); i += 7) {
        const U64 a = probes.at(i);
        AddressRangeRecords found;
        FindAddressRanges(tree, a, a, found);
        QList<ELF_SYM_HANDLE> expected;
        for (const AddressRangeRecord& r : std::as_const(records)) {
            if (r.start <= a && r.last >= a)
                expected.append(r.handle);
        }
        QList<ELF_SYM_HANDLE> got = Handles(found);
        // Only membership is compared here, so both lists are sorted; the nested test checks the
        // order.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(got, expected) << std::hex << a;
    }
}

TEST(AddrRangeTreeTest, NestedRangesComeOutermostFirstAndEmptyRangesNever)
{
    AddressRangeRecords records = DistinctStarts(200);
    // A function with two nested inline expansions, in the middle of the tree
    // and beside its center.
    records.append({0x1500, 0x15FE, 1001});
    records.append({0x1520, 0x157E, 1002});
    records.append({0x1530, 0x154E, 1003});
    records.append({0x1540, 0x153F, 1004}); // a 1-byte function: last < start
    const AddressRangeTree tree = BuildAddressRangeTree(records);
    ASSERT_TRUE(tree.left || tree.right);
    // 0x1540 is also the start of the empty range 1004, which must not appear. 0x1530 and 0x154E
    // are the first and last address of the innermost range, so both ends are tested as included.
    for (const U64 a : {U64(0x1540), U64(0x1530), U64(0x154E)}) {
        AddressRangeRecords found;
        FindAddressRanges(tree, a, a, found);
        QList<ELF_SYM_HANDLE> nested;
        for (const ELF_SYM_HANDLE h : Handles(found)) {
            // Each probed address also lies in one of the 200 filler ranges, whose handles stop at
            // 200.
            if (h > 1000)
                nested.append(h);
        }
        EXPECT_EQ(nested, (QList<ELF_SYM_HANDLE>{1001, 1002, 1003})) << std::hex << a;
    }
}

TEST(AddrRangeTreeTest, FreeingLeavesAnEmptyNode)
{
    AddressRangeTree tree = BuildAddressRangeTree(DistinctStarts(1000));
    ASSERT_TRUE(tree.left && tree.right);
    FreeAddressRangeTree(tree);
    EXPECT_TRUE(tree.IsEmpty());
    // Freeing a tree that is already empty has to work too.
    FreeAddressRangeTree(tree);
    EXPECT_TRUE(tree.IsEmpty());
}

// file stays null until the test has opened the program.
class FunctionRangeTreeTest : public ::testing::Test {
protected:
    TestProgram program;
    ElfFile* file = nullptr;
};

TEST_F(FunctionRangeTreeTest, FunctionsAtAnAddressOutermostFirstAndUncoveredCached)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_cpp_O2.elf");
    QMutexLocker lock(&SymbolLayerMutex);
    ASSERT_TRUE(program.Open(elf));
    file = Db().ProgramFile;
    ASSERT_GE(ELF_GetNumFuncs(file), 3u);
    ASSERT_GE(ELF_GetNumInlineFuncs(file), 2u);
    // Real handles so that they count as functions; the ranges are ours.
    // Expansions nest in the order of their entries; a function holds them.
    const ELF_SYM_HANDLE function = ELF_GetFuncHandle(file, 0);
    ELF_SYM_HANDLE outer = ELF_GetInlineFuncHandle(file, 0);
    ELF_SYM_HANDLE inner = ELF_GetInlineFuncHandle(file, 1);
    // The lower handle has to take the outer range, whichever of the two the file lists first.
    if (inner < outer)
        std::swap(inner, outer);
    ASSERT_TRUE(IsFunctionSym(function) && IsFunctionSym(outer) && IsFunctionSym(inner));

    ClearFunctionRangeTables();
    // Filler far above the tested ranges makes the tree larger. It uses function 2, hence the
    // check for at least three functions.
    for (int i = 0; i < 300; ++i)
        AddFunctionRangeRecord(0x10000 + 0x10 * i, 0x10000 + 0x10 * i + 0xE, ELF_GetFuncHandle(file, 2));
    AddFunctionRangeRecord(0x8000, 0x80FE, function);
    AddFunctionRangeRecord(0x8020, 0x807E, outer);
    AddFunctionRangeRecord(0x8030, 0x804E, inner);
    AddFunctionRangeRecord(0x8030, 0x804E, 12345); // not a function: left out
    BuildFunctionRangeTree();
    // The build uses up the pending records, so a later build knows only those added after it.
    EXPECT_TRUE(Db().FunctionRangeRecords.isEmpty());

    // 0x8040 lies in 0x8000-0x80FE, 0x8020-0x807E and 0x8030-0x804E. Handle 12345 has the
    // innermost range as well, yet must be missing.
    EXPECT_EQ(FindFunctionsAtAddr(0x8040), (SymbolHandleList{function, outer, inner}));
    // Served from the cache the second time, in the same order.
    EXPECT_EQ(Db().FunctionsAtAddrCache.values(0x8040), (SymbolHandleList{function, outer, inner}));
    EXPECT_EQ(FindFunctionsAtAddr(0x8040), (SymbolHandleList{function, outer, inner}));

    EXPECT_FALSE(Db().FunctionsAtAddrCache.contains(0x9000));
    // No function is answered by a single 0, and that is cached too, so a known miss can be told
    // from an address nobody asked about.
    EXPECT_EQ(FindFunctionsAtAddr(0x9000), (SymbolHandleList{0}));
    EXPECT_EQ(Db().FunctionsAtAddrCache.values(0x9000), (SymbolHandleList{0}));
    EXPECT_EQ(FindFunctionsAtAddr(0x9000), (SymbolHandleList{0}));

    // A new tree forgets the answers of the old one.
    AddFunctionRangeRecord(0x9000, 0x90FE, function);
    BuildFunctionRangeTree();
    EXPECT_EQ(FindFunctionsAtAddr(0x9000), (SymbolHandleList{function}));
    // Its three ranges were not added again before the rebuild; a cache left in place would still
    // return them.
    EXPECT_EQ(FindFunctionsAtAddr(0x8040), (SymbolHandleList{0}));

    ClearFunctionRangeTables();
    EXPECT_TRUE(Db().FunctionRangeTree.IsEmpty());
    EXPECT_TRUE(Db().FunctionsAtAddrCache.isEmpty());
    ClearFunctionRangeTables();
    EXPECT_TRUE(Db().FunctionRangeTree.IsEmpty());
}

// The open leaves the tree to the first question about an address; the
// answers are those of the tree built at once from the same records.
TEST(FunctionRangeTreeOfTheOpen, BuiltAtTheFirstQuestionWithTheSameAnswers)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_cpp_O2.elf");
    QMutexLocker lock(&SymbolLayerMutex);
    ASSERT_EQ(OpenProgramSymbols(elf, ThumbCore), 0);
    EXPECT_TRUE(Db().FunctionRangeTree.IsEmpty());
    // Copied now because the first question empties the list, and the records are needed again for
    // the second tree.
    const AddressRangeRecords records = Db().FunctionRangeRecords;
    ASSERT_GE(records.size(), 3);
    QList<U64> addresses;
    // last + 1 is the first address past the range, where an end wrongly taken as included or
    // excluded would show.
    for (const AddressRangeRecord& r : records)
        addresses << r.start << r.last << r.last + 1;
    QList<SymbolHandleList> lazy;
    for (const U64 a : std::as_const(addresses))
        lazy.append(FindFunctionsAtAddr(a));
    EXPECT_TRUE(Db().FunctionRangeRecords.isEmpty());
    EXPECT_FALSE(Db().FunctionRangeTree.IsEmpty());
    EXPECT_TRUE(std::any_of(lazy.begin(), lazy.end(), [](const SymbolHandleList& l) { return l.size() > 1; }))
        << "some address lies in an inline expansion";

    // Without this the second pass would be answered from the tree and cache of the first and
    // would compare them with themselves.
    ClearFunctionRangeTables();
    for (const AddressRangeRecord& r : records)
        AddFunctionRangeRecord(r.start, r.last, r.handle);
    BuildFunctionRangeTree();
    for (qsizetype i = 0; i < addresses.size(); ++i)
        EXPECT_EQ(FindFunctionsAtAddr(addresses.at(i)), lazy.at(i)) << std::hex << addresses.at(i);
    CloseProgramSymbols();
}
