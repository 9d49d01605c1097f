#pragma once
// The KVB sample store: the most recent high-speed samples of target memory
// (a time stamp and the bytes of a set of address ranges, taken at a fixed
// interval while the target runs) in one byte ring of bounded size. The
// data sampling window feeds it, its tables and the timeline's data pane
// read it, and debug snapshots save and restore it. Process-wide;
// user-interface thread only.
//
// A stored record is {u64 time in microseconds, the bytes of every range in
// range order}; the probe delivers {u32 time stamp, the same bytes}. Record 0
// is the oldest one held.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

struct KvbEntry {
    U64 start = 0;
    U64 end = 0; // exclusive
};
static_assert(sizeof(KvbEntry) == 16);

constexpr U64 KVB_SECTION_MAGIC = 0xC4745ABF29951334ull;
// A loaded section holds at most this many ranges.
constexpr U32 KVB_MAX_ENTRIES = 100000;

// Copies the ranges, computes the record size and fits the ring to the
// capacity (rounded up to whole records), then empties it. -1 when the
// ranges are invalid (an end below its start, more bytes than a record can
// hold) or the ring cannot be had; the store is then left without ranges.
int SetKvbEntries(U32 count, const KvbEntry* entries, U64 capacity);
// Rounds the capacity up to whole records and moves the held records into a
// ring of that size, the newest ones when not all fit: 0, or -1 when memory
// runs out (the ring is then empty).
int ResizeKvbRing(U64 capacity);
// Zeroes the ring's bytes; nothing held, nothing unread.
void ClearKvbRing();

U32 GetKvbEntryCount();
const KvbEntry* GetKvbEntries();
U64 GetKvbRecordSize(); // 0 when the ranges cover no bytes
U64 GetKvbCapacity();
U64 GetKvbFill();       // bytes written since the last clear
// Records held: min(fill, capacity) / record size.
U64 GetKvbRecordCount();
bool KvbRingHasWrapped();

// Converts and stores probe records; the number of bytes written into the
// ring (0 when nothing was added). Time stamps that do not advance keep the
// previous time.
U64 AddKvbSamples(const U8* bytes, U64 length);
// The sampled bytes of held record n (after its time), or null.
const U8* GetKvbRecord(U64 n);
// Its time; 0 when there is none.
U64 GetKvbRecordTime(U64 n);
// The record whose time equals time, else the last one before it (0 when
// time precedes all); that record's time is written back into time.
U64 FindKvbRecordAtTime(U64& time);

// The reader's side (the timeline's data pane): records added and not yet
// taken, oldest first.
U64 GetKvbUnreadCount();
// The record number of the first unread record.
U64 GetKvbFirstUnreadRecord();
// Takes n unread records (at most those there are).
void ConsumeKvbRecords(U64 n);
// Marks every held record unread again.
void MarkKvbRecordsUnread();

// The snapshot section: magic, length, capacity, fill, record size, range
// count, the ranges, then the held bytes of the ring from its first byte.
// Save: 0 or -1. Load: 0, -2 when absent (nothing read), -1 on failure (the
// store is then left without ranges and with no ring); a ring larger than
// the data limit preference (KB x 1000) is refused.
int SaveKvbSection(CompressedFile file);
int LoadKvbSection(CompressedFile file);
U64 KvbSectionSize();
