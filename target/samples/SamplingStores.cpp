/*
 * Wraps the power and KVB sample stores in namespaces of small functions that convert types and
 * pass each call on. The samples stay in those process-wide stores, so a change made here shows to
 * direct users of the stores as well. The only state kept here is the length of the power average
 * filter.
 */
#include "target/samples/SamplingStores.h"

#include "target/samples/KvbSampleStore.h"
#include "target/samples/PowerSampleStore.h"

#include <vector>

namespace power_samples {
U64 Count()
{
    return U64(GetPowerStoreCount());
}
U64 TimeUs(U64 row)
{
    return GetPowerSampleTime(row);
}
I64 FirstTimeUs()
{
    return Count() == 0 ? -1 : I64(GetPowerSampleTime(0));
}
U32 Value(U64 row)
{
    return GetPowerStoreValue(I64(row));
}
double MovingAverage(U64 row, int n)
{
    // A negative n must not turn into a huge unsigned one; it becomes 0, which the store counts as
    // 1.
    return GetPowerMovingAverage(row, U64(n < 0 ? 0 : n));
}
U64 RowAtUs(U64 us)
{
    return GetPowerSampleRow(us);
}
void Clear()
{
    ClearPowerSampleStore(true);
}
U32 Add(U32 count, const U64* records, bool firstBatch)
{
    static_assert(sizeof(PowerSampleRecord) == sizeof(U64));
    // The probe's records are {u32 time, u32 value} in one little-endian u64.
    std::vector<PowerSampleRecord> converted(count);
    for (U32 i = 0; i < count; ++i)
        converted[i] = PowerSampleRecord{U32(records[i]), U32(records[i] >> 32)};
    // The accepted number is at most count, so it fits 32 bits.
    return U32(AddPowerSamples(count, converted.data(), firstBatch));
}
void SetFrequency(U32 hertz)
{
    SetPowerSampleFrequency(hertz);
}
void SetValueScale(U32 scale)
{
    SetPowerValueScale(scale);
}
U32 ValueScale()
{
    return GetPowerValueScale();
}
void SetMaximum(U64 maximum)
{
    SetPowerMaxSamples(maximum);
}
U64 Maximum()
{
    return GetPowerMaxSamples();
}
void SetUniformSpacing(bool on)
{
    SetPowerUniformSpacing(on);
}
bool UniformSpacing()
{
    return GetPowerUniformSpacing();
}
} // namespace power_samples

namespace kvb_samples {
QList<Entry> Entries()
{
    QList<Entry> entries;
    const KvbEntry* stored = GetKvbEntries();
    for (U32 i = 0; stored && i < GetKvbEntryCount(); ++i)
        entries << Entry{stored[i].start, stored[i].end};
    return entries;
}
void Configure(const QList<Entry>& entries, U64 capacity)
{
    std::vector<KvbEntry> stored;
    for (const Entry& entry : entries)
        stored.push_back(KvbEntry{entry.start, entry.end});
    // If the store refuses the ranges it is left without any, and Entries() then returns an empty
    // list.
    SetKvbEntries(U32(stored.size()), stored.data(), capacity);
}
// Keeps the newest records that fit, whereas Configure discards them all.
void Resize(U64 capacity)
{
    ResizeKvbRing(capacity);
}
void Clear()
{
    ClearKvbRing();
}
U64 Add(const U8* bytes, U64 length)
{
    return AddKvbSamples(bytes, length);
}
U64 Held()
{
    return GetKvbRecordCount();
}
U64 Written()
{
    const U64 size = GetKvbRecordSize();
    // The fill may pass the capacity: with 12-byte records, a ring of 10 and a fill of 300, this
    // gives 25 while Held() gives 10.
    return size == 0 ? 0 : GetKvbFill() / size;
}
U32 RecordSize()
{
    // The store limits a record to 0xFFFFFFFF bytes, so the cast loses nothing.
    return U32(GetKvbRecordSize());
}
bool Wrapped()
{
    return KvbRingHasWrapped();
}
U64 RecordTime(U64 record)
{
    return GetKvbRecordTime(record);
}
// Points into the ring itself, so the bytes may be overwritten by Add and the pointer may dangle
// after Resize or Configure.
const U8* RecordData(U64 record)
{
    return GetKvbRecord(record);
}
// With records at 100, 200 and 300, a timeUs of 250 returns record 1 and becomes 200; 50 returns
// record 0 and becomes 100.
U64 FindAtTime(U64& timeUs)
{
    return FindKvbRecordAtTime(timeUs);
}
void MarkAllUnread()
{
    MarkKvbRecordsUnread();
}
} // namespace kvb_samples

namespace sample_time {
namespace {
int g_powerAverageLength = 0;
}
I64 SinceTimeMarker(I64 picoseconds)
{
    return picoseconds;
}
int PowerAverageFilterLength()
{
    return g_powerAverageLength;
}
void SetPowerAverageFilterLength(int samples)
{
    g_powerAverageLength = samples;
}
} // namespace sample_time
