/*
 * Checks the arithmetic on address ranges and the merging of data blocks, mostly through tables of
 * inputs and expected results. Ranges are pairs of start and size, and results are expected
 * sorted, with touching pieces joined and empty ones dropped. Merging works in place on the list
 * passed in, while subtraction writes to a separate output. Blocks also carry bytes and a run
 * address, so their tests follow the contents as well as the bounds.
 */
#include "foundation/AddressRanges.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressRanges, MergeTable)
{
    struct Case {
        const char* what;
        QAddrRanges in;
        U64 gap;
        QAddrRanges out;
    };
    // The first range of the gap rows ends at 0x200 and the next starts at 0x210, a distance of
    // 0x10: a gap of 0x10 joins them, 0xF does not. In the last row the end would pass 64 bits and
    // is cut to ~0, which leaves a size of 0x1F.
    const Case cases[] = {
        {"empty", {}, 0, {}},
        {"single", {{0x100, 0x10}}, 0, {{0x100, 0x10}}},
        {"touching", {{0x100, 0x100}, {0x200, 0x100}}, 0, {{0x100, 0x200}}},
        {"gap bridged", {{0x100, 0x100}, {0x210, 0x10}}, 0x10, {{0x100, 0x120}}},
        {"gap too wide", {{0x100, 0x100}, {0x210, 0x10}}, 0xF, {{0x100, 0x100}, {0x210, 0x10}}},
        {"out of order", {{0x500, 0x10}, {0x100, 0x10}, {0x110, 0x10}}, 0, {{0x100, 0x20}, {0x500, 0x10}}},
        {"contained", {{0x100, 0x300}, {0x200, 0x100}}, 0, {{0x100, 0x300}}},
        {"top of space", {{~0ull - 0xF, 0x100}, {~0ull - 0x1F, 0x10}}, 0, {{~0ull - 0x1F, 0x1F}}},
    };
    for (const Case& c : cases) {
        QAddrRanges r = c.in;
        MergeAddressRanges(r, c.gap);
        EXPECT_EQ(r, c.out) << c.what;
    }
}

TEST(AddressRanges, SubtractTable)
{
    struct Case {
        const char* what;
        QAddrRanges a, b, out;
    };
    // In the first row a covers 0x100 to 0x400. Taking out 0x180 to 0x200 and 0x300 to 0x500
    // leaves 0x100 to 0x180 and 0x200 to 0x300, ends excluded.
    const Case cases[] = {
        {"example", {{0x100, 0x300}}, {{0x180, 0x80}, {0x300, 0x200}}, {{0x100, 0x80}, {0x200, 0x100}}},
        {"b empty joins touching a", {{0x200, 0x100}, {0x100, 0x100}, {0x400, 0x10}}, {},
         {{0x100, 0x200}, {0x400, 0x10}}},
        {"b covers a", {{0x100, 0x100}}, {{0x0, 0x1000}}, {}},
        {"a equals b", {{0x100, 0x100}, {0x300, 0x10}}, {{0x100, 0x100}, {0x300, 0x10}}, {}},
        {"a ends where b starts", {{0x100, 0x100}}, {{0x200, 0x100}}, {{0x100, 0x100}}},
        {"b ends where a starts", {{0x200, 0x100}}, {{0x100, 0x100}}, {{0x200, 0x100}}},
        {"empty ranges vanish", {{0x100, 0}, {0x200, 0x10}}, {}, {{0x200, 0x10}}},
        {"a empty", {}, {{0x100, 0x10}}, {}},
        {"range reaching the top", {{~0ull - 0xFF, 0x100}}, {{~0ull - 0xFF, 0x10}}, {{~0ull - 0xEF, 0xEF}}},
    };
    for (const Case& c : cases) {
        // Starts with a range that no row expects, so the comparison fails if the function appends
        // to the output instead of replacing it.
        QAddrRanges out = {{1, 1}};
        SubtractAddressRanges(out, c.a, c.b);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// Takes the size from the bytes, so the two cannot disagree, and leaves the mask unset.
DataBlock Block(U64 address, const QByteArray& bytes, U64 runAddress)
{
    DataBlock b;
    b.loadAddress = address;
    b.size = U64(bytes.size());
    b.runAddress = runAddress;
    b.data = bytes;
    return b;
}

TEST(AddressRanges, MergeDataBlocksOfRecordLines)
{
    // Sixteen-byte record lines at consecutive addresses, given shuffled.
    QList<DataBlock> blocks;
    QByteArray all;
    for (int line : {2, 0, 3, 1}) {
        const QByteArray bytes(16, char('a' + line));
        blocks.append(Block(0x8000 + 16 * line, bytes, 0x8000 + 16 * line));
    }
    for (int line = 0; line < 4; ++line)
        all += QByteArray(16, char('a' + line));
    MergeDataBlocks(blocks);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].loadAddress, 0x8000u);
    EXPECT_EQ(blocks[0].runAddress, 0x8000u);
    EXPECT_EQ(blocks[0].size, 64u);
    EXPECT_EQ(blocks[0].data, all);
    EXPECT_TRUE(blocks[0].mask.isEmpty());

    QList<DataBlock> none;
    MergeDataBlocks(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(AddressRanges, MergeDataBlocksOverlapGapAndRunAddresses)
{
    // "BB" replaces bytes 4 and 5 of the eight A's and the size stays 8. The second group runs
    // 0x20000000 above its load address, and the merged block keeps the run address of its first
    // part.
    QList<DataBlock> blocks = {
        Block(0x100, "AAAAAAAA", 0x100),
        Block(0x104, "BB", 0x104), // overlaps: the later block wins
        Block(0x1000, "CCCC", 0x20001000), // a second group with its own run offset
        Block(0x1004, "DD", 0x20001004),
    };
    MergeDataBlocks(blocks);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].data, QByteArray("AAAABBAA"));
    EXPECT_EQ(blocks[0].size, 8u);
    EXPECT_EQ(blocks[0].runAddress, 0x100u);
    EXPECT_EQ(blocks[1].loadAddress, 0x1000u);
    EXPECT_EQ(blocks[1].data, QByteArray("CCCCDD"));
    EXPECT_EQ(blocks[1].runAddress, 0x20001000u);
}

} // namespace
