/*
 * Feeds batches of stamped power records to the store and reads back rows, offsets, averages and
 * the saved section. The store keeps the first stamp as its base time and gives sample times as
 * offsets from it; a batch marked as first starts a new run that is joined to the last offset.
 * Lookups go by a fixed frequency when uniform spacing is on and a frequency is set, otherwise by
 * the stored offsets. The store is global, so the fixture resets it before a test and clears it
 * after.
 */
#include "target/samples/PowerSampleStore.h"

#include "tests/target/samples/SampleStoreTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sample_store_test;

namespace {

class PowerSampleStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A test may lower the maximum or turn on uniform spacing, so the three settings are put
        // back before the next one.
        InitPowerSampleStore(POWER_STORE_DEFAULT_MAX);
        SetPowerUniformSpacing(false);
        SetPowerSampleFrequency(0);
    }
    void TearDown() override { ClearPowerSampleStore(true); }

    // The result is the number of records accepted, which can be larger than the number stored.
    static U64 Add(const std::vector<PowerSampleRecord>& records, bool first)
    {
        return AddPowerSamples(records.size(), records.data(), first);
    }

    static std::vector<U64> Times()
    {
        std::vector<U64> times;
        for (I64 r = 0; r < GetPowerStoreCount(); ++r)
            times.push_back(GetPowerSampleTime(U64(r)));
        return times;
    }
};

// Values count up from 100, so a sample's value tells its place in the ramp: 103 is the fourth.
std::vector<PowerSampleRecord> PowerRamp(U32 first, U32 step, int n)
{
    std::vector<PowerSampleRecord> records;
    for (int i = 0; i < n; ++i)
        records.push_back({first + U32(i) * step, 100 + U32(i)});
    return records;
}

} // namespace

TEST_F(PowerSampleStoreTest, BatchesStopAtTheMaximum)
{
    // Room for ten: eight records, then two of five, then none. Row 9 is stamp 5090, 90 from the
    // base 5000.
    SetPowerMaxSamples(10);
    EXPECT_EQ(Add(PowerRamp(5000, 10, 8), true), 8u);
    EXPECT_EQ(Add(PowerRamp(5080, 10, 5), false), 2u);
    EXPECT_EQ(GetPowerStoreCount(), 10);
    EXPECT_EQ(Add(PowerRamp(6000, 10, 3), false), 0u);
    EXPECT_EQ(GetPowerBaseTime(), 5000u);
    EXPECT_EQ(GetPowerSampleTime(9), 90u);
    EXPECT_EQ(GetPowerSampleTime(10), POWER_NO_ROW);
}

TEST_F(PowerSampleStoreTest, TimeAxisContinuesAndStaleStampsAreDropped)
{
    // Equal and earlier stamps are dropped; the accepted count still counts
    // them.
    EXPECT_EQ(Add({{1000, 1}, {1010, 2}, {1010, 3}, {1005, 4}, {1020, 5}}, true), 5u);
    // 1010 is 10 from the base 1000; the second 1010 and 1005 do not pass it, and 1020 gives 20.
    EXPECT_EQ(Times(), (std::vector<U64>{0, 10, 20}));
    // A new run whose stamps restart small: its first record lands on the
    // last offset and is dropped, the next follow at their distance from it.
    EXPECT_EQ(Add({{5, 6}, {15, 7}, {30, 8}}, true), 3u);
    // The last offset, 20, stands for stamp 5, so 15 becomes 30 and 30 becomes 45.
    EXPECT_EQ(Times(), (std::vector<U64>{0, 10, 20, 30, 45}));
    EXPECT_EQ(GetPowerStoreValue(3), 7u);
    // A new run whose stamps went on: the same, no double time.
    EXPECT_EQ(Add({{900000, 9}, {900002, 10}}, true), 2u);
    EXPECT_EQ(Times(), (std::vector<U64>{0, 10, 20, 30, 45, 47}));
}

TEST_F(PowerSampleStoreTest, SingleZeroRecordCountsAsEmpty)
{
    // One record with stamp 0 and value 0 is accepted but taken as a placeholder: the count stays
    // 0 and lookups answer as on an empty store.
    EXPECT_EQ(Add({{0, 0}}, true), 1u);
    EXPECT_EQ(GetPowerStoreCount(), 0);
    EXPECT_EQ(GetPowerSampleRow(0), POWER_NO_ROW);
    EXPECT_EQ(GetPowerSampleTime(0), POWER_NO_ROW);
    EXPECT_EQ(GetPowerMovingAverage(0, 4), 0.0);
    // A new run replaces the marker.
    EXPECT_EQ(Add({{700, 3}, {710, 4}}, true), 2u);
    // 700 becomes the base and its record is kept, unlike the first record of a run that follows
    // real samples.
    EXPECT_EQ(Times(), (std::vector<U64>{0, 10}));
    EXPECT_EQ(GetPowerStoreValue(0), 3u);
}

TEST_F(PowerSampleStoreTest, MovingAverages)
{
    Add({{0, 10}, {1, 20}, {2, 60}, {3, 100}}, true);
    struct Case {
        U64 row, n;
        double mean;
    };
    // The mean covers the n rows that end at the given row, as far as they exist. Row 2 with n 5
    // has rows 0 to 2, 90 / 3 = 30; row 9 with n 8 reaches back to row 2, (60 + 100) / 2 = 80; row
    // 20 with n 3 meets no sample and gives 0. An n of 0 counts as 1.
    for (const Case& c : {Case{2, 5, 30.0}, Case{2, 0, 60.0}, Case{2, 1, 60.0}, Case{3, 2, 80.0},
                          Case{9, 8, 80.0}, Case{20, 3, 0.0}})
        EXPECT_DOUBLE_EQ(GetPowerMovingAverage(c.row, c.n), c.mean) << c.row << " " << c.n;
}

TEST_F(PowerSampleStoreTest, RowsAndTimesByFrequencyOrBySearch)
{
    Add({{100, 1}, {110, 2}, {150, 3}, {400, 4}}, true);
    struct Case {
        U64 us, row;
    };
    // Offsets are 0, 10, 50 and 300; the row is the last one at or before the time, so 49 is still
    // row 1 and a time past the end stays on row 3.
    for (const Case& c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{49, 1}, Case{50, 2}, Case{299, 2},
                          Case{300, 3}, Case{~0ull, 3}})
        EXPECT_EQ(GetPowerSampleRow(c.us), c.row) << c.us;
    EXPECT_EQ(FindPowerSampleAtTime(0), 0);

    // With a frequency, row and time are computed and rounded down, and the stored offsets do not
    // matter. 5000000 would give row 166665 and is held to the last row, 3.
    SetPowerUniformSpacing(true);
    SetPowerSampleFrequency(33333);
    EXPECT_EQ(GetPowerSampleTime(3), 90u); // 3 x 10^6 / 33333
    EXPECT_EQ(GetPowerSampleRow(61), 2u);  // 61 x 33333 / 10^6
    EXPECT_EQ(GetPowerSampleRow(5000000), 3u);
    SetPowerSampleFrequency(0);
    EXPECT_EQ(GetPowerSampleTime(3), 300u); // no frequency: the stored offset
}

TEST_F(PowerSampleStoreTest, TimesRunPastThirtyTwoBits)
{
    // Probe stamps that wrap, 35 minutes apart at most.
    Add({{10, 1}, {0x7FFFFFF0u, 2}, {0xF0000000u, 3}, {0x20u, 4}, {0x70000000u, 5}}, true);
    // Sums of the 32-bit distances: from 0xF0000000 to 0x20 is 0x10000020, which takes 0xEFFFFFF6
    // to 0x100000016.
    const std::vector<U64> expected{0, 0x7FFFFFE6ull, 0xEFFFFFF6ull, 0x100000016ull, 0x16FFFFFF6ull};
    EXPECT_EQ(Times(), expected);
    EXPECT_EQ(FindPowerSampleAtTime(0x100000015ull), 2);
    EXPECT_EQ(FindPowerSampleAtTime(0x100000016ull), 3);
    EXPECT_EQ(GetPowerSampleRow(0x200000000ull), 4u);

    // The saved offsets are 32-bit: a load finds the wraps again.
    const QByteArray saved = SavedBytes(SavePowerSection);
    // 0x100000016 is saved as 0x16, below the 0xEFFFFFF6 before it; that drop is the sign of a
    // wrap for the load.
    ASSERT_EQ(U64(saved.size()), PowerSectionSize());
    ClearPowerSampleStore(true);
    ASSERT_EQ(LoadBytes(saved, LoadPowerSection), 0);
    EXPECT_EQ(Times(), expected);
    EXPECT_EQ(GetPowerBaseTime(), 10u);
}

TEST_F(PowerSampleStoreTest, SectionLoadsKeepTheMaximumAndRefuseBrokenData)
{
    Add(PowerRamp(77, 3, 6), true);
    const QByteArray saved = SavedBytes(SavePowerSection);
    // The length field counts what follows the first 16 bytes, 80 here; a sample takes eight
    // bytes.
    ASSERT_EQ(saved.size(), 16 + 4 + 28 + 6 * 8);
    EXPECT_EQ(qFromLittleEndian<U64>(saved.constData()), POWER_SECTION_MAGIC);
    EXPECT_EQ(qFromLittleEndian<U64>(saved.constData() + 8), U64(saved.size() - 16));

    // A section with more samples than the maximum still loads, cut to its first four.
    SetPowerMaxSamples(4);
    ASSERT_EQ(LoadBytes(saved, LoadPowerSection), 0);
    EXPECT_EQ(GetPowerStoreCount(), 4);
    EXPECT_EQ(GetPowerStoreValue(3), 103u);
    EXPECT_EQ(GetPowerBaseTime(), 77u);

    SetPowerMaxSamples(100);
    // An item count larger than the data there is, and a cut-off block.
    QByteArray longCount = saved;
    PutU64(longCount, 16 + 4 + 16, 1ull << 40);
    for (const QByteArray& bad : {longCount, saved.left(saved.size() - 3)}) {
        // Samples from before the load must be gone after a failure, not mixed with part of the
        // section.
        Add(PowerRamp(0, 1, 3), true);
        EXPECT_EQ(LoadBytes(bad, LoadPowerSection), -1);
        EXPECT_EQ(GetPowerStoreCount(), 0);
        EXPECT_EQ(GetPowerBaseTime(), 0u);
    }
    // Another section's magic: absent, nothing read, the store as it was.
    Add(PowerRamp(0, 1, 3), true);
    QByteArray other = saved;
    PutU64(other, 0, 0x1234);
    EXPECT_EQ(LoadBytes(other, LoadPowerSection), -2);
    EXPECT_EQ(GetPowerStoreCount(), 3);
}
