/*
 * Keeps a trace in memory that runs backwards: AppendInstTraceItems adds addresses, newest first,
 * and AppendInstTimestamps adds sparse cycle stamps. A stamp batch has to go in before its
 * addresses, because the item count at that moment is the offset of its positions. Along the stamp
 * list positions rise and cycles fall, and both binary searches depend on that. Conversions go
 * from position to cycles to time and back, interpolating between neighbouring stamps and using
 * cached rates beyond them, so GetAvgCyclesPerInst must run after appending and before times are
 * asked for. State sits in one process-wide object.
 */
#include "target/trace/InstTraceStore.h"

#include "foundation/ChunkedArray.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr U32 kTraceChunkBytes = 1000000;
// Stamps a batch appends at a time (16 KB on the stack).
constexpr I64 kStampRun = 1024;

struct TraceStoreState {
    ChunkedArray items = MakeChunkedArray(8, kTraceChunkBytes);
    ChunkedArray stamps = MakeChunkedArray(sizeof(InstTraceStamp), kTraceChunkBytes);
    U64 maxCount = INST_TRACE_DEFAULT_MAX;
    U64 frequency = INST_TRACE_DEFAULT_CLOCK;
    I64 timeBase = 0;
    // Both rates are results kept by GetAvgCyclesPerInst; appending items or stamps leaves them as
    // they were until it runs again.
    double cpi = 1;
    double tailRate = 1;
    U64 generation = 0;
    // Never set back, so stamps out of order are reported once per process, not once per trace.
    bool stampWarningGiven = false;
    // Clearing, restarting or loading a trace leaves these in place, as it does timeBase and
    // maxCount.
    std::vector<I64> markers;
};

TraceStoreState& Store()
{
    static TraceStoreState state;
    return state;
}

const InstTraceStamp* StampPtr(I64 index)
{
    return static_cast<const InstTraceStamp*>(ChunkedArrayItemAddress(&Store().stamps, index));
}

// The index of the stamp with the greatest position at or below x; -1 when
// none.
I64 StampAtOrBefore(double x)
{
    // With stamps at positions 0, 10 and 20 and x = 15, low ends at 2, the first stamp beyond x,
    // and 1 is returned.
    I64 low = 0;
    I64 high = Store().stamps.count; // first stamp beyond x lies in [low, high]
    while (low < high) {
        const I64 mid = low + (high - low) / 2;
        if (double(StampPtr(mid)->position) <= x)
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
}

// The index of the last stamp whose cycles are at or above c (stamps run
// from newest, largest cycles, to oldest); 0 when none.
I64 StampByCycles(U64 c)
{
    // Cycles fall as the index rises: for 1000, 900 and 800 and c = 850, low ends at 2 and the
    // result is 1. The clamp also gives 0 for a c above the newest stamp.
    I64 low = 0;
    I64 high = Store().stamps.count;
    while (low < high) {
        const I64 mid = low + (high - low) / 2;
        if (StampPtr(mid)->cycles >= c)
            low = mid + 1;
        else
            high = mid;
    }
    return std::max<I64>(low - 1, 0);
}

// Leaves out the time base, which GetInstTime adds and GetInstIndexAtTime takes off.
double NsAt(double position)
{
    int exact = 0;
    return GetCyclesAtPosition(position, &exact) * 1e9 / double(Store().frequency);
}

// The store's messages go to the message log whether or not a trace window
// is open (a snapshot saves and loads the store without one): kind 0 error,
// 1 warning, 2 information.
void Message(const QString& text, int kind)
{
    switch (kind) {
    case 0:
        WriteLogError(text);
        break;
    case 1:
        WriteLogWarning(text);
        break;
    default:
        WriteLogInfo(text);
        break;
    }
}

// What an empty store has: rates of one, and a new generation for readers.
void ForgetInstTraceRates(TraceStoreState& s)
{
    s.cpi = 1;
    s.tailRate = 1;
    ++s.generation;
}

} // namespace

void InitInstTraceStore(U64 maxInstructions, U64 cpuFrequency)
{
    SetInstTraceMaxCount(maxInstructions);
    SetInstTraceCpuFrequency(cpuFrequency);
    ClearInstTraceStore();
}

void ClearInstTraceStore()
{
    TraceStoreState& s = Store();
    ChunkedArrayFree(&s.items);
    ChunkedArrayFree(&s.stamps);
    ForgetInstTraceRates(s);
}

void RestartInstTraceStore()
{
    TraceStoreState& s = Store();
    ChunkedArrayEmpty(&s.items);
    ChunkedArrayEmpty(&s.stamps);
    ForgetInstTraceRates(s);
}

I64 InstTraceCount()
{
    return Store().items.count;
}

U64 InstTraceGeneration()
{
    return Store().generation;
}

U64 InstTraceMaxCount()
{
    return Store().maxCount;
}

void SetInstTraceMaxCount(U64 maxInstructions)
{
    // Counts are signed, so the limit is held to what an I64 can express; AppendInstTraceItems
    // casts the remaining room on that basis. Lowering the limit below the current count drops
    // nothing, it only stops further appends.
    Store().maxCount = std::min<U64>(maxInstructions, U64(INT64_MAX));
}

I64 AppendInstTraceItems(I64 n, const U64* addresses)
{
    TraceStoreState& s = Store();
    if (n <= 0 || !addresses || U64(s.items.count) >= s.maxCount)
        return 0;
    const I64 room = I64(s.maxCount - U64(s.items.count));
    const I64 take = std::min(n, room);
    const I64 before = s.items.count;
    ChunkedArrayAppendItems(&s.items, take, addresses);
    ++s.generation;
    // Measured from the array itself rather than taken from the request, so it reports what was
    // really added.
    return s.items.count - before;
}

U64 InstTraceItem(I64 index)
{
    if (index < 0 || index >= Store().items.count)
        return ~U64(0);
    return ChunkedArrayItemValue(&Store().items, index);
}

bool ReadInstTraceItemAddress(U64 index, U64* address)
{
    if (!address || index >= U64(Store().items.count))
        return false;
    *address = ChunkedArrayItemValue(&Store().items, I64(index));
    return true;
}

I64 ReadInstTraceRange(I64 first, I64 n, U64* buffer)
{
    const I64 count = Store().items.count;
    if (!buffer || first < 0 || first >= count || n <= 0)
        return 0;
    // Comparing with count - first, which is positive here, avoids the overflow that first + n
    // could run into.
    n = std::min(n, count - first);
    return ChunkedArrayReadRange(&Store().items, first, n, buffer);
}

U64 InstTraceCpuFrequency()
{
    return Store().frequency;
}

void SetInstTraceCpuFrequency(U64 hz)
{
    // The conversions divide by the frequency, so it must not be zero.
    Store().frequency = hz ? hz : 1;
    ++Store().generation;
}

void SetInstTraceTimeBase(I64 picoseconds)
{
    if (Store().timeBase == picoseconds)
        return;
    Store().timeBase = picoseconds;
    ++Store().generation;
}

void AppendInstTimestamps(I64 n, const InstTraceStamp* records)
{
    TraceStoreState& s = Store();
    if (n <= 0 || !records)
        return;
    ++s.generation;
    // The search by position finds nothing before the first stamp, so a list that starts later
    // would leave the newest instructions without cycles.
    if (s.stamps.count == 0 && records[0].position != 0) {
        // Position 0 gets a stamp extrapolated from the batch's own slope.
        const InstTraceStamp& first = records[0];
        const InstTraceStamp& last = records[n - 1];
        const double span = std::fabs(double(first.position) - double(last.position));
        InstTraceStamp synthetic;
        if (span > 0) {
            // Cycles gained per position towards the newest end. With stamps at position 4 (1000
            // cycles) and 14 (900 cycles) the slope is 10, so position 0 gets 1000 + 10 * 4 =
            // 1040.
            const double slope = (double(first.cycles) - double(last.cycles)) / span;
            synthetic.cycles = U64(std::trunc(double(first.cycles) + slope * double(first.position)));
        } else {
            // A single stamp, or a batch whose ends share a position, gives no slope, so the first
            // cycle count is used unchanged.
            synthetic.cycles = first.cycles;
        }
        synthetic.position = U32(s.items.count);
        ChunkedArrayAppend(&s.stamps, &synthetic);
    }
    // The batch's stamps that keep cycles falling and positions rising, with
    // positions made absolute, go in a run at a time: appended one by one,
    // each stamp had to find its chunk again.
    const U64 offset = U64(s.items.count);
    InstTraceStamp run[kStampRun];
    I64 held = 0;
    bool haveLast = false;
    InstTraceStamp last;
    for (I64 i = 0; i < n; ++i) {
        InstTraceStamp r = records[i];
        r.position = U32(U64(r.position) + offset);
        // Both comparisons are strict because interpolation divides by the difference in position
        // one way and in cycles the other. A refused stamp does not become last, so the next one
        // is compared with the last accepted stamp.
        if (haveLast && !(r.cycles < last.cycles && r.position > last.position)) {
            if (!s.stampWarningGiven) {
                s.stampWarningGiven = true;
                char text[160];
                DiagMessageFormat(126, text, int(sizeof text), static_cast<unsigned long long>(r.cycles),
                                  static_cast<unsigned>(r.position));
                Message(QString::fromLatin1(text), 1);
            }
            continue;
        }
        run[held++] = r;
        last = r;
        haveLast = true;
        if (held == kStampRun) {
            // A nonzero result ends the batch; runs already appended stay in the store.
            if (ChunkedArrayAppendItems(&s.stamps, held, run) != 0)
                return;
            held = 0;
        }
    }
    // Hands over the final run, which is shorter than kStampRun.
    ChunkedArrayAppendItems(&s.stamps, held, run);
}

I64 InstTraceStampCount()
{
    return Store().stamps.count;
}

InstTraceStamp InstTraceStampAt(I64 index)
{
    const InstTraceStamp* p = StampPtr(index);
    return p ? *p : InstTraceStamp();
}

// Averages over the whole span between the first and last stamp and stores both rates for the
// other conversions. Fewer than two stamps give no span, so both rates fall back to 1.
double GetAvgCyclesPerInst()
{
    TraceStoreState& s = Store();
    if (s.stamps.count < 2) {
        s.cpi = 1;
        s.tailRate = 1;
        return s.cpi;
    }
    const InstTraceStamp first = *StampPtr(0);
    const InstTraceStamp last = *StampPtr(s.stamps.count - 1);
    const double positions = double(last.position) - double(first.position);
    s.cpi = positions > 0 ? std::fabs(double(last.cycles) - double(first.cycles)) / positions : 1;
    // True while a batch's stamps are in but its instructions are not; the division below would
    // then have a zero or negative divisor.
    if (I64(last.position) >= s.items.count) {
        s.tailRate = s.cpi;
    } else {
        // Extrapolating past the last stamp must not go below cycle 0 at the
        // oldest instruction.
        const double r = double(last.cycles) / double(s.items.count - I64(last.position));
        // With the last stamp at position 4000 and 2000 cycles, and 9000 items, r is 2000 / 5000 =
        // 0.4. An average of 2 would reach cycle 0 after only 1000 more instructions, so 0.4 is
        // kept.
        s.tailRate = std::min(s.cpi, r);
    }
    return s.cpi;
}

double GetTailCyclesPerInst()
{
    return Store().tailRate;
}

// Mind the sense of exact: it is set to 0 when x falls on a stamp and to 1 when the result is
// interpolated, extrapolated or missing. Between stamps at position 0 (1000 cycles) and 10 (900
// cycles), x = 4 gives 960.
double GetCyclesAtPosition(double x, int* exact)
{
    int dummy = 0;
    int& e = exact ? *exact : dummy;
    const I64 i = StampAtOrBefore(x);
    if (i < 0) {
        e = 1;
        return 0;
    }
    const InstTraceStamp r = *StampPtr(i);
    if (std::fabs(x - double(r.position)) < 1e-15) {
        e = 0;
        return double(r.cycles);
    }
    e = 1;
    if (i + 1 < Store().stamps.count) {
        const InstTraceStamp n = *StampPtr(i + 1);
        const double f = (x - double(r.position)) / (double(n.position) - double(r.position));
        return double(r.cycles) + (double(n.cycles) - double(r.cycles)) * f;
    }
    // Older than the last stamp: count down at the tail rate, never below 0.
    return std::max(0.0, double(r.cycles) - std::fabs(x - double(r.position)) * Store().tailRate);
}

// The inverse of GetCyclesAtPosition, for a caller that already knows the stamp at or above c.
// Returns -1 when there is no such stamp, or when c lies past the last one and the tail rate is 0.
double GetPositionBetweenStamps(double c, I64 i)
{
    const InstTraceStamp* rp = StampPtr(i);
    if (!rp)
        return -1;
    const InstTraceStamp r = *rp;
    if (std::fabs(c - double(r.cycles)) < 1e-15)
        return double(r.position);
    if (const InstTraceStamp* np = StampPtr(i + 1)) {
        if (std::fabs(c - double(np->cycles)) < 1e-15)
            return double(np->position);
        const double f = (double(r.cycles) - c) / (double(r.cycles) - double(np->cycles));
        return double(r.position) + (double(np->position) - double(r.position)) * f;
    }
    if (Store().tailRate > 0) {
        const double p = double(r.position) + (double(r.cycles) - c) / Store().tailRate;
        // Cycles older than the trace end at the oldest instruction.
        return std::min(p, double(Store().items.count - 1));
    }
    return -1;
}

double GetPositionAtNs(double ns)
{
    const double cycles = double(Store().frequency) * ns / 1e9;
    // Negative times become cycle 0 and fractions are cut: 255 ns at 100 MHz is 25 cycles.
    const U64 c = cycles <= 0 ? 0 : U64(cycles);
    return GetPositionBetweenStamps(double(c), StampByCycles(c));
}

// Uses the average rate, not the stamps: at 100 MHz and 2 cycles per instruction, 100 ns is 5
// instructions. The sign is kept, which GetInstIndexAtTime relies on.
double NsToInstCount(double ns)
{
    if (ns == 0)
        return 0;
    const double divisor = 1e9 / double(Store().frequency) * Store().cpi;
    return divisor == 0 ? 0 : ns / divisor;
}

// Time runs against the index: the oldest instruction, n - 1, is at the time base and newer ones
// come later. Without stamps the step is uniform, so 100 items at 10 ns each put index 0 at 990000
// ps.
I64 GetInstTime(double p, U32* flags)
{
    TraceStoreState& s = Store();
    if (flags)
        *flags = 0;
    const I64 n = s.items.count;
    const double period = s.cpi * 1e9 / double(s.frequency);
    if (s.stamps.count == 0) {
        if (n == 0)
            return 0;
        return s.timeBase + I64(std::trunc((double(n) - 1 - p) * period * 1000));
    }
    // Index n - 2 is the anchor, defined as one average period after the oldest instruction.
    // Stamps measure from there to index 0, and positions outside that span are clamped to it,
    // with the distance kept in extra and charged at the average period. For n = 5, p = 4 gives
    // extra = -1, which cancels the anchor's period and yields the time base.
    const I64 m = n - 2;
    double extra = 0;
    double q = p;
    if (p < 0) {
        extra = -p;
        q = 0;
    } else if (p > double(m)) {
        extra = double(m) - p;
        q = double(m);
    }
    double d = 0;
    if (q >= 0 && q < double(n)) {
        int exact = 1;
        d = GetCyclesAtPosition(q, &exact) * 1e9 / double(s.frequency);
        // Here 0 means a stamp was hit. A clamped position does not count, since its own time was
        // extrapolated.
        if (exact == 0 && flags && extra == 0)
            *flags |= 1;
    }
    const double e = m >= 0 && m < n ? NsAt(double(m)) : 0;
    return s.timeBase + I64(std::trunc(((extra + 1) * period + d - e) * 1000));
}

double GetInstIndexAtTime(I64 t)
{
    TraceStoreState& s = Store();
    const I64 n = s.items.count;
    if (s.stamps.count == 0)
        return n > 0 ? double(n) - 1 - NsToInstCount(double(t - s.timeBase) / 1000) : 0;
    const I64 m = n - 2;
    // Nanoseconds after the anchor at n - 2, mirroring GetInstTime.
    double e = double(t - s.timeBase) / 1000 - s.cpi * 1e9 / double(s.frequency);
    const double h = m >= 0 && m < n ? NsAt(double(m)) : 0;
    const double span = n > 0 ? NsAt(0) - h : 0;
    double overshoot = 0;
    if (e < 0) {
        // Positive overshoot adds instructions towards the oldest end, negative overshoot moves
        // below index 0. With n = 5 and t at the time base, e is minus one period, so one
        // instruction is added to the anchor's index 3, giving 4.
        overshoot = -e;
        e = 0;
    } else if (span < e) {
        overshoot = span - e;
        e = span;
    }
    return NsToInstCount(overshoot) + GetPositionAtNs(h + e);
}

int TimeMarkerCount()
{
    return int(Store().markers.size());
}

I64 TimeMarkerAt(int index)
{
    const std::vector<I64>& m = Store().markers;
    return index >= 0 && size_t(index) < m.size() ? m[size_t(index)] : 0;
}

void ClearTimeMarkers()
{
    Store().markers.clear();
}

// Removes the first reference in list order within the tolerance, not the nearest, and adds one
// only if none is that close. With a reference at 5000 and tolerance 100, toggling at 5060 deletes
// it.
void ToggleTimeMarker(I64 time, I64 tolerance)
{
    std::vector<I64>& m = Store().markers;
    for (auto it = m.begin(); it != m.end(); ++it) {
        const I64 d = *it > time ? *it - time : time - *it;
        if (d <= tolerance) {
            m.erase(it);
            return;
        }
    }
    m.push_back(time);
}

// With references at 1000 and 4000, time 5000 gives 1000. Before the earliest reference the time
// itself comes back.
I64 GetTimeSinceMarker(I64 time)
{
    bool found = false;
    I64 best = 0;
    for (const I64 r : Store().markers) {
        if (r <= time && (!found || r > best)) {
            best = r;
            found = true;
        }
    }
    return found ? time - best : time;
}

// Compares exactly, with no tolerance, so a reference shows on a row only if it equals that row's
// GetInstTime result.
bool IsTimeMarker(I64 time)
{
    const std::vector<I64>& m = Store().markers;
    return std::find(m.begin(), m.end(), time) != m.end();
}

int SaveInstTraceSection(CompressedFile file)
{
    const int slot = CompressedFileSlotOf(file);
    TraceStoreState& s = Store();
    // Each block counts 28 bytes of fixed fields plus its items: 1000 addresses and 10 stamps give
    // 8028 + 188 = 8216. The magic and the length word are not included.
    const auto blockBytes = [](const ChunkedArray& a) { return U64(8 + 8 + 8 + 4) + U64(a.count) * a.itemSize; };
    const U64 magic = qToLittleEndian(INST_TRACE_SECTION_MAGIC);
    const U64 length = qToLittleEndian(blockBytes(s.items) + blockBytes(s.stamps));
    if (CompressedFileWrite(slot, &magic, 8) != 0 || CompressedFileWrite(slot, &length, 8) != 0)
        return -1;
    if (ChunkedArraySave(&s.items, file) != 0) {
        Message(QStringLiteral("error saving instruction trace data"), 0);
        return -1;
    }
    if (ChunkedArraySave(&s.stamps, file) != 0) {
        Message(QStringLiteral("error saving timestamp data"), 0);
        return -1;
    }
    return 0;
}

int LoadInstTraceSection(CompressedFile file)
{
    const int magic = CompressedFileExpectMagic(file, INST_TRACE_SECTION_MAGIC);
    // Checked before anything is cleared, so an absent section leaves the current trace as it was.
    if (magic != 0)
        return magic == -2 ? -2 : -1;
    U64 length = 0;
    if (CompressedFileReadByHandle(file, &length, 8) != 0)
        return -1;
    TraceStoreState& s = Store();
    ClearInstTraceStore();
    if (ChunkedArrayLoadBounded(&s.items, file, s.maxCount) != 0
        || ChunkedArrayLoadBounded(&s.stamps, file, s.maxCount) != 0) {
        Message(QStringLiteral("error loading instruction trace data"), 0);
        return -1;
    }
    // Stamps must stay ordered and inside the instructions kept.
    I64 kept = 0;
    // Compacts in place: kept never passes i, so no stamp is overwritten before it is read. The
    // first position outside the items ends the scan and drops the rest.
    for (I64 i = 0; i < s.stamps.count; ++i) {
        const InstTraceStamp r = *StampPtr(i);
        if (I64(r.position) >= s.items.count)
            break;
        if (kept > 0) {
            const InstTraceStamp prev = *StampPtr(kept - 1);
            if (!(r.cycles < prev.cycles && r.position > prev.position))
                continue;
        }
        *static_cast<InstTraceStamp*>(ChunkedArrayItemAddress(&s.stamps, kept)) = r;
        ++kept;
    }
    s.stamps.count = kept;
    ++s.generation;
    // The rates are not part of the section, so they are derived again, once the stamp count is
    // final.
    GetAvgCyclesPerInst();
    return 0;
}
