/*
 * Drives the KVB ring through its free functions: ranges and a size in bytes go in, probe records
 * follow, and the held records, their times and the unread count are read back. The store is one
 * global object, so the fixture sets it up before a test and frees it afterwards. Record numbers
 * count from the oldest record held, so the same number names another record once the ring has
 * wrapped. Saved sections are taken as bytes, damaged at known offsets and loaded again.
 */
#include "target/samples/KvbSampleStore.h"

#include "foundation/SysVars.h"
#include "tests/target/samples/SampleStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sample_store_test;

namespace {

// Two ranges of 4 and 2 bytes: stored records of 14 bytes, probe records
// of 10.
const KvbEntry kKvbRanges[] = {{0x20000000, 0x20000004}, {0x20000100, 0x20000102}};

class KvbSampleStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the ring is made because BrokenSectionsLeaveAnEmptyStore lowers this limit
        // and TearDown leaves the setting as it is.
        SysVarSetValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT), 16000, false);
        ASSERT_EQ(SetKvbEntries(2, kKvbRanges, 1000), 0);
    }
    void TearDown() override { SetKvbEntries(0, nullptr, 0); }

    // Probe records: the stamp, then the stamp's low byte repeated.
    static U64 AddStamps(const std::vector<U32>& stamps)
    {
        // The input is 10 bytes per stamp, little-endian and without gaps. The result counts
        // stored bytes instead, so two stamps that are kept give 28.
        std::vector<U8> bytes;
        for (U32 s : stamps) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(U8(s >> (8 * i)));
            bytes.insert(bytes.end(), 6, U8(s));
        }
        return AddKvbSamples(bytes.data(), bytes.size());
    }

    static std::vector<U64> HeldTimes()
    {
        // Reads by record number, so the list runs from the oldest record held to the newest.
        std::vector<U64> times;
        for (U64 n = 0; n < GetKvbRecordCount(); ++n)
            times.push_back(GetKvbRecordTime(n));
        return times;
    }

    static std::vector<U32> Ramp(U32 first, U32 step, int n)
    {
        std::vector<U32> stamps;
        for (int i = 0; i < n; ++i)
            stamps.push_back(first + U32(i) * step);
        return stamps;
    }
};

} // namespace

TEST_F(KvbSampleStoreTest, RecordSizeAndRoundedCapacity)
{
    EXPECT_EQ(GetKvbRecordSize(), 14u);
    // The 1000 bytes asked for are rounded up to whole records: 72 x 14 = 1008.
    EXPECT_EQ(GetKvbCapacity(), 1008u);
    EXPECT_EQ(GetKvbRecordCount(), 0u);
    // Ranges that cover nothing free the ring; broken ranges are refused.
    const KvbEntry empty[] = {{0x100, 0x100}};
    // A range of no bytes is accepted with 0, yet record size and capacity become 0 and later
    // samples are dropped.
    EXPECT_EQ(SetKvbEntries(1, empty, 1000), 0);
    EXPECT_EQ(GetKvbRecordSize(), 0u);
    EXPECT_EQ(GetKvbCapacity(), 0u);
    EXPECT_EQ(AddStamps({1, 2}), 0u);
    const KvbEntry backwards[] = {{0x200, 0x100}};
    const KvbEntry huge[] = {{0, ~0ull}};
    for (const KvbEntry* bad : {backwards, huge}) {
        EXPECT_EQ(SetKvbEntries(1, bad, 1000), -1);
        EXPECT_EQ(GetKvbEntryCount(), 0u);
        EXPECT_EQ(GetKvbRecordSize(), 0u);
    }
}

TEST_F(KvbSampleStoreTest, FullRingKeepsTheNewestRecords)
{
    // 80 records into room for 72, in batches that straddle the ring's end.
    U64 written = 0;
    // Seven batches fill 70 places; the eighth puts two records at the end and eight over the
    // oldest ones.
    for (int batch = 0; batch < 8; ++batch)
        written += AddStamps(Ramp(1000 + U32(batch) * 100, 10, 10));
    EXPECT_EQ(written, 80u * 14);
    // The fill is the running total of bytes written, 1120, not the 1008 bytes held.
    EXPECT_EQ(GetKvbFill(), 80u * 14);
    EXPECT_TRUE(KvbRingHasWrapped());
    ASSERT_EQ(GetKvbRecordCount(), 72u);
    EXPECT_EQ(GetKvbRecordTime(0), 1080u); // the ninth record written
    EXPECT_EQ(GetKvbRecordTime(71), 1790u);
    EXPECT_EQ(GetKvbRecordTime(72), 0u);
    EXPECT_EQ(GetKvbRecord(72), nullptr);
    const U8* data = GetKvbRecord(0);
    ASSERT_NE(data, nullptr);
    // The data pointer starts behind the time: six times the low byte of 1080, 0x38.
    EXPECT_EQ(std::vector<U8>(data, data + 6), std::vector<U8>(6, U8(1080)));

    struct Case {
        U64 asked, record, time;
    };
    // The answer is the last record at or before the asked time, and the argument is overwritten
    // with that record's time. 1500 gives (1500 - 1080) / 10 = 42; 5 lies before the oldest record
    // and gives record 0.
    for (const Case& c : {Case{1080, 0, 1080}, Case{1085, 0, 1080}, Case{5, 0, 1080}, Case{1500, 42, 1500},
                          Case{1799, 71, 1790}, Case{~0ull, 71, 1790}}) {
        U64 time = c.asked;
        EXPECT_EQ(FindKvbRecordAtTime(time), c.record) << c.asked;
        EXPECT_EQ(time, c.time) << c.asked;
    }
    // A batch larger than the ring keeps its newest records.
    EXPECT_EQ(AddStamps(Ramp(5000, 1, 100)), 1008u);
    // Stamps 5000 to 5099 arrived at once; the first 28 are skipped and not counted in the 1008
    // bytes.
    EXPECT_EQ(GetKvbRecordTime(0), 5028u);
    EXPECT_EQ(GetKvbRecordTime(71), 5099u);
}

TEST_F(KvbSampleStoreTest, TimesFollowTheStamps)
{
    // A stamp that goes back keeps the time; one that wraps carries on.
    AddStamps({100, 90, 95, 0x7FFFFFF0u});
    // Times add the 32-bit distance between neighbouring stamps. 90 after 100 adds nothing, but 95
    // is then measured from 90 and gives 105. The forward steps here stay below 0x80000000, so
    // 0x10 after 0xFFFFFFE0 is 0x30 further on.
    AddStamps({0xFFFFFFE0u, 0x10});
    EXPECT_EQ(HeldTimes(), (std::vector<U64>{100, 100, 105, 0x7FFFFFFAull, 0xFFFFFFEAull, 0x10000001Aull}));
}

TEST_F(KvbSampleStoreTest, ResizingKeepsTheOrder)
{
    AddStamps(Ramp(10, 10, 80)); // wrapped: times 90 .. 800 held
    // Room for 100 records: the 72 held keep their order, and the ring counts as not wrapped since
    // free places remain.
    ASSERT_EQ(ResizeKvbRing(14 * 100), 0);
    EXPECT_EQ(GetKvbRecordCount(), 72u);
    EXPECT_FALSE(KvbRingHasWrapped());
    AddStamps(Ramp(810, 10, 30)); // 100 held: 110 .. 1100 after wrapping
    std::vector<U64> expected;
    for (U64 t = 110; t <= 1100; t += 10)
        expected.push_back(t);
    EXPECT_EQ(HeldTimes(), expected);

    // Shrinking keeps the newest records, full; unread ones stay unread.
    ConsumeKvbRecords(97);
    // Of 100 unread records 97 were just consumed, so three of the ten kept, 1080 to 1100, are
    // still unread.
    ASSERT_EQ(ResizeKvbRing(14 * 10), 0);
    EXPECT_EQ(HeldTimes(), std::vector<U64>(expected.end() - 10, expected.end()));
    EXPECT_TRUE(KvbRingHasWrapped());
    EXPECT_EQ(GetKvbUnreadCount(), 3u);
    // The shrunk ring is full, so one more record pushes out 1010.
    AddStamps({2000});
    EXPECT_EQ(GetKvbRecordTime(9), 2000u);
    EXPECT_EQ(GetKvbRecordTime(0), 1020u);
    // A ring that has not wrapped and still holds every record keeps them.
    ClearKvbRing();
    AddStamps(Ramp(10, 10, 4));
    ASSERT_EQ(ResizeKvbRing(14 * 6), 0);
    EXPECT_EQ(HeldTimes(), (std::vector<U64>{10, 20, 30, 40}));
    // Three places for four records: the oldest, 10, goes although the ring had not wrapped.
    ASSERT_EQ(ResizeKvbRing(14 * 3), 0);
    EXPECT_EQ(HeldTimes(), (std::vector<U64>{20, 30, 40}));

    ASSERT_EQ(ResizeKvbRing(0), 0);
    EXPECT_EQ(GetKvbRecordCount(), 0u);
    EXPECT_EQ(AddStamps({1}), 0u);
}

TEST_F(KvbSampleStoreTest, ReaderTakesUnreadRecordsOldestFirst)
{
    AddStamps(Ramp(10, 10, 5));
    EXPECT_EQ(GetKvbUnreadCount(), 5u);
    EXPECT_EQ(GetKvbFirstUnreadRecord(), 0u);
    ConsumeKvbRecords(3);
    EXPECT_EQ(GetKvbFirstUnreadRecord(), 3u);
    AddStamps(Ramp(60, 10, 70)); // 75 written, 72 held, 72 unread
    // Two unread records and 70 new ones make 72; the three overwritten are the ones already
    // consumed.
    EXPECT_EQ(GetKvbUnreadCount(), 72u);
    EXPECT_EQ(GetKvbFirstUnreadRecord(), 0u);
    // Consuming more than there is stops at the newest record.
    ConsumeKvbRecords(1000);
    EXPECT_EQ(GetKvbUnreadCount(), 0u);
    MarkKvbRecordsUnread();
    EXPECT_EQ(GetKvbUnreadCount(), 72u);
    ClearKvbRing();
    EXPECT_EQ(GetKvbUnreadCount(), 0u);
    EXPECT_EQ(GetKvbRecordCount(), 0u);
}

TEST_F(KvbSampleStoreTest, SectionRoundTrips)
{
    struct Case {
        int records;
    };
    // Not wrapped, exactly full, wrapped.
    for (const Case& c : {Case{5}, Case{72}, Case{80}}) {
        SetKvbEntries(2, kKvbRanges, 1000);
        AddStamps(Ramp(7, 3, c.records));
        const std::vector<U64> before = HeldTimes();
        const QByteArray saved = SavedBytes(SaveKvbSection);
        ASSERT_EQ(U64(saved.size()), KvbSectionSize());
        // Without ranges and ring, what the checks find can come from the section alone.
        SetKvbEntries(0, nullptr, 0);
        ASSERT_EQ(LoadBytes(saved, LoadKvbSection), 0) << c.records;
        EXPECT_EQ(GetKvbRecordSize(), 14u);
        ASSERT_EQ(GetKvbEntryCount(), 2u);
        EXPECT_EQ(GetKvbEntries()[1].end, 0x20000102u);
        EXPECT_EQ(HeldTimes(), before) << c.records;
        EXPECT_EQ(GetKvbUnreadCount(), before.size());
        // Writing goes on after the newest record.
        AddStamps({100000});
        EXPECT_EQ(GetKvbRecordTime(GetKvbRecordCount() - 1), 100000u) << c.records;
    }
}

TEST_F(KvbSampleStoreTest, BrokenSectionsLeaveAnEmptyStore)
{
    AddStamps(Ramp(7, 3, 5));
    const QByteArray saved = SavedBytes(SaveKvbSection);
    // Fields after magic (0) and length (8): capacity 16, fill 24, record
    // size 32, range count 40, ranges from 44.
    auto with = [&saved](qsizetype at, U64 value) {
        QByteArray b = saved;
        PutU64(b, at, value);
        return b;
    };
    // The count sits in four bytes at 40; 50000 ranges of 16 bytes would need 800000 bytes.
    QByteArray manyRanges = saved;
    qToLittleEndian(U32(50000), manyRanges.data() + 40);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // 44 + 8 is the end of the first range: 0x20000005 makes it five bytes long, so records would
    // take 15 bytes while the section says 14. 1000 is no multiple of 14.
    const Case cases[] = {
        {"record size other than the ranges give", with(32, 15)},
        {"range that does not match the record size", with(44 + 8, 0x20000005)},
        {"capacity not whole records", with(16, 1000)},
        {"length other than the counts give", with(8, 5000)},
        {"more ranges than the data", manyRanges},
        {"cut off", saved.left(saved.size() - 1)},
    };
    for (const Case& c : cases) {
        // The store is filled first, so that the zeros below show that the failed load emptied it.
        SetKvbEntries(2, kKvbRanges, 1000);
        AddStamps({1, 2, 3});
        EXPECT_EQ(LoadBytes(c.bytes, LoadKvbSection), -1) << c.what;
        EXPECT_EQ(GetKvbEntryCount(), 0u) << c.what;
        EXPECT_EQ(GetKvbRecordSize(), 0u) << c.what;
        EXPECT_EQ(GetKvbCapacity(), 0u) << c.what;
    }

    // A ring above the data limit (1 KB here) fails.
    SysVarSetValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT), 1, false);
    // The five records take 70 bytes, but the saved capacity is 1008, and that is refused at a
    // limit of 1 and accepted at 2.
    EXPECT_EQ(LoadBytes(saved, LoadKvbSection), -1);
    EXPECT_EQ(GetKvbCapacity(), 0u);
    SysVarSetValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT), 2, false);
    EXPECT_EQ(LoadBytes(saved, LoadKvbSection), 0);
    EXPECT_EQ(GetKvbRecordCount(), 5u);
}
