/*
 * Exercises a process-wide cache of register values, addressed by index, together with its table
 * of named objects. Nothing works until the cache is initialized with a register count; afterwards
 * values are set, read in bulk and invalidated together. A bulk read hands back pointers to value
 * and state arrays plus one merged status. Because the state is global, the fixture frees it after
 * each test.
 */
#include "foundation/RegisterCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RegisterCacheTest : public ::testing::Test {
protected:
    void TearDown() override { RegCacheFree(); }
};

TEST_F(RegisterCacheTest, EverythingFailsBeforeInit)
{
    // Establishes the uninitialized state explicitly; TearDown then frees once more, so repeated
    // frees must be harmless.
    RegCacheFree();
    const U32 index = 0;
    const U64 value = 1;
    EXPECT_EQ(RegCacheSet(&index, &value), -1);
    EXPECT_EQ(RegCacheRead(1, &index, nullptr, nullptr), CS_FAILED);
    EXPECT_EQ(RegCacheAddNamed("PRIMASK", nullptr), -1);
    EXPECT_EQ(RegCacheFindNamed("PRIMASK", nullptr), CS_FAILED);
    RegCacheInvalidate(); // harmless
    EXPECT_FALSE(RegCacheIsInitialized());
}

TEST_F(RegisterCacheTest, SetReadAndInvalidate)
{
    // Four registers make 0 to 3 valid, so 4 is the first unknown index used below.
    ASSERT_EQ(RegCacheInit(4), 0);
    const U64* values = nullptr;
    const U8* states = nullptr;
    const U32 r0 = 0;
    EXPECT_EQ(RegCacheRead(1, &r0, &values, &states), CS_NOT_CACHED);

    const U64 v = 0x12345678;
    EXPECT_EQ(RegCacheSet(&r0, &v), 0);
    EXPECT_EQ(RegCacheRead(1, &r0, &values, &states), CS_VALID);
    EXPECT_EQ(values[0], v);

    // An unknown index reads as failed with value 0, merged in list order.
    const U32 withUnknown[] = {0, 4};
    EXPECT_EQ(RegCacheRead(2, withUnknown, &values, &states), CS_FAILED);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(states[1], CS_FAILED);

    const U32 bad = 4;
    EXPECT_EQ(RegCacheSet(&bad, &v), -1);
    EXPECT_EQ(RegCacheSet(nullptr, &v), -1);
    EXPECT_EQ(RegCacheSet(&r0, nullptr), -1);
    EXPECT_EQ(RegCacheRead(0, &r0, &values, &states), CS_FAILED);
    EXPECT_EQ(RegCacheRead(1, nullptr, &values, &states), CS_FAILED);

    RegCacheInvalidate();
    // The first state that is not valid decides the merged status: register 0 is now uncached and
    // comes before the unknown 4. Earlier, with register 0 valid, the same list gave CS_FAILED.
    EXPECT_EQ(RegCacheRead(2, withUnknown, &values, &states), CS_NOT_CACHED);
}

TEST_F(RegisterCacheTest, BulkReadsGrowTheScratch)
{
    ASSERT_EQ(RegCacheInit(300), 0);
    std::vector<U32> all(300);
    for (U32 i = 0; i < 300; ++i) {
        // The list runs backwards so that position and register index differ: position 0 asks for
        // register 299, whose value is 897.
        all[i] = 299 - i;
        const U64 v = i * 3;
        RegCacheSet(&i, &v);
    }
    const U64* values = nullptr;
    const U8* states = nullptr;
    // A short read comes first, so the following one needs far more room than has been used.
    EXPECT_EQ(RegCacheRead(2, all.data(), &values, &states), CS_VALID);
    EXPECT_EQ(RegCacheRead(300, all.data(), &values, &states), CS_VALID);
    EXPECT_EQ(values[0], 299u * 3);
    EXPECT_EQ(values[299], 0u);
}

TEST_F(RegisterCacheTest, NameHashIsDjb2OverSignedCharacters)
{
    EXPECT_EQ(RegCacheNameHash(nullptr), 0u);
    EXPECT_EQ(RegCacheNameHash(""), 5381u);
    // Each step multiplies by 33 and adds the character: 177573 + 97. The byte 0xFF counts as -1,
    // not 255.
    EXPECT_EQ(RegCacheNameHash("a"), 5381u * 33 + 97);
    EXPECT_EQ(RegCacheNameHash("\xFF"), 5381u * 33 - 1);
}

TEST_F(RegisterCacheTest, NameRingKeepsTheNewestThousand)
{
    ASSERT_EQ(RegCacheInit(1), 0);
    // One object more than the ring holds, so exactly the first name is lost.
    std::vector<int> objects(1001);
    for (int i = 0; i <= 1000; ++i)
        ASSERT_EQ(RegCacheAddNamed(("REG" + std::to_string(i)).c_str(), &objects[i]), 0);
    void* found = nullptr;
    EXPECT_EQ(RegCacheFindNamed("REG0", &found), CS_NOT_CACHED) << "pushed out by the 1001st";
    for (int i : {1, 2, 500, 999, 1000}) {
        found = nullptr;
        EXPECT_EQ(RegCacheFindNamed(("REG" + std::to_string(i)).c_str(), &found), CS_VALID) << i;
        EXPECT_EQ(found, &objects[i]) << i;
    }
    int newer = 0;
    // A repeated name is accepted, and lookup must return the latest object rather than the older
    // entry still in the ring.
    RegCacheAddNamed("REG500", &newer);
    EXPECT_EQ(RegCacheFindNamed("REG500", &found), CS_VALID);
    EXPECT_EQ(found, &newer);

    RegCacheInvalidate();
    EXPECT_EQ(RegCacheFindNamed("REG1000", &found), CS_NOT_CACHED);
}

} // namespace
