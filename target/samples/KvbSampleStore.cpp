#include "target/samples/KvbSampleStore.h"

#include "foundation/SysVars.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The record size is 32-bit in the store's readers.
constexpr U64 kKvbMaxRecordSize = 0xFFFFFFFFull;
constexpr U64 kKvbHeaderBytes = 8 + 8 + 8 + 4; // capacity, fill, record size, range count

struct KvbStore {
    std::vector<KvbEntry> entries;
    U64 recordSize = 0;
    U8* ring = nullptr;
    U64 capacity = 0;
    U64 fill = 0;   // bytes written since the last clear; may exceed the capacity
    U64 used = 0;   // min(fill, capacity)
    U64 writePos = 0;
    U64 oldestPos = 0;
    U64 unread = 0; // the newest unread bytes, whole records
    // The probe's newest stamp and its time, when it came from the probe:
    // records that a shrinking ring dropped still count for the time.
    U64 lastTime = 0;
    U32 lastStamp = 0;
    bool haveStamp = false;
    std::vector<U8> scratch;
};

KvbStore& Kvb()
{
    static KvbStore store;
    return store;
}

// 8 + the bytes of every range; 0 when they cover none; -1 (all ones) for a
// range that ends below its start or a total beyond a record's size.
U64 KvbRecordSizeOf(const KvbEntry* entries, U64 count)
{
    U64 bytes = 0;
    for (U64 i = 0; i < count; ++i) {
        if (entries[i].end < entries[i].start)
            return ~0ull;
        const U64 size = entries[i].end - entries[i].start;
        if (size > kKvbMaxRecordSize - 8 - bytes)
            return ~0ull;
        bytes += size;
    }
    return bytes == 0 ? 0 : bytes + 8;
}

U64 KvbCapacityLimit()
{
    const U64 kb = SysVarValue(SysVarAt(PREF_DATA_SAMPLING_DATA_LIMIT));
    return kb > ~0ull / 1000 ? ~0ull : kb * 1000;
}

U64 KvbSlots(const KvbStore& s)
{
    return s.recordSize == 0 ? 0 : s.capacity / s.recordSize;
}

bool KvbWrapped(const KvbStore& s)
{
    const U64 slotCount = KvbSlots(s);
    return slotCount != 0 && s.fill / s.recordSize >= slotCount;
}

U64 KvbHeld(const KvbStore& s)
{
    return s.recordSize == 0 ? 0 : std::min(s.fill, s.capacity) / s.recordSize;
}

// Byte position of held record n.
U64 KvbRecordOffset(const KvbStore& s, U64 n)
{
    const U64 slotCount = KvbSlots(s);
    const U64 d = KvbWrapped(s) ? s.writePos / s.recordSize : 0;
    return ((n + d) % slotCount) * s.recordSize;
}

U64 KvbTimeAt(const KvbStore& s, U64 n)
{
    U64 time = 0;
    std::memcpy(&time, s.ring + KvbRecordOffset(s, n), 8);
    return qFromLittleEndian(time);
}

void KvbResetCounters(KvbStore& s)
{
    s.fill = s.used = s.writePos = s.oldestPos = s.unread = 0;
    s.haveStamp = false;
}

void KvbFreeRing(KvbStore& s)
{
    std::free(s.ring);
    s.ring = nullptr;
    s.capacity = 0;
    KvbResetCounters(s);
}

void KvbDropEverything(KvbStore& s)
{
    s.entries.clear();
    s.recordSize = 0;
    KvbFreeRing(s);
}

// Moves a wrapped ring's bytes oldest first: 1 when moved, 0 when the ring
// had not wrapped, -1 when no buffer for the copy could be had.
int UnwrapKvbRing(KvbStore& s)
{
    if (!s.ring || !KvbWrapped(s))
        return 0;
    U8* copy = static_cast<U8*>(std::malloc(s.capacity));
    if (!copy)
        return -1;
    const U64 start = KvbRecordOffset(s, 0);
    std::memcpy(copy, s.ring + start, s.capacity - start);
    std::memcpy(copy + (s.capacity - start), s.ring, start);
    std::free(s.ring);
    s.ring = copy;
    s.oldestPos = 0;
    s.writePos = 0;
    return 1;
}

// The newest unread records stay unread as long as the ring holds them.
void KvbClampUnread(KvbStore& s)
{
    s.unread = std::min(s.unread, s.used);
}

} // namespace

int ResizeKvbRing(U64 capacity)
{
    KvbStore& s = Kvb();
    if (capacity != 0 && s.recordSize != 0 && capacity % s.recordSize != 0) {
        const U64 rest = s.recordSize - capacity % s.recordSize;
        if (capacity > ~0ull - rest)
            return -1;
        capacity += rest;
    }
    if (capacity == s.capacity)
        return 0;
    const int unwrapped = UnwrapKvbRing(s);
    if (unwrapped < 0)
        return -1;
    if (capacity == 0) {
        KvbFreeRing(s);
        return 0;
    }
    const U64 held = std::min(s.fill, s.capacity);
    if (capacity < held) {
        // The newest records that fit move to the front, oldest first; the
        // ring is full and writing goes on over the oldest.
        std::memmove(s.ring, s.ring + (held - capacity), capacity);
        s.writePos = 0;
        s.oldestPos = 0;
    }
    U8* ring = static_cast<U8*>(std::realloc(s.ring, capacity));
    if (!ring) {
        KvbFreeRing(s);
        return -1;
    }
    const U64 old = s.capacity;
    s.ring = ring;
    s.capacity = capacity;
    if (capacity > old) {
        std::memset(ring + old, 0, capacity - old);
        if (unwrapped == 1) {
            // The old ring is full, oldest first: writing goes on after it.
            s.fill = old;
            s.writePos = old;
        }
    }
    s.used = std::min(s.fill, s.capacity);
    KvbClampUnread(s);
    return 0;
}

void ClearKvbRing()
{
    KvbStore& s = Kvb();
    if (s.ring)
        std::memset(s.ring, 0, s.capacity);
    KvbResetCounters(s);
}

int SetKvbEntries(U32 count, const KvbEntry* entries, U64 capacity)
{
    KvbStore& s = Kvb();
    const U64 recordSize = entries ? KvbRecordSizeOf(entries, count) : 0;
    if (recordSize == ~0ull) {
        KvbDropEverything(s);
        return -1;
    }
    s.entries.assign(entries, entries + (entries ? count : 0));
    // The held records are of the old size: nothing of them is kept.
    KvbFreeRing(s);
    s.recordSize = recordSize;
    if (ResizeKvbRing(recordSize == 0 ? 0 : capacity) != 0) {
        KvbDropEverything(s);
        return -1;
    }
    ClearKvbRing();
    return 0;
}

U32 GetKvbEntryCount()
{
    return U32(Kvb().entries.size());
}

const KvbEntry* GetKvbEntries()
{
    return Kvb().entries.data();
}

U64 GetKvbRecordSize()
{
    return Kvb().recordSize;
}

U64 GetKvbCapacity()
{
    return Kvb().capacity;
}

U64 GetKvbFill()
{
    return Kvb().fill;
}

U64 GetKvbRecordCount()
{
    return KvbHeld(Kvb());
}

bool KvbRingHasWrapped()
{
    return KvbWrapped(Kvb());
}

U64 AddKvbSamples(const U8* bytes, U64 length)
{
    KvbStore& s = Kvb();
    const U64 rs = s.recordSize;
    if (!bytes || length == 0 || rs <= 4 || s.capacity == 0)
        return 0;
    const U64 incoming = rs - 4;
    const U64 k = length / incoming;
    if (k == 0)
        return 0;
    try {
        if (s.scratch.size() < k * rs)
            s.scratch.resize(k * rs);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const U64 held = KvbHeld(s);
    U64 time = held == 0 ? 0 : s.haveStamp ? s.lastTime : KvbTimeAt(s, held - 1);
    U32 previous = held != 0 && s.haveStamp ? s.lastStamp : U32(time);
    for (U64 i = 0; i < k; ++i) {
        const U8* in = bytes + i * incoming;
        U32 stamp = 0;
        std::memcpy(&stamp, in, 4);
        stamp = qFromLittleEndian(stamp);
        // The difference is taken in 32 bits, so the running time carries on
        // across a wrap of the probe's stamp; a stamp that goes back adds
        // nothing.
        if (held == 0 && i == 0)
            time = stamp;
        else if (I32(stamp - previous) > 0)
            time += U32(stamp - previous);
        previous = stamp;
        U8* out = s.scratch.data() + i * rs;
        const U64 le = qToLittleEndian(time);
        std::memcpy(out, &le, 8);
        std::memcpy(out + 8, in + 4, incoming - 4);
    }
    s.lastTime = time;
    s.lastStamp = previous;
    s.haveStamp = true;
    // At most one ring's worth: the newest records.
    const U64 total = k * rs;
    const U64 m = std::min(total, s.capacity);
    const U8* from = s.scratch.data() + (total - m);
    const U64 first = std::min(m, s.capacity - s.writePos);
    std::memcpy(s.ring + s.writePos, from, first);
    std::memcpy(s.ring, from + first, m - first);
    s.writePos = (s.writePos + m) % s.capacity;
    if (s.used + m > s.capacity)
        s.oldestPos = s.writePos;
    s.fill += m;
    s.used = std::min(s.used + m, s.capacity);
    s.unread = std::min(s.unread + m, s.capacity);
    return m;
}

const U8* GetKvbRecord(U64 n)
{
    const KvbStore& s = Kvb();
    if (n >= KvbHeld(s))
        return nullptr;
    return s.ring + KvbRecordOffset(s, n) + 8;
}

U64 GetKvbRecordTime(U64 n)
{
    const KvbStore& s = Kvb();
    return n < KvbHeld(s) ? KvbTimeAt(s, n) : 0;
}

U64 FindKvbRecordAtTime(U64& time)
{
    const KvbStore& s = Kvb();
    U64 lo = 0;
    U64 hi = KvbHeld(s);
    while (lo < hi) {
        const U64 mid = lo + (hi - lo) / 2;
        if (KvbTimeAt(s, mid) <= time)
            lo = mid + 1;
        else
            hi = mid;
    }
    const U64 n = lo == 0 ? 0 : lo - 1;
    time = n < KvbHeld(s) ? KvbTimeAt(s, n) : 0;
    return n;
}

U64 GetKvbUnreadCount()
{
    const KvbStore& s = Kvb();
    return s.recordSize == 0 ? 0 : s.unread / s.recordSize;
}

U64 GetKvbFirstUnreadRecord()
{
    return KvbHeld(Kvb()) - GetKvbUnreadCount();
}

void ConsumeKvbRecords(U64 n)
{
    KvbStore& s = Kvb();
    s.unread -= std::min(n, GetKvbUnreadCount()) * s.recordSize;
}

void MarkKvbRecordsUnread()
{
    KvbStore& s = Kvb();
    s.unread = KvbHeld(s) * s.recordSize;
}

U64 KvbSectionSize()
{
    const KvbStore& s = Kvb();
    return 16 + kKvbHeaderBytes + s.entries.size() * sizeof(KvbEntry) + s.used;
}

int SaveKvbSection(CompressedFile file)
{
    const KvbStore& s = Kvb();
    const int slot = CompressedFileSlotOf(file);
    if (slot < 0)
        return -1;
    const U64 head[] = {qToLittleEndian(KVB_SECTION_MAGIC), qToLittleEndian(KvbSectionSize() - 16),
                        qToLittleEndian(s.capacity), qToLittleEndian(s.fill), qToLittleEndian(s.recordSize)};
    const U32 count = qToLittleEndian(U32(s.entries.size()));
    if (CompressedFileWrite(slot, head, sizeof head) != 0 || CompressedFileWrite(slot, &count, 4) != 0)
        return -1;
    for (const KvbEntry& e : s.entries) {
        const U64 pair[] = {qToLittleEndian(e.start), qToLittleEndian(e.end)};
        if (CompressedFileWrite(slot, pair, sizeof pair) != 0)
            return -1;
    }
    if (s.used != 0 && CompressedFileWrite(slot, s.ring, s.used) != 0)
        return -1;
    ReportSnapshotProgress(s.used);
    return 0;
}

int LoadKvbSection(CompressedFile file)
{
    const int magic = CompressedFileExpectMagic(file, KVB_SECTION_MAGIC);
    if (magic != 0)
        return magic == -2 ? -2 : -1;
    KvbStore& s = Kvb();
    const auto fail = [&s] {
        KvbDropEverything(s);
        return -1;
    };
    U64 head[4] = {};
    U32 count = 0;
    if (CompressedFileReadByHandle(file, head, sizeof head) != 0 || CompressedFileReadByHandle(file, &count, 4) != 0)
        return fail();
    const U64 length = qFromLittleEndian(head[0]);
    const U64 capacity = qFromLittleEndian(head[1]);
    const U64 fill = qFromLittleEndian(head[2]);
    const U64 recordSize = qFromLittleEndian(head[3]);
    count = qFromLittleEndian(count);
    const U64 used = std::min(fill, capacity);
    // Every count is checked before anything is allocated or read: the
    // ring within the data limit and whole records, the section's length
    // equal to what the counts say.
    if (count > KVB_MAX_ENTRIES || capacity > KvbCapacityLimit()
        || length != kKvbHeaderBytes + U64(count) * sizeof(KvbEntry) + used)
        return fail();
    if (recordSize == 0 ? (capacity != 0 || fill != 0)
                        : (capacity < recordSize || capacity % recordSize != 0 || fill % recordSize != 0))
        return fail();
    std::vector<KvbEntry> entries(count);
    for (KvbEntry& e : entries) {
        U64 pair[2] = {};
        if (CompressedFileReadByHandle(file, pair, sizeof pair) != 0)
            return fail();
        e = {qFromLittleEndian(pair[0]), qFromLittleEndian(pair[1])};
    }
    if (KvbRecordSizeOf(entries.data(), count) != recordSize)
        return fail(); // the records would not match their ranges
    KvbDropEverything(s);
    if (capacity != 0) {
        s.ring = static_cast<U8*>(std::calloc(capacity, 1));
        if (!s.ring)
            return fail();
        s.capacity = capacity;
    }
    if (used != 0 && CompressedFileReadByHandle(file, s.ring, used) != 0)
        return fail();
    ReportSnapshotProgress(used);
    s.entries = std::move(entries);
    s.recordSize = recordSize;
    s.fill = fill;
    s.used = used;
    s.writePos = capacity == 0 ? 0 : fill % capacity;
    s.oldestPos = fill >= capacity ? s.writePos : 0;
    s.unread = used;
    return 0;
}
