/*
 * Keeps power samples in a chunked array as packed pairs of 32-bit offset and value, and turns
 * them into 64-bit times by counting the wraps of the offset. AddPowerSamples subtracts the base,
 * drops records that do not advance and notes the row of each wrap, which PowerStoredTime later
 * searches. LoadPowerSection fills the array directly, so it has to rebuild that wrap list
 * afterwards. One static store, set up by Power() on first use, holds all the state and has no
 * locking.
 */
#include "target/samples/PowerSampleStore.h"

#include "foundation/ChunkedArray.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct PowerStore {
    ChunkedArray samples{};
    const void* lastSmaller = nullptr;
    // Rows whose 32-bit offset is below the one before it: each starts the
    // next 2^32 microseconds. Offsets advance by less than 2^31 a sample,
    // so the wraps follow from the offsets alone (also after a load).
    std::vector<I64> wraps;
    U64 maximum = POWER_STORE_DEFAULT_MAX;
    U32 base = 0;
    U32 frequency = 0;
    U32 valueScale = 1000000;
    bool uniform = false;
    bool ready = false;
};

PowerStore& Power()
{
    static PowerStore store;
    if (!store.ready) {
        // The array is handed the address of the store's own lastSmaller, so it is built in place
        // in the static object, which never moves.
        store.samples = MakeChunkedArray(sizeof(PowerSampleRecord), POWER_STORE_CHUNK_BYTES, ComparePowerSampleTime,
                                         &store.lastSmaller);
        store.ready = true;
    }
    return store;
}

PowerSampleRecord PowerRecordAt(const PowerStore& s, I64 row)
{
    const U64 raw = ChunkedArrayItemValue(&s.samples, row);
    return {U32(raw), U32(raw >> 32)};
}

// A real first sample with offset 0 and value 0 looks just like the marker, so it stays hidden
// until a second sample follows it.
bool PowerHoldsZeroMarker(const PowerStore& s)
{
    return s.samples.count == 1 && ChunkedArrayItemValue(&s.samples, 0) == 0;
}

I64 PowerEffectiveCount(const PowerStore& s)
{
    return PowerHoldsZeroMarker(s) ? 0 : s.samples.count;
}

U64 PowerStoredTime(const PowerStore& s, I64 row)
{
    // The epoch is the number of wrap rows at or below this row. With wraps = {5}, row 4 has epoch
    // 0 and row 5 has epoch 1, so an offset of 16 there reads as 2^32 + 16. The search relies on
    // ascending wrap rows.
    const U64 epoch = U64(std::upper_bound(s.wraps.begin(), s.wraps.end(), row) - s.wraps.begin());
    return (epoch << 32) | PowerRecordAt(s, row).time;
}

void PowerRebuildWraps(PowerStore& s)
{
    s.wraps.clear();
    constexpr I64 kBlock = 4096;
    std::vector<PowerSampleRecord> block(kBlock);
    // Carried over from block to block, so that a wrap between rows 4095 and 4096 is found too.
    U32 previous = 0;
    for (I64 first = 0; first < s.samples.count; first += kBlock) {
        const I64 n = std::min(kBlock, s.samples.count - first);
        if (ChunkedArrayReadRange(&s.samples, first, n, block.data()) != n)
            return;
        for (I64 i = 0; i < n; ++i) {
            const U32 offset = qFromLittleEndian(block[size_t(i)].time);
            if (first + i > 0 && offset < previous)
                s.wraps.push_back(first + i);
            previous = offset;
        }
    }
}

U64 PowerMulDiv(U64 a, U64 b, U64 c)
{
    // A 64-bit row or time multiplied by 1,000,000 may not fit 64 bits, hence the wide product; a
    // quotient that is too large becomes all ones. The divisor must not be 0, so callers test the
    // frequency first.
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b / c;
    return r > ~0ull ? ~0ull : U64(r);
}

} // namespace

// Orders by the unsigned 32-bit offset alone and knows nothing of wraps, so the order holds only
// within one epoch. FindPowerSampleAtTime compares 64-bit times instead.
int ComparePowerSampleTime(const void* key, const void* element, const void** lastSmaller)
{
    U32 k = 0;
    U32 e = 0;
    std::memcpy(&k, key, 4);
    std::memcpy(&e, element, 4);
    k = qFromLittleEndian(k);
    e = qFromLittleEndian(e);
    if (k > e) {
        if (lastSmaller)
            *lastSmaller = element;
        return 1;
    }
    return k < e ? -1 : 0;
}

void InitPowerSampleStore(U64 maximum)
{
    PowerStore& s = Power();
    ClearPowerSampleStore(true);
    s.maximum = maximum;
}

void ClearPowerSampleStore(bool resetBase)
{
    PowerStore& s = Power();
    ChunkedArrayFree(&s.samples);
    s.wraps.clear();
    s.wraps.shrink_to_fit();
    // When the base is kept, later records of the same run are still measured from it, so a clear
    // in mid-run does not shift the time axis.
    if (resetBase)
        s.base = 0;
}

U64 GetPowerMaxSamples()
{
    return Power().maximum;
}

// A maximum below the current count removes nothing; AddPowerSamples then finds no room and
// accepts no records.
void SetPowerMaxSamples(U64 maximum)
{
    Power().maximum = maximum;
}

U32 GetPowerSampleFrequency()
{
    return Power().frequency;
}

void SetPowerSampleFrequency(U32 hz)
{
    Power().frequency = hz;
}

bool GetPowerUniformSpacing()
{
    return Power().uniform;
}

void SetPowerUniformSpacing(bool on)
{
    Power().uniform = on;
}

U32 GetPowerValueScale()
{
    return Power().valueScale;
}

void SetPowerValueScale(U32 scale)
{
    Power().valueScale = scale;
}

U32 GetPowerBaseTime()
{
    return Power().base;
}

U64 AddPowerSamples(U64 n, const PowerSampleRecord* records, bool firstBatch)
{
    PowerStore& s = Power();
    const U64 count = U64(s.samples.count);
    const U64 room = s.maximum > count ? s.maximum - count : 0;
    const U64 k = std::min(n, room);
    if (k == 0 || !records)
        return 0;
    for (U64 i = 0; i < k; ++i) {
        const U32 t = records[i].time;
        if (i == 0 && firstBatch && PowerHoldsZeroMarker(s))
            ChunkedArrayFree(&s.samples); // the empty marker gives way to a new run
        const bool empty = s.samples.count == 0;
        const U32 last = empty ? 0 : PowerRecordAt(s, s.samples.count - 1).time;
        // Shifts the base so that a new run joins the old one. With base 1000, last offset 500 and
        // t = 9000, the base grows by 8000 - 500 to 8500 and this record gets offset 500 again; a
        // next stamp of 9100 gets 600.
        if (i == 0 && firstBatch) {
            if (empty)
                s.base = t;
            else
                s.base += (t - s.base) - last; // this record falls on the last offset
        }
        const PowerSampleRecord stored{U32(t - s.base), records[i].value};
        // Offsets strictly increase: a record that does not advance the time
        // (also the first one of a continued run, which lands on the last
        // offset) is dropped. The difference is signed so that the probe's
        // 32-bit stamps may wrap.
        if (!empty && I32(stored.time - last) <= 0)
            continue;
        const U64 item = qToLittleEndian(U64(stored.time) | (U64(stored.value) << 32));
        if (ChunkedArrayAppend(&s.samples, &item) != 0)
            continue; // no memory for the chunk: the record is dropped
        // The signed test above has passed, so a smaller unsigned offset means a wrap: 0xFFFFFFF0
        // to 0x10 is a step of 32. Only after the append is count - 1 the new row.
        if (!empty && stored.time < last)
            s.wraps.push_back(s.samples.count - 1);
    }
    return k;
}

I64 GetPowerStoreCount()
{
    return PowerEffectiveCount(Power());
}

U32 GetPowerStoreValue(I64 row)
{
    const PowerStore& s = Power();
    if (row < 0 || row >= PowerEffectiveCount(s))
        return 0;
    return PowerRecordAt(s, row).value;
}

U64 GetPowerSampleTime(U64 row)
{
    const PowerStore& s = Power();
    if (row >= U64(PowerEffectiveCount(s)))
        return POWER_NO_ROW;
    // Uniform spacing ignores the stored offsets: at 1000 Hz, row 5 is at 5000 microseconds
    // whatever its record says.
    if (s.uniform && s.frequency != 0)
        return PowerMulDiv(row, 1000000, s.frequency);
    return PowerStoredTime(s, I64(row));
}

I64 FindPowerSampleAtTime(U64 us)
{
    const PowerStore& s = Power();
    I64 lo = 0;
    I64 hi = PowerEffectiveCount(s); // rows lo .. hi - 1 remain
    // Rows below lo are at or before us, rows from hi on are after it. The loop ends with lo on
    // the first later row, so lo - 1 is the answer, or -1 if no row qualifies.
    while (lo < hi) {
        const I64 mid = lo + (hi - lo) / 2;
        if (PowerStoredTime(s, mid) <= us)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

U64 GetPowerSampleRow(U64 us)
{
    const PowerStore& s = Power();
    const I64 count = PowerEffectiveCount(s);
    if (count == 0)
        return POWER_NO_ROW;
    if (count == 1)
        return 0;
    if (s.uniform && s.frequency != 0)
        return std::min(PowerMulDiv(us, s.frequency, 1000000), U64(count - 1));
    return U64(std::max<I64>(FindPowerSampleAtTime(us), 0));
}

double GetPowerMovingAverage(U64 row, U64 n)
{
    const PowerStore& s = Power();
    const I64 count = PowerEffectiveCount(s);
    if (count == 0)
        return 0;
    n = std::max<U64>(n, 1);
    // The window is cut at row 0 and the divisor shrinks with it: row 9 with n = 4 averages rows 6
    // to 9, row 1 with n = 4 only rows 0 and 1.
    const U64 first = row + 1 > n ? row + 1 - n : 0;
    const U64 last = std::min(row, U64(count - 1));
    if (first > last)
        return 0;
    double sum = 0;
    for (U64 r = first; r <= last; ++r)
        sum += PowerRecordAt(s, I64(r)).value;
    return sum / double(last - first + 1);
}

U64 PowerSectionSize()
{
    // magic, length, base, then the block: magic, length, count, item size
    return 8 + 8 + 4 + 8 + 8 + 8 + 4 + U64(Power().samples.count) * sizeof(PowerSampleRecord);
}

int SavePowerSection(CompressedFile file)
{
    PowerStore& s = Power();
    const int slot = CompressedFileSlotOf(file);
    if (slot < 0)
        return -1;
    const U64 magic = qToLittleEndian(POWER_SECTION_MAGIC);
    // The length leaves out the magic and itself, 16 bytes: an empty store takes 48 bytes and
    // records 32.
    const U64 length = qToLittleEndian(PowerSectionSize() - 16);
    const U32 base = qToLittleEndian(s.base);
    if (CompressedFileWrite(slot, &magic, 8) != 0 || CompressedFileWrite(slot, &length, 8) != 0
        || CompressedFileWrite(slot, &base, 4) != 0 || ChunkedArraySave(&s.samples, file) != 0)
        return -1;
    return 0;
}

int LoadPowerSection(CompressedFile file)
{
    const int magic = CompressedFileExpectMagic(file, POWER_SECTION_MAGIC);
    if (magic != 0)
        return magic == -2 ? -2 : -1;
    PowerStore& s = Power();
    // Cleared only once the magic has matched, so an absent section leaves the current samples
    // alone.
    ClearPowerSampleStore(true);
    U64 length = 0;
    U32 base = 0;
    // The samples are appended as they are read, so a false count in the
    // file costs no more than the data there is; beyond the maximum they are
    // read and dropped.
    if (CompressedFileReadByHandle(file, &length, 8) != 0 || CompressedFileReadByHandle(file, &base, 4) != 0
        || ChunkedArrayLoadBounded(&s.samples, file, s.maximum) != 0) {
        ClearPowerSampleStore(true);
        return -1;
    }
    s.base = qFromLittleEndian(base);
    // The section holds no wrap rows; without this step, times after a wrap would lose their upper
    // 32 bits.
    PowerRebuildWraps(s);
    return 0;
}
