#pragma once
// Puts the timeline's three panes (0 data samples, 1 power samples, 2 code)
// on one time axis: each source's span is measured, the spans are aligned
// at their ends (or at the CPU halt), the user's shifts of the data and
// power panes are applied, and each source is told where its data now
// starts. Also the panes' data and value ranges for the input handlers and
// the callbacks that snap a time to the sample holding it. What lies beyond
// the stores (the sampling windows and models, the value ranges and view
// states) is asked through the timeline plot services. Times in
// picoseconds; user-interface thread only.
#include "views/timeline/plot/PlotViewState.h"

enum : int { PANE_DATA = 0, PANE_POWER = 1, PANE_CODE = 2 };

I64 DataDuration();
I64 PowerDuration();
I64 CodeDuration();

struct PaneAlignment {
    I64 relStart[3] = {}; // data, power, code from the common start
    I64 commonStart = 0;
    I64 commonEnd = 0;
};
// The alignment of three durations with the user's shifts of data and
// power; haltOrigin puts the common end at 0.
PaneAlignment ComputePaneAlignment(const I64 durations[3], const I64 userShift[2], bool haltOrigin);
// Measures, aligns and hands the starts to the trace store and the
// sampling windows.
PaneAlignment AlignPaneTimes(const I64 userShift[2]);

// start and end in and out (the sentinels -2^63 + 1 and 2^63 - 1 ask for
// the common range); value range out; relStart optional.
void GetPaneDataRange(int pane, I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart);
void GetDataPaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart);
void GetPowerPaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart);
void GetCodePaneRange(I64* start, I64* end, double* valueMin, double* valueMax, U64* relStart);

I64 SnapToDataSample(U64 time);
I64 SnapToPowerSample(U64 time);
