#include "debuginfo/EntryNumberMap.h"

#include <gtest/gtest.h>

#include <vector>

// The map grows past its first room, keeps indices that crowd one stretch
// of the section (more than a group holds), and refuses what it cannot hold.
TEST(EntryNumberMap, FindsEveryNumberAcrossGrowthAndCrowding)
{
    EntryNumberMap map;
    ASSERT_TRUE(map.reset(16));
    const size_t firstRoom = map.bytes();
    std::vector<U64> indices;
    for (U64 i = 0; i < 300; ++i)
        indices.push_back(i); // one-byte entries: 64 to a stretch
    for (U64 i = 0; i < 5000; ++i)
        indices.push_back(1000 + i * 13);
    for (U64 i : {U64{0x7FFFFFFF}, U64{0xFFFFFFFE}})
        indices.push_back(i);
    for (size_t n = 0; n < indices.size(); ++n)
        ASSERT_TRUE(map.insert(indices[n], static_cast<U32>(n + 1)));
    EXPECT_GT(map.bytes(), firstRoom);
    EXPECT_EQ(map.count(), indices.size());
    for (size_t n = 0; n < indices.size(); ++n)
        ASSERT_EQ(map.find(indices[n]), n + 1) << indices[n];
    for (U64 absent : {U64{300}, U64{1001}, U64{0x80000000}, U64{0xFFFFFFFF}, U64{1} << 40})
        EXPECT_EQ(map.find(absent), 0u) << absent;
    EXPECT_FALSE(map.insert(0xFFFFFFFF, 7));
    EXPECT_FALSE(map.insert(5, 0));
    ASSERT_TRUE(map.reset(0));
    EXPECT_EQ(map.find(0), 0u);
    EXPECT_EQ(map.count(), 0u);
}
