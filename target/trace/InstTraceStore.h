#pragma once
// The instruction trace store: the executed instruction addresses the probe
// delivered (index 0 the newest, higher indexes older), the cycle time stamps
// that came with them, and the conversions between trace positions, cycles
// and times that the trace window and the timeline share. Both stores grow
// in chunks, so millions of instructions never need one block or a copy on
// growth. Also the process-wide list of time references. User-interface
// thread only.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

#include <QString>

// One probe time stamp: cycles, the position it belongs to, and a word
// copied unchanged from the probe's record.
struct InstTraceStamp {
    U64 cycles = 0;
    U32 position = 0;
    U32 extra = 0;
};
static_assert(sizeof(InstTraceStamp) == 16);

constexpr U64 INST_TRACE_DEFAULT_MAX = 10000000;
constexpr U64 INST_TRACE_DEFAULT_CLOCK = 100000000;
constexpr U64 INST_TRACE_SECTION_MAGIC = 0xCB43CDDD93231053ull;

void InitInstTraceStore(U64 maxInstructions, U64 cpuFrequency);
void ClearInstTraceStore();
// Empty, as after ClearInstTraceStore, keeping the memory for a trace that
// is read again from its start and holds as much again (the probe's ring
// only fills up): refilling it then copies instead of allocating.
void RestartInstTraceStore();

I64 InstTraceCount();
// Changes whenever the instructions, their stamps or the clock change: a
// reader that lets events through between parts of its work learns whether
// the positions and times it began with still hold.
U64 InstTraceGeneration();
U64 InstTraceMaxCount();
void SetInstTraceMaxCount(U64 maxInstructions);
// Appends at most max - count addresses; the number appended.
I64 AppendInstTraceItems(I64 n, const U64* addresses);
// The address at a store index; all ones outside the store.
U64 InstTraceItem(I64 index);
// The address at a store index into *address; false past the last item.
bool ReadInstTraceItemAddress(U64 index, U64* address);
// Copies items first .. first + n - 1 (clipped to the store); the number
// copied.
I64 ReadInstTraceRange(I64 first, I64 n, U64* buffer);

U64 InstTraceCpuFrequency();
void SetInstTraceCpuFrequency(U64 hz); // 0 is kept as 1
// Added to every time the store reports (picoseconds).
void SetInstTraceTimeBase(I64 picoseconds);

// A batch of probe stamps, positions relative to the batch; called before
// the batch's instructions are appended.
void AppendInstTimestamps(I64 n, const InstTraceStamp* records);
I64 InstTraceStampCount();
InstTraceStamp InstTraceStampAt(I64 index);
// Recomputes and returns the average cycles per instruction.
double GetAvgCyclesPerInst();
double GetTailCyclesPerInst();
double GetCyclesAtPosition(double position, int* exact);
double GetPositionBetweenStamps(double cycles, I64 recordIndex);
double GetPositionAtNs(double ns);
double NsToInstCount(double ns);

// Time of a (fractional) trace position in picoseconds; bit 0 of flags set
// when the position has its own stamp. -1 is the program counter's instant.
I64 GetInstTime(double position, U32* flags = nullptr);
// The inverse: the fractional position at a time.
double GetInstIndexAtTime(I64 picoseconds);

// The time references, unordered picosecond times.
int TimeMarkerCount();
I64 TimeMarkerAt(int index); // 0 at or beyond the count
void ClearTimeMarkers();
void ToggleTimeMarker(I64 time, I64 tolerance);
I64 GetTimeSinceMarker(I64 time);
bool IsTimeMarker(I64 time);

// The snapshot section: magic, length, instruction block, stamp block.
int SaveInstTraceSection(CompressedFile file);
// 0, -2 when absent, -1 on failure. Counts read are bounded by the data
// there is and by the configured maximum.
int LoadInstTraceSection(CompressedFile file);
