/*
 * Runs one set of tests against two caches of target memory that offer the same table of
 * functions, one for 32-bit addresses and one for 64-bit addresses. Each byte has a value and a
 * state, and a read returns the merged state of its range along with the data. Bytes belong to a
 * named space, where null and "" mean the same one. The tests branch on is64 where the two differ.
 */
#include "foundation/MemoryImage.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace {

// Holds a pointer to the function and not the table itself, so the table is fetched only when a
// test is set up and not while the parameters are being built.
struct Impl {
    const char* name;
    const MemoryImageApi& (*api)();
    bool is64;
};

class MemoryImageTest : public ::testing::TestWithParam<Impl> {
protected:
    const MemoryImageApi& api = GetParam().api();
    // The image outlives a single test, so each one starts with a fresh little-endian Init. A test
    // that needs the other byte order calls Init again.
    void SetUp() override { api.Init(false); }
    void TearDown() override { api.FreeAll(); }
};

TEST_P(MemoryImageTest, UnwrittenBytesReadAsZeroNotCachedUntilWritten)
{
    // Filled with 9, so the zeros below must come from the read.
    U8 data[4] = {9, 9, 9, 9};
    U8 states[4] = {};
    EXPECT_EQ(api.ReadBytes(nullptr, 0x20000000, 4, data, states), CS_NOT_CACHED);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data[i], 0);
        EXPECT_EQ(states[i], CS_NOT_CACHED);
    }
    const U8 bytes[4] = {1, 2, 3, 4};
    // Null in place of the states marks the written bytes as valid.
    EXPECT_EQ(api.WriteBytes("", 0x20000000, 4, bytes, nullptr), 4u);
    EXPECT_EQ(api.ReadBytes(nullptr, 0x20000000, 4, data, states), CS_VALID);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(data), 4), QByteArray("\x01\x02\x03\x04", 4));
    // One byte past what was written is not cached, so the range is not.
    EXPECT_EQ(api.StateOfRange("", 0x20000000, 5), CS_NOT_CACHED);
    EXPECT_EQ(api.StateOfRange("", 0x20000000, 4), CS_VALID);
}

TEST_P(MemoryImageTest, RangesAcrossPagesKeepPerByteStates)
{
    const U8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One state per byte: 0 is valid, 1 failed, 2 pending and 3 not cached. The write covers four
    // bytes on each side of 0x10000, so the states have to survive the change of page.
    const U8 written[8] = {0, 0, 1, 1, 2, 2, 0, 0};
    EXPECT_EQ(api.WriteBytes("", 0xFFFC, 8, bytes, written), 8u);
    U8 data[12];
    U8 states[12];
    // The last four bytes were never written, and their 3 is the highest state, so it stands for
    // the whole range.
    EXPECT_EQ(api.ReadBytes("", 0xFFFC, 12, data, states), CS_NOT_CACHED);
    EXPECT_EQ(std::vector<U8>(states, states + 12), (std::vector<U8>{0, 0, 1, 1, 2, 2, 0, 0, 3, 3, 3, 3}));
    EXPECT_EQ(std::vector<U8>(data, data + 8), std::vector<U8>(bytes, bytes + 8));
    // The first four states are 0, 0, 1, 1, which gives failed; two more bytes with state 2 turn
    // the range to pending.
    EXPECT_EQ(api.StateOfRange("", 0xFFFC, 4), CS_FAILED);
    EXPECT_EQ(api.StateOfRange("", 0xFFFC, 6), CS_PENDING);
}

TEST_P(MemoryImageTest, ValuesFollowTheTargetByteOrder)
{
    for (bool bigEndian : {false, true}) {
        // Switches the byte order for this round. Each value is written before it is read, so
        // nothing left by the first round matters.
        api.Init(bigEndian);
        const U32 v32 = 0x11223344;
        ASSERT_EQ(api.WriteValue("", 0x1000, 4, &v32), 0);
        // The raw bytes have to be checked as well: a value read back through ReadValue would look
        // right even if both directions forgot to swap.
        U8 raw[4];
        api.ReadBytes("", 0x1000, 4, raw, nullptr);
        const std::vector<U8> expected = bigEndian ? std::vector<U8>{0x11, 0x22, 0x33, 0x44}
                                                   : std::vector<U8>{0x44, 0x33, 0x22, 0x11};
        EXPECT_EQ(std::vector<U8>(raw, raw + 4), expected) << "big-endian " << bigEndian;
        U32 back = 0;
        EXPECT_EQ(api.ReadValue("", 0x1000, 4, &back), 0);
        EXPECT_EQ(back, v32);

        const U64 v64 = 0x0102030405060708ull;
        ASSERT_EQ(api.WriteValue("", 0x2000, 8, &v64), 0);
        // One byte is enough to tell the order: the lowest address holds 0x01 in big-endian and
        // 0x08 in little-endian.
        U8 first = 0;
        api.ReadBytes("", 0x2000, 1, &first, nullptr);
        EXPECT_EQ(first, bigEndian ? 0x01 : 0x08);
        U64 back64 = 0;
        EXPECT_EQ(api.ReadValue("", 0x2000, 8, &back64), 0);
        EXPECT_EQ(back64, v64);

        const U16 v16 = 0xA1B2;
        ASSERT_EQ(api.WriteValue("", 0x3000, 2, &v16), 0);
        U16 back16 = 0;
        EXPECT_EQ(api.ReadValue("", 0x3000, 2, &back16), 0);
        EXPECT_EQ(back16, v16);
    }
}

TEST_P(MemoryImageTest, ValueSizesAndStatesOfValueReads)
{
    const U32 v = 7;
    // A size of 3 is refused: the write returns -1 and the read reports the value as not cached.
    EXPECT_EQ(api.WriteValue("", 0x100, 3, &v), -1);
    U32 out = 0xDEAD;
    EXPECT_EQ(api.ReadValue("", 0x100, 3, &out), CS_NOT_CACHED);
    EXPECT_EQ(api.ReadValue("", 0x100, 4, &out), CS_NOT_CACHED);
    EXPECT_EQ(out, 0xDEADu) << "the value stays untouched unless valid";
    ASSERT_EQ(api.WriteValue("", 0x100, 4, &v), 0);
    // One pending byte among the four is enough to hold back the whole value. The 7 is stored but
    // was never read, so out must still show its mark.
    EXPECT_EQ(api.SetStates("", 0x102, 1, CS_PENDING), 1u);
    EXPECT_EQ(api.ReadValue("", 0x100, 4, &out), CS_PENDING);
    EXPECT_EQ(out, 0xDEADu);
}

TEST_P(MemoryImageTest, FourGibEdge)
{
    // The bytes run from 0xA0 to 0xBF without a repeat, so a shifted or wrapped copy would show.
    std::vector<U8> bytes(0x20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = U8(0xA0 + i);
    // Half of the 0x20 bytes lie below 4 GiB and half above. The 32-bit image takes the first 0x10
    // and returns that count, so a caller has to compare it with what it asked for.
    const U64 written = api.WriteBytes("", 0xFFFFFFF0, 0x20, bytes.data(), nullptr);
    U8 data[0x20];
    U8 states[0x20];
    const int state = api.ReadBytes("", 0xFFFFFFF0, 0x20, data, states);
    const U32 v = 1;
    U32 out = 0;
    if (GetParam().is64) {
        EXPECT_EQ(written, 0x20u);
        EXPECT_EQ(state, CS_VALID);
        EXPECT_EQ(std::vector<U8>(data, data + 0x20), bytes);
        EXPECT_EQ(api.WriteValue("", 0x100000000ull, 4, &v), 0);
        EXPECT_EQ(api.ReadValue("", 0x100000000ull, 4, &out), 0);
        EXPECT_EQ(out, 1u);
        EXPECT_EQ(api.ReadValue("", 0xFFFFFFFE, 4, &out), 0) << "a value across the edge";
    } else {
        EXPECT_EQ(written, 0x10u);
        EXPECT_EQ(state, CS_NOT_CACHED);
        EXPECT_EQ(std::vector<U8>(data, data + 0x10), std::vector<U8>(bytes.begin(), bytes.begin() + 0x10));
        EXPECT_EQ(states[0x0F], CS_VALID);
        EXPECT_EQ(states[0x10], CS_NOT_CACHED);
        EXPECT_EQ(data[0x10], 0);
        // The address must be refused and not cut to 32 bits, where it would turn into address 0.
        EXPECT_EQ(api.WriteValue("", 0x100000000ull, 4, &v), -1);
        EXPECT_EQ(api.ReadValue("", 0x100000000ull, 4, &out), CS_NOT_CACHED);
        EXPECT_EQ(api.ReadBytes("", 0x100000000ull, 4, data, states), CS_NOT_CACHED);
        EXPECT_EQ(api.StateOfRange("", 0x100000000ull, 4), CS_NOT_CACHED);
        // A value that would run past the last address is refused, though
        // its first bytes are cached.
        EXPECT_EQ(api.ReadValue("", 0xFFFFFFFE, 4, &out), CS_NOT_CACHED);
        EXPECT_EQ(api.WriteValue("", 0xFFFFFFFE, 4, &v), -1);
    }
}

TEST_P(MemoryImageTest, TopOfTheAddressSpace)
{
    const U64 v = 0x55;
    // This is 0xFFFFFFFFFFFFFFF8, so a value of eight bytes ends exactly on the last address.
    // Start plus size is already 0 here, and a range check has to allow for that.
    const U64 top = ~0ull - 7;
    if (GetParam().is64) {
        EXPECT_EQ(api.WriteValue("", top, 8, &v), 0);
        U64 out = 0;
        EXPECT_EQ(api.ReadValue("", top, 8, &out), 0);
        EXPECT_EQ(out, v);
        EXPECT_EQ(api.WriteValue("", top + 4, 8, &v), -1) << "wraps around";
        const U8 bytes[16] = {};
        // Only eight of the 16 bytes fit before the end; the rest is dropped and doesn't continue
        // at address 0.
        EXPECT_EQ(api.WriteBytes("", top, 16, bytes, nullptr), 8u);
    } else {
        EXPECT_EQ(api.WriteValue("", top, 8, &v), -1);
    }
}

TEST_P(MemoryImageTest, SetStatesOnPagesNeverRead)
{
    // The result is the number of bytes marked. The 64-bit image makes what it needs, while the
    // 32-bit one marks only pages that exist, so a caller that ignores a 0 would take the range
    // for pending when it isn't.
    const U64 set = api.SetStates("", 0x40000, 0x10, CS_PENDING);
    if (GetParam().is64) {
        EXPECT_EQ(set, 0x10u);
        EXPECT_EQ(api.StateOfRange("", 0x40000, 0x10), CS_PENDING);
    } else {
        EXPECT_EQ(set, 0u);
        EXPECT_EQ(api.StateOfRange("", 0x40000, 0x10), CS_NOT_CACHED);
        // Once a read has made the page, the states can be set: the data
        // manager reads, then marks what it asked the target for.
        api.ReadBytes("", 0x40000, 0x10, nullptr, nullptr);
        EXPECT_EQ(api.SetStates("", 0x40000, 0x10, CS_PENDING), 0x10u);
        EXPECT_EQ(api.StateOfRange("", 0x40000, 0x10), CS_PENDING);
    }
}

TEST_P(MemoryImageTest, FindState)
{
    const U8 bytes[8] = {};
    api.WriteBytes("", 0x8000, 8, bytes, nullptr);
    U64 at = 0;
    // Eight of the 16 bytes are written, so the search has to pass over the valid half and stop at
    // 0x8008.
    EXPECT_EQ(api.FindState("", 0x8000, 16, CS_NOT_CACHED, &at), 0);
    EXPECT_EQ(at, 0x8008u) << "first address of the uncached half";
    EXPECT_EQ(api.FindState("", 0x8000, 16, CS_VALID, &at), 0);
    EXPECT_EQ(at, 0x8000u);

    // No byte has this state, and the two images return different numbers for that. Only the
    // address, set to ~0, says "not found" in both, so that is the value to test.
    EXPECT_EQ(api.FindState("", 0x8000, 16, CS_FAILED, &at), GetParam().is64 ? -1 : 0);
    EXPECT_EQ(at, ~0ull);
    EXPECT_EQ(api.FindState("", 0x8000, 0, CS_VALID, &at), -1);
    EXPECT_EQ(at, ~0ull);
    EXPECT_EQ(api.FindState("no such space", 0x8000, 8, CS_VALID, &at), -1);
    EXPECT_EQ(at, ~0ull);
    // A range reaching a page that was never made.
    const int result = api.FindState("", 0x10000, 0x20, CS_NOT_CACHED, &at);
    if (GetParam().is64) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(at, 0x10000u);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(at, ~0ull);
    }
}

TEST_P(MemoryImageTest, SpacesAreSeparateAndLimited)
{
    const U8 one = 1;
    const U8 two = 2;
    EXPECT_EQ(api.WriteBytes("Zone", 0x10, 1, &one, nullptr), 1u);
    EXPECT_EQ(api.WriteBytes("", 0x10, 1, &two, nullptr), 1u);
    U8 out = 0;
    EXPECT_EQ(api.ReadBytes("Zone", 0x10, 1, &out, nullptr), CS_VALID);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(api.ReadBytes(nullptr, 0x10, 1, &out, nullptr), CS_VALID);
    EXPECT_EQ(out, 2);

    // Only the states of the named space are reset; the same address in the default space stays
    // valid.
    api.InvalidateSpace("Zone");
    EXPECT_EQ(api.StateOfRange("Zone", 0x10, 1), CS_NOT_CACHED);
    EXPECT_EQ(api.StateOfRange("", 0x10, 1), CS_VALID);
    api.InvalidateAll();
    EXPECT_EQ(api.StateOfRange("", 0x10, 1), CS_NOT_CACHED);
    EXPECT_EQ(api.ReadBytes("", 0x10, 1, &out, nullptr), CS_NOT_CACHED);
    EXPECT_EQ(out, 2) << "invalidation keeps the data";

    // Reads never create a space.
    EXPECT_EQ(api.StateOfRange("Other", 0, 1), CS_NOT_CACHED);
    // The default space and "Zone" take two places already, so counting from 2 fills the rest
    // exactly. The last of these writes would fail if the query for "Other" had taken a place.
    for (int i = 2; i < kMemoryImageMaxSpaces; ++i)
        EXPECT_EQ(api.WriteBytes(("Zone" + std::to_string(i)).c_str(), 0, 1, &one, nullptr), 1u) << i;
    EXPECT_EQ(api.WriteBytes("Seventeenth", 0, 1, &one, nullptr), 0u);
    EXPECT_EQ(api.SetStates("Seventeenth", 0, 1, CS_VALID), 0u);

    // A name longer than a space name keeps finding its space.
    api.Init(false);
    // Init has emptied the list of spaces, or this name would find no place. If a shortened stored
    // name were compared with the full one, each write would miss it and take a new place, and 20
    // writes would run out of them.
    const std::string longName(200, 'z');
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(api.WriteBytes(longName.c_str(), U64(i), 1, &one, nullptr), 1u) << i;

    // TearDown calls this again, so it has to bear being called twice. The functions also still
    // answer afterwards and report nothing as cached.
    api.FreeAll();
    EXPECT_EQ(api.StateOfRange("", 0x10, 1), CS_NOT_CACHED);
}

TEST_P(MemoryImageTest, MergeOfStates)
{
    // The higher number wins in either order, so a range is only as good as its worst byte: valid
    // with pending gives pending.
    struct Case {
        int a, b, merged;
    };
    const Case cases[] = {{0, 2, 2}, {1, 3, 3}, {1, 0, 1}, {2, 1, 2}, {0, 0, 0}, {2, 2, 2}, {3, 0, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(api.MergeStates(c.a, c.b), c.merged) << c.a << "," << c.b;
        EXPECT_EQ(api.MergeStates(c.b, c.a), c.merged) << c.b << "," << c.a;
    }
}

// The last argument puts the name into the test's name in place of an index. GoogleTest accepts
// only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Implementations, MemoryImageTest,
                         ::testing::Values(Impl{"Paged32", &MemoryImage32Api, false},
                                           Impl{"Tree64", &MemoryImage64Api, true}),
                         [](const ::testing::TestParamInfo<Impl>& info) { return std::string(info.param.name); });

TEST(MemoryImageSelect, ChoosesByAddressSize)
{
    SelectMemoryImageApi(8, true);
    // Comparing one function of the table is enough to see which of the two was chosen.
    EXPECT_EQ(GetMemoryImageApi().WriteBytes, MemoryImage64Api().WriteBytes);
    const U32 v = 0x11223344;
    EXPECT_EQ(GetMemoryImageApi().WriteValue("", 0x100000000ull, 4, &v), 0);
    U8 first = 0;
    GetMemoryImageApi().ReadBytes("", 0x100000000ull, 1, &first, nullptr);
    // The true above asks for big-endian, so the top byte 0x11 comes first.
    EXPECT_EQ(first, 0x11);

    SelectMemoryImageApi(4, false);
    EXPECT_EQ(GetMemoryImageApi().WriteBytes, MemoryImage32Api().WriteBytes);
    EXPECT_EQ(GetMemoryImageApi().WriteValue("", 0x100000000ull, 4, &v), -1);
    EXPECT_EQ(GetMemoryImageApi().StateOfRange("", 0x20000000, 4), CS_NOT_CACHED);
    // This test has no fixture, so no TearDown frees the image for it.
    GetMemoryImageApi().FreeAll();
}

} // namespace
