/*
 * Puts the data, power and code panes on one common time axis. The three duration functions
 * measure what each store holds, ComputePaneAlignment lines the recordings up at their ends, and
 * AlignPaneTimes hands the resulting start times to the stores and windows. The range functions
 * repeat this alignment on each call, so asking for a range also updates the time bases and
 * repaints the sampling windows. The snap functions turn a time into that of a recorded sample.
 */
#include "views/timeline/plot/PaneTimeAlignment.h"

#include "foundation/SysVars.h"
#include "target/samples/KvbSampleStore.h"
#include "target/samples/PowerSampleStore.h"
#include "target/trace/InstTraceStore.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Together with kRangeToAll the "no limit" mark for a range request; GetPaneDataRange replaces it
// by the common start or end.
constexpr I64 kRangeFromAll = std::numeric_limits<I64>::min() + 1;
constexpr I64 kRangeToAll = std::numeric_limits<I64>::max();

I64 AlignedDataTime(U64 record)
{
    if (const std::optional<I64> time = TimelinePlot().DataSampleTime(record))
        return *time;
    // Relative to the oldest record held, as the data sampling model counts.
    return I64((GetKvbRecordTime(record) - GetKvbRecordTime(0)) * 1000000);
}

} // namespace

I64 DataDuration()
{
    const U64 n = GetKvbRecordCount();
    if (n == 0)
        return 0;
    const I64 last = AlignedDataTime(n - 1);
    return last - AlignedDataTime(0);
}

I64 PowerDuration()
{
    const I64 count = GetPowerStoreCount();
    if (count == 0)
        return 0;
    return I64(GetPowerSampleTime(U64(count - 1)) - GetPowerSampleTime(0)) * 1000000;
}

I64 CodeDuration()
{
    const I64 n = InstTraceCount();
    if (n == 0)
        return 0;
    // The span runs from index -1 to the last instruction; the absolute value makes it positive
    // whichever of the two has the larger time.
    return std::abs(GetInstTime(double(n - 1)) - GetInstTime(-1));
}

// Durations of 100, 60 and 80 end together at 100 and so start at 0, 40 and 20; with haltOrigin
// the end becomes 0 and the starts -100, -40 - 20 = -60 and -80. The user shifts move the first
// two panes only, the code pane being the reference. A shift of -10 for the first, without
// haltOrigin, gives a common start of -10 and relative starts 0, 50 and 30.
PaneAlignment ComputePaneAlignment(const I64 durations[3], const I64 userShift[2], bool haltOrigin)
{
    const I64 m = std::max({durations[0], durations[1], durations[2]});
    I64 start[3];
    I64 end[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = m - durations[i];
        end[i] = m;
        if (haltOrigin) {
            start[i] -= m;
            end[i] -= m;
        }
    }
    for (int i = 0; i < 2; ++i) {
        start[i] += userShift[i];
        end[i] += userShift[i];
    }
    PaneAlignment a;
    a.commonStart = std::min({start[0], start[1], start[2]});
    a.commonEnd = std::max({end[0], end[1], end[2]});
    for (int i = 0; i < 3; ++i)
        a.relStart[i] = start[i] - a.commonStart;
    return a;
}

PaneAlignment AlignPaneTimes(const I64 userShift[2])
{
    // The order must match the PANE_ indexes, by which relStart is read below.
    const I64 durations[3] = {DataDuration(), PowerDuration(), CodeDuration()};
    const bool halt = SysVarValue(SysVarAt(PREF_TIMELINE_TIME_ORIGIN)) == 1;
    const PaneAlignment a = ComputePaneAlignment(durations, userShift, halt);
    TimelinePlotServices& plot = TimelinePlot();
    SetInstTraceTimeBase(a.commonStart + a.relStart[PANE_CODE]);
    plot.SetDataTimeBase(a.commonStart + a.relStart[PANE_DATA]);
    plot.SetPowerTimeBase(a.commonStart + a.relStart[PANE_POWER]);
    plot.RepaintSamplingWindows();
    return a;
}

// start and end are read as well as written: they carry the wanted range in and come back limited
// to the common one. relStart may be null, the other pointers may not.
void GetPaneDataRange(int pane, I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart)
{
    TimelinePlotServices& plot = TimelinePlot();
    const PlotViewState* data = plot.PaneViewState(PANE_DATA);
    const PlotViewState* power = plot.PaneViewState(PANE_POWER);
    const I64 shifts[2] = {data ? data->CodeOffset : 0, power ? power->CodeOffset : 0};
    const PaneAlignment a = AlignPaneTimes(shifts);
    if (relStart && pane >= 0 && pane < 3)
        *relStart = U64(a.relStart[pane]);
    *start = *start == kRangeFromAll ? a.commonStart : std::max(a.commonStart, *start);
    *end = *end == kRangeToAll ? a.commonEnd : std::min(a.commonEnd, *end);
    // An unknown pane keeps 0 to 0. Equal limits are widened by 1 below, so 5 to 5 becomes 5 to 6
    // and the value scale never has zero height.
    std::pair<double, double> range{0, 0};
    if (pane >= 0 && pane < 3)
        range = plot.ValueRange(pane, *start, *end);
    *valueMin = range.first;
    *valueMax = range.second == range.first ? range.first + 1 : range.second;
}

void GetDataPaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart)
{
    GetPaneDataRange(PANE_DATA, start, end, valueMin, valueMax, relStart);
}

void GetPowerPaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart)
{
    GetPaneDataRange(PANE_POWER, start, end, valueMin, valueMax, relStart);
}

void GetCodePaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart)
{
    GetPaneDataRange(PANE_CODE, start, end, valueMin, valueMax, relStart);
}

I64 SnapToDataSample(U64 time)
{
    if (const std::optional<U64> record = TimelinePlot().DataSampleIndex(I64(time)))
        return AlignedDataTime(*record);
    // Back from picoseconds relative to the oldest record to the store's own microseconds: 2500000
    // with an oldest record at 1000 gives 2 + 1000 = 1002.
    U64 us = time / 1000000 + GetKvbRecordTime(0);
    return AlignedDataTime(FindKvbRecordAtTime(us));
}

I64 SnapToPowerSample(U64 time)
{
    U64 row = GetPowerSampleRow(time / 1000000);
    // Without a matching row the first one is used; if that has no time either, the result is 0.
    if (row == POWER_NO_ROW)
        row = 0;
    const U64 us = GetPowerSampleTime(row);
    return us == POWER_NO_ROW ? 0 : I64(us * 1000000);
}
