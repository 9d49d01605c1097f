/*
 * Checks the cache of instruction records by address, reached through a table of functions.
 * InitCoreHostApi has to run first: 4 selects flat pages and 8 a store that keeps copies of the
 * records. Set and Get return the size in the record, and zero or a negative number when there is
 * no instruction to give.
 */
#include "foundation/InstInfoCache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The layout the core plug-in fills: mode, size, access address, stack
// adjustment, flags.
struct Record {
    U32 mode = 0;
    U32 size = 0;
    I64 accessAddress = 0;
    I32 stackAdjust = 0;
    U32 flags = 0;
};
// The cache gets only a pointer to the record and no size, so both sides must agree on 4 + 4 + 8 +
// 4 + 4 = 24 bytes.
static_assert(sizeof(Record) == kInstInfoRecordSize);

class InstInfoCacheTest : public ::testing::Test {
protected:
    // The cache is shared by the whole process, so each test ends by going back to flat pages and
    // releasing them.
    void TearDown() override
    {
        InitCoreHostApi(4);
        GetInstInfoCacheApi().Release();
    }
};

TEST_F(InstInfoCacheTest, FlatPages)
{
    InitCoreHostApi(4);
    const InstInfoCacheApi& api = GetInstInfoCacheApi();
    EXPECT_EQ(api.mode, 0);
    Record out;
    EXPECT_EQ(api.Get(&out, 0x08000000), -2) << "page never written";
    Record r{1, 4, 0x20000000, -8, 0x201};
    EXPECT_EQ(api.Set(0x08000100, &r), 4);
    EXPECT_EQ(api.Get(&out, 0x08000102), 0) << "unset address in a written page";
    EXPECT_EQ(api.Get(&out, 0x08000101), 4) << "same halfword";
    EXPECT_EQ(out.stackAdjust, -8);
    EXPECT_EQ(out.accessAddress, 0x20000000);
    api.Clear();
    EXPECT_EQ(api.Get(&out, 0x08000100), -2);
}

TEST_F(InstInfoCacheTest, ValueStoreOfRecordCopies)
{
    InitCoreHostApi(8);
    const InstInfoCacheApi& api = GetInstInfoCacheApi();
    EXPECT_EQ(api.mode, 1);
    Record out;
    // The 77 is a mark: a lookup that finds nothing has to clear the caller's record too, not just
    // return a negative number.
    out.size = 77;
    EXPECT_EQ(api.Get(&out, 0x80000000ull), -1) << "nothing stored";
    EXPECT_EQ(out.size, 0u);
    Record r{0, 2, -1, 4, 1};
    EXPECT_EQ(api.Set(0xFFFFFFFF80000000ull, &r), 2);
    r.size = 4; // replacing a record frees the old copy
    EXPECT_EQ(api.Set(0xFFFFFFFF80000000ull, &r), 4);
    EXPECT_EQ(api.Get(&out, 0xFFFFFFFF80000000ull), 4);
    EXPECT_EQ(out.stackAdjust, 4);
    EXPECT_EQ(api.Get(&out, 0xFFFFFFFF80000002ull), -2) << "null item in an existing leaf";
    // Its size is 0, so Set returns 0, and the later Get answers as it does for an address without
    // a record.
    Record none{};
    EXPECT_EQ(api.Set(0x1000, &none), 0);
    EXPECT_EQ(api.Get(&out, 0x1000), -2) << "a record without an instruction";
    api.Clear();
    EXPECT_EQ(api.Get(&out, 0xFFFFFFFF80000000ull), -1);
    api.Release();
    EXPECT_EQ(api.Set(0x1000, &r), -1) << "no store after release";
}

TEST_F(InstInfoCacheTest, RepeatedSetUpKeepsNoSlot)
{
    // Each set-up releases the previous store; otherwise the ten value store
    // slots would run out.
    const Record r{0, 2, 0, 0, 0};
    for (int i = 0; i < 30; ++i) {
        InitCoreHostApi(8);
        ASSERT_EQ(GetInstInfoCacheApi().Set(0x400, &r), 2) << "round " << i;
    }
}

} // namespace
