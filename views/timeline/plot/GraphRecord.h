#pragma once
// One graph of a data or power pane: its samples (relative times in
// picoseconds and values; runs of equal values keep only their ends) and
// running statistics, which the sampling windows show in their tables.
#include "foundation/ChunkedArray.h"
#include "foundation/Types.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <utility>

// The largest single-precision value: the statistics' "no change yet".
constexpr double GRAPH_NO_CHANGE = 3.4028234663852886e38;
constexpr int GRAPH_MAX_PER_PANE = 100;

struct GraphRecord {
    GraphRecord();
    ~GraphRecord();
    GraphRecord(const GraphRecord&) = delete;
    GraphRecord& operator=(const GraphRecord&) = delete;

    // Appends or folds one sample; false when t is not after the last
    // stored time.
    bool AddSample(U64 t, double v);
    // Frees the samples and resets the statistics.
    void Reset();
    // Back to the fresh state, name and colour included.
    void Renew();
    // Indexes of the smallest and largest stored value from the sample in
    // effect at from to the last one at or before to (first occurrences);
    // (0, 0) without samples, (-1, -1) when a bound precedes every sample.
    std::pair<I64, I64> FindMinMax(U64 from, U64 to) const;
    // Of the smallest and largest value in the window, the one with the
    // larger magnitude; 0 without a valid pair.
    double PeakValue(U64 from, U64 to) const;
    // The value of the last sample at or before t; 0 when there is none.
    double ValueAt(U64 t) const;

    I64 Count() const { return Times.count; }
    U64 TimeAt(I64 i) const { return ChunkedArrayItemValue(&Times, i); }
    double ValueAtIndex(I64 i) const;

    double MinValue = 0;
    double MaxValue = 0;
    ChunkedArray Times;
    ChunkedArray Values;
    double MinChange = GRAPH_NO_CHANGE;
    double MaxChange = -GRAPH_NO_CHANGE;
    U64 FirstTime = 0;
    U64 LastTime = 0;
    double Average = 0;
    U64 ChangeCount = 0;
    U64 SampleCount = 0;
    QColor Color = Qt::transparent;
    QRect LabelBox;
    QStringList LabelLines;
    QString Name;
    QString Unit;
    bool Shown = true;
    I32 ValueSize = 0;
    I32 ValueType = 0;

private:
    const void* m_LastSmallerTime = nullptr;
    const void* m_LastSmallerValue = nullptr;
    void SetLastTime(U64 t);
    void Append(U64 t, double v);
};
