#pragma once
// What the sampling windows and their models ask of the power sample store
// and the KVB sample store: one narrow door, so that the windows' logic
// reads the same whichever way the stores keep their records.
#include "foundation/Types.h"

#include <QList>

// ---- Power samples
namespace power_samples {
// The effective sample count (a lone all-zero record counts as none).
U64 Count();
// Microseconds; all ones past the end.
U64 TimeUs(U64 row);
// Microseconds of row 0: -1 for an empty store.
I64 FirstTimeUs();
// The stored value of a row (0 past the end).
U32 Value(U64 row);
// Mean of the values of the n rows ending at the row.
double MovingAverage(U64 row, int n);
// The row at a time (the nearest below it); all ones when none.
U64 RowAtUs(U64 us);
// Empties the store and sets its base time to 0.
void Clear();
// The records accepted for adding.
U32 Add(U32 count, const U64* records, bool firstBatch);
void SetFrequency(U32 hertz);
void SetValueScale(U32 scale);
U32 ValueScale();
void SetMaximum(U64 maximum);
U64 Maximum();
void SetUniformSpacing(bool on);
bool UniformSpacing();
} // namespace power_samples

// ---- KVB (high-speed data) samples
namespace kvb_samples {
struct Entry {
    U64 start = 0;
    U64 end = 0; // exclusive, all ones when start + size overflows
    friend bool operator==(const Entry&, const Entry&) = default;
};
QList<Entry> Entries();
// Replaces the entries and the capacity; empties the ring.
void Configure(const QList<Entry>& entries, U64 capacity);
// Changes the capacity, keeping the newest records that fit.
void Resize(U64 capacity);
// Empties the ring; the entries stay.
void Clear();
// Bytes of probe records ({u32 time stamp, bytes}); the bytes stored.
U64 Add(const U8* bytes, U64 length);
// Held records, oldest first.
U64 Held();
// Whole records written since the last clear (more than held once wrapped).
U64 Written();
U32 RecordSize();
bool Wrapped();
// Microseconds; 0 for a record that is not held.
U64 RecordTime(U64 record);
// The sampled bytes of a held record (RecordSize() - 8 of them), or null.
const U8* RecordData(U64 record);
// The record at the time or the last before it (0 when the time precedes
// all); the time receives that record's time.
U64 FindAtTime(U64& timeUs);
// Every held record counts as unread again for the timeline's data pane.
void MarkAllUnread();
} // namespace kvb_samples

// ---- Time markers of the trace time base
namespace sample_time {
// The time since the nearest time marker at or before it (picoseconds); the
// time itself when there is none.
I64 SinceTimeMarker(I64 picoseconds);
} // namespace sample_time

// ---- What the timeline window sets for the sampled panes
namespace sample_time {
// Samples of the moving average of the power pane; 0 or less: none.
int PowerAverageFilterLength();
void SetPowerAverageFilterLength(int samples);
} // namespace sample_time
