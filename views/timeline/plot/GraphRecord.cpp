/*
 * Stores the samples of one graph in two parallel chunked arrays and updates its statistics as
 * samples arrive. AddSample is the way in: it insists on rising times, which the lookups by time
 * depend on, and folds runs of equal values, so fewer samples may be stored than SampleCount says.
 * The queries look up a time in one array and use the index in the other, which requires both to
 * have the same length. Window queries go through FindMinMax and a scratch buffer shared by all
 * records.
 */
#include "views/timeline/plot/GraphRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr U32 kGraphChunkBytes = 1000000;
// Both the size of the scratch buffer in values and the most samples one FindMinMax call looks at,
// so the two cannot drift apart.
constexpr I64 kGraphScanMax = 1000000;
// 10^-15 as a single-precision value: two values closer than this are equal.
constexpr double kGraphSameValue = double(1e-15f);

// Allocated on first use and kept until the program ends. Its content lasts only until the next
// FindMinMax of any record, so these calls must not overlap on two threads.
double* GraphScratch()
{
    static const std::unique_ptr<double[]> buffer(new double[kGraphScanMax]);
    return buffer.get();
}

} // namespace

GraphRecord::GraphRecord()
    : Times(MakeChunkedArray(8, kGraphChunkBytes, CompareUInt64, &m_LastSmallerTime))
    , Values(MakeChunkedArray(8, kGraphChunkBytes, CompareDouble, &m_LastSmallerValue))
{
}

GraphRecord::~GraphRecord()
{
    ChunkedArrayFree(&Times);
    ChunkedArrayFree(&Values);
}

double GraphRecord::ValueAtIndex(I64 i) const
{
    const U64 bits = ChunkedArrayItemValue(&Values, i);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

// A time without its value would shift all later pairs, so a failed second append takes the first
// one back.
void GraphRecord::Append(U64 t, double v)
{
    if (ChunkedArrayAppend(&Times, &t) != 0)
        return;
    if (ChunkedArrayAppend(&Values, &v) != 0)
        ChunkedArrayRemoveAt(&Times, Times.count - 1);
}

void GraphRecord::SetLastTime(U64 t)
{
    if (void* at = ChunkedArrayItemAddress(&Times, Times.count - 1))
        std::memcpy(at, &t, 8);
}

// Adding 5, 5, 5, 7 at times 1, 2, 3, 4 stores (1, 5), then (2, 5), moves that second entry to
// time 3, and finally replaces it by (4, 7).
bool GraphRecord::AddSample(U64 t, double v)
{
    const I64 n = Times.count;
    if (n > 0 && TimeAt(n - 1) >= t)
        return false;
    // A change is between two different values: a value sampled again
    // while it holds is no change of 0.
    bool changed = false;
    double change = 0;
    if (n > 0 && std::fabs(ValueAtIndex(n - 1) - v) < kGraphSameValue) {
        if (n > 1 && std::fabs(ValueAtIndex(n - 2) - v) < kGraphSameValue) {
            // A run already has its trailing sample: it moves on.
            SetLastTime(t);
            ++SampleCount;
            return true;
        }
        Append(t, v);
    } else if (n > 0) {
        // The trailing sample of a finished run draws nothing on a step
        // curve.
        if (n > 1 && ValueAtIndex(n - 1) == ValueAtIndex(n - 2)) {
            ChunkedArrayRemoveAt(&Times, n - 1);
            ChunkedArrayRemoveAt(&Values, n - 1);
        }
        // Times.count is read anew here because the removal above may have made n one too large.
        change = v - ValueAtIndex(Times.count - 1);
        changed = true;
        Append(t, v);
        ++ChangeCount;
    } else {
        Append(t, v);
    }
    const I64 m = Times.count;
    if (m == 1) {
        MinValue = MaxValue = v;
        FirstTime = LastTime = t;
    } else if (m > 1) {
        MinValue = std::min(MinValue, v);
        MaxValue = std::max(MaxValue, v);
        FirstTime = std::min(FirstTime, t);
        LastTime = std::max(LastTime, t);
        if (changed) {
            MaxChange = std::max(MaxChange, change);
            MinChange = std::min(MinChange, change);
        }
        if (t > 0) {
            // A value holds until the next sample, so the previous one is weighted by its share of
            // the time since 0. Samples (0, 2), (10, 4), (20, 6) give 2 at time 10 and 2 + (4 - 2)
            // x 10 / 20 = 3 at time 20.
            const double tp = double(TimeAt(m - 2));
            const double vp = ValueAtIndex(m - 2);
            Average += (vp - Average) * (double(t) - tp) / double(t);
        }
    }
    ++SampleCount;
    return true;
}

void GraphRecord::Reset()
{
    MinValue = MaxValue = 0;
    FirstTime = LastTime = 0;
    Average = 0;
    ChangeCount = SampleCount = 0;
    // The limits start the wrong way round so that the first real change replaces both.
    MinChange = GRAPH_NO_CHANGE;
    MaxChange = -GRAPH_NO_CHANGE;
    ChunkedArrayFree(&Times);
    ChunkedArrayFree(&Values);
}

void GraphRecord::Renew()
{
    Reset();
    Color = Qt::transparent;
    LabelBox = QRect();
    LabelLines.clear();
    Name.clear();
    Unit.clear();
    Shown = true;
    ValueSize = ValueType = 0;
}

std::pair<I64, I64> GraphRecord::FindMinMax(U64 from, U64 to) const
{
    if (Times.count == 0 || Values.count == 0)
        return {0, 0};
    // A window that opens before the first sample starts at that sample; only an end before it
    // still finds nothing.
    from = std::max(from, TimeAt(0));
    const I64 a = ChunkedArrayFind(&Times, &from, CompareUInt64);
    const I64 b = ChunkedArrayFind(&Times, &to, CompareUInt64);
    if (a < 0 || b < 0)
        return {-1, -1};
    if (b < a)
        return {b, b};
    // In a longer window only the first kGraphScanMax samples are searched.
    const I64 k = std::min(b - a + 1, kGraphScanMax);
    double* values = GraphScratch();
    if (ChunkedArrayReadRange(&Values, a, k, values) != k)
        return {-1, -1};
    I64 lo = 0;
    I64 hi = 0;
    for (I64 i = 1; i < k; ++i) {
        if (values[i] < values[lo])
            lo = i;
        else if (values[i] > values[hi])
            hi = i;
    }
    return {a + lo, a + hi};
}

double GraphRecord::PeakValue(U64 from, U64 to) const
{
    const auto [i, j] = FindMinMax(from, to);
    if (i < 0 || j < 0 || i >= Values.count || j >= Values.count)
        return 0;
    const double vi = ValueAtIndex(i);
    const double vj = ValueAtIndex(j);
    // With equal magnitudes the larger value wins: -5 and 5 give 5.
    return std::fabs(vi) > std::fabs(vj) ? vi : vj;
}

double GraphRecord::ValueAt(U64 t) const
{
    if (Times.count == 0)
        return 0;
    const I64 i = ChunkedArrayFind(&Times, &t, CompareUInt64);
    return i < 0 ? 0 : ValueAtIndex(i);
}
