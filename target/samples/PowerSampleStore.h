#pragma once
// The power sample store: the current samples of the probe's power trace,
// each a time offset in microseconds and a measured value. The power
// sampling window adds them, its table and the timeline's power pane read
// them by row and by time, and debug snapshots save and restore them.
// Process-wide; user-interface thread only.
//
// Records keep the probe's 32-bit offsets, so the saved form stays 8 bytes
// a sample; the store counts the wraps of those offsets, so the times it
// reports are 64-bit and do not wrap after 2^32 microseconds.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

// A probe record ({time stamp, value}) and, in the store, {time offset from
// the base, value}: the offset in the low half of a little-endian u64.
struct PowerSampleRecord {
    U32 time = 0;
    U32 value = 0;
};
static_assert(sizeof(PowerSampleRecord) == 8);

constexpr U64 POWER_STORE_DEFAULT_MAX = 10000000;
constexpr U32 POWER_STORE_CHUNK_BYTES = 1000000;
constexpr U64 POWER_SECTION_MAGIC = 0xCFE6345ABC34556Cull;
constexpr U64 POWER_NO_ROW = ~0ull;

// Compares the 32-bit time offsets of two records (key first).
int ComparePowerSampleTime(const void* key, const void* element, const void** lastSmaller);

// At start-up: an empty store with base 0 that keeps at most maximum samples.
void InitPowerSampleStore(U64 maximum);
// Frees every sample. The base is kept unless resetBase is set (the power
// sampling window's clear and a snapshot load reset it).
void ClearPowerSampleStore(bool resetBase = false);

U64 GetPowerMaxSamples();
void SetPowerMaxSamples(U64 maximum);
U32 GetPowerSampleFrequency(); // Hz, 0 when unknown
void SetPowerSampleFrequency(U32 hz);
bool GetPowerUniformSpacing();
void SetPowerUniformSpacing(bool on);
// 1,000,000 or 1,000: with 1,000,000 the values are thousandths of a mA.
U32 GetPowerValueScale();
void SetPowerValueScale(U32 scale);
U32 GetPowerBaseTime();

// Adds probe records in order; the number accepted for adding,
// min(n, maximum - count), whatever was dropped for not advancing the time.
// firstBatch marks the first batch of a sampling run: its first record
// continues the time axis from the last stored sample.
U64 AddPowerSamples(U64 n, const PowerSampleRecord* records, bool firstBatch);

// The number of samples; 0 also for a store holding only one all-zero
// record.
I64 GetPowerStoreCount();
// The stored value of a row; 0 beyond the count.
U32 GetPowerStoreValue(I64 row);
// Microseconds from the base: by row and frequency with uniform spacing,
// else the stored offset (64-bit). POWER_NO_ROW beyond the count.
U64 GetPowerSampleTime(U64 row);
// The row at a time in microseconds: by frequency with uniform spacing,
// else the sample at that time or the nearest one before it (0 before the
// first). POWER_NO_ROW for an empty store.
U64 GetPowerSampleRow(U64 us);
// The sample at a stored time in microseconds or the nearest one before
// it; -1 when the time precedes every sample or the store is empty.
I64 FindPowerSampleAtTime(U64 us);
// The mean value of rows max(0, row - n + 1) .. min(row, count - 1); n < 2
// counts as 1; 0 for an empty range.
double GetPowerMovingAverage(U64 row, U64 n);

// The snapshot section: magic, length, base, the samples' chunked-array
// block. Save: 0 or -1. Load: 0, -2 when absent (nothing read), -1 on
// failure (the store is then empty). At most the maximum count is kept.
int SavePowerSection(CompressedFile file);
int LoadPowerSection(CompressedFile file);
// The bytes SavePowerSection writes.
U64 PowerSectionSize();
