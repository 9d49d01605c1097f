#include "debuginfo/symbollayer/SortedMultiMap.h"

#include "debuginfo/symbollayer/SymbolLayer.h"

#include <gtest/gtest.h>

namespace {
using SortedLineMap = SortedMultiMap<LineKey, int>;

QList<int> sortedMapValues(const SortedLineMap& map, U32 file, U32 line)
{
    return map.values(LineKey{file, line});
}
} // namespace

// The line table's readers rely on a key's values coming back newest first,
// whether the values were handed over sorted, are still queued, or were
// sealed in among older ones; keys order by file, then line.
TEST(SortedMultiMap, ValuesComeNewestFirstBeforeAndAfterSealing)
{
    SortedLineMap map;
    map.AssignSorted({{LineKey{1, 5}, 10}, {LineKey{1, 5}, 11}, {LineKey{1, 70}, 12}, {LineKey{2, 1}, 13}});
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(sortedMapValues(map, 1, 5), (QList<int>{10, 11}));
    EXPECT_TRUE(sortedMapValues(map, 1, 6).isEmpty());
    EXPECT_FALSE(map.contains(LineKey{2, 5}));

    map.insert(LineKey{1, 5}, 20);
    map.insert(LineKey{1, 5}, 21);
    map.insert(LineKey{3, 0}, 22);
    map.insert(LineKey{0, 9}, 23);
    // Queued values are seen at once.
    EXPECT_EQ(sortedMapValues(map, 1, 5), (QList<int>{21, 20, 10, 11}));
    EXPECT_EQ(map.count(LineKey{1, 5}), 4);
    EXPECT_EQ(*map.First(LineKey{3, 0}), 22);
    EXPECT_EQ(map.size(), 8);

    map.Seal();
    EXPECT_EQ(sortedMapValues(map, 1, 5), (QList<int>{21, 20, 10, 11}));
    QList<int> all;
    for (const auto& entry : map.Entries())
        all.append(entry.value);
    EXPECT_EQ(all, (QList<int>{23, 21, 20, 10, 11, 12, 13, 22}));

    int visited = 0;
    map.ForEach(LineKey{1, 5}, [&visited](int) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);

    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.First(LineKey{1, 5}), nullptr);
}
