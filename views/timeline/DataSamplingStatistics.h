#pragma once
// The statistics of every sampled expression's graph (last time and value,
// minimum, maximum, average, number of changes, smallest and largest change)
// and the largest time gap between two consecutive records. The timeline's
// data pane keeps them while it draws; without that pane they are gathered
// here from the records that arrived since the last look.
#include "foundation/Types.h"

// Kinds 1-8 of one graph; the change extremes start at the float limits.
struct DataGraphStatistics {
    double lastTime = 0;
    double last = 0;
    double minimum = 0;
    double maximum = 0;
    double average = 0;
    double changes = 0;
    double minChange = 3.4028234663852886e38;
    double maxChange = -3.4028234663852886e38;
    U64 count = 0;
    double Kind(unsigned kind) const;
};

// The figures of a graph (kinds 1-8); the pane's while the timeline window
// exists.
double DataGraphStatistic(int row, unsigned kind);
// The largest gap between consecutive records and the time of the later
// one, both picoseconds.
U64 DataSampleLargestGap();
U64 DataSampleLargestGapAt();
// Reads the records that arrived since the last call (the gathered ones).
void UpdateDataGraphStatistics();
// Forgets everything gathered (the samples were cleared).
void ResetDataGraphStatistics();
