/*
 * Keeps running figures for each sampled expression, and the largest time gap between records,
 * while no timeline window exists; once there is one, the getters answer from it and
 * UpdateDataGraphStatistics returns at once. An update takes the records past the written count in
 * blocks of up to 10000, has a SampledRecordBatch evaluate each and folds it in when it is done,
 * so at most one block is left pending between calls. All functions share one static
 * GatheredStatistics, which starts over when the store's count falls or there is no setup model.
 */
#include "views/timeline/DataSamplingStatistics.h"

#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CTimelineWindow.h"
#include "views/timeline/SampledRecordBatch.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/plot/CGraphPainter.h"

#include <algorithm>
#include <vector>

namespace {

// The data pane draws at most this many graphs.
constexpr int kMaxDataGraphs = 100;
// Records evaluated in one block.
constexpr U64 kStatisticsBatch = 10000;

struct GatheredStatistics {
    std::vector<DataGraphStatistics> graphs;
    // The store's running total up to which records are dealt with, including those it dropped
    // before they could be read.
    U64 written = 0;
    // Tells the first record from one at time 0, so that no gap is measured up to it.
    bool havePrevious = false;
    U64 previousTime = 0;
    U64 largestGap = 0;
    U64 largestGapAt = 0;
    // The block being evaluated and the written count once it is applied.
    std::shared_ptr<SampledRecordBatch> pending;
    U64 pendingWritten = 0;
};

GatheredStatistics& Gathered()
{
    static GatheredStatistics gathered;
    return gathered;
}

// The timeline window's data pane, which keeps the figures while it exists.
CGraphPainter* DataPane()
{
    CTimelineWindow* window = CTimelineWindow::Existing();
    return window ? window->ui.graphPainterData : nullptr;
}

void AddValue(DataGraphStatistics& s, double time, double value)
{
    // last still holds the previous value here. After 2 and 5, a 4 gives the change -1, so
    // minChange is -1, maxChange 3 and the average (3.5 * 2 + 4) / 3 = 3.67.
    if (s.count > 0 && value != s.last) {
        const double change = value - s.last;
        s.changes += 1;
        s.minChange = std::min(s.minChange, change);
        s.maxChange = std::max(s.maxChange, change);
    }
    if (s.count == 0) {
        s.minimum = value;
        s.maximum = value;
    } else {
        s.minimum = std::min(s.minimum, value);
        s.maximum = std::max(s.maximum, value);
    }
    s.average = (s.average * double(s.count) + value) / double(s.count + 1);
    ++s.count;
    s.last = value;
    s.lastTime = time;
}

} // namespace

double DataGraphStatistics::Kind(unsigned kind) const
{
    switch (kind) {
    case 1:
        return lastTime;
    case 2:
        return last;
    case 3:
        return minimum;
    case 4:
        return maximum;
    case 5:
        return average;
    case 6:
        return changes;
    case 7:
        return minChange;
    case 8:
        return maxChange;
    default:
        return 0;
    }
}

double DataGraphStatistic(int row, unsigned kind)
{
    if (kind > 8)
        return 0;
    if (CGraphPainter* pane = DataPane())
        return pane->GetGraphValue(row, int(kind));
    const GatheredStatistics& g = Gathered();
    // A row without gathered figures answers like a graph without records: 0, or the float limits
    // for kinds 7 and 8.
    if (row < 0 || row >= int(g.graphs.size()))
        return DataGraphStatistics().Kind(kind);
    return g.graphs[size_t(row)].Kind(kind);
}

U64 DataSampleLargestGap()
{
    const CTimelineWindow* window = CTimelineWindow::Existing();
    return window ? window->GetMaxDataSampleInterval() : Gathered().largestGap;
}

U64 DataSampleLargestGapAt()
{
    const CTimelineWindow* window = CTimelineWindow::Existing();
    return window ? window->GetMaxDataSampleIntervalTime() : Gathered().largestGapAt;
}

void ResetDataGraphStatistics()
{
    Gathered() = GatheredStatistics();
}

namespace {

void ApplyStatisticsBatch(GatheredStatistics& g)
{
    const SampledRecordBatch& batch = *g.pending;
    const int graphs = std::min(batch.Rows(), int(g.graphs.size()));
    for (U64 i = 0; i < batch.Count(); ++i) {
        const U64 time = batch.Time(i);
        // A time that repeats or runs backwards makes no gap; without the order test the unsigned
        // difference would wrap to a huge one.
        if (g.havePrevious && time > g.previousTime && time - g.previousTime > g.largestGap) {
            g.largestGap = time - g.previousTime;
            g.largestGapAt = time;
        }
        g.previousTime = time;
        g.havePrevious = true;
        for (int row = 0; row < graphs; ++row)
            AddValue(g.graphs[size_t(row)], double(time), batch.Value(i, row));
    }
    // Only now does the block count as read, so one that is dropped while pending gets taken
    // again.
    g.written = g.pendingWritten;
    g.pending.reset();
}

} // namespace

void UpdateDataGraphStatistics()
{
    if (CTimelineWindow::Existing())
        return;
    GatheredStatistics& g = Gathered();
    CDataSamplingSetupModel* model = CDataSamplingSetupModel::Current();
    const U64 written = kvb_samples::Written();
    const U64 held = kvb_samples::Held();
    if (!model || written < g.written || (g.pending && written < g.pendingWritten)) {
        ResetDataGraphStatistics();
        if (!model)
            return;
    }
    const int graphs = std::min(model->GetExpressionCount(), kMaxDataGraphs);
    // A pending block was taken for the old number of graphs. Rows that remain keep their figures,
    // and added ones start empty.
    if (int(g.graphs.size()) != graphs) {
        g.pending.reset();
        g.graphs.resize(size_t(graphs));
    }
    if (g.pending) {
        if (!g.pending->Done())
            return;
        ApplyStatisticsBatch(g);
    }
    // Small blocks are done at once, one after another; a large one goes
    // on while the window answers, and is applied at a later call.
    while (!g.pending) {
        const U64 fresh = std::min(written - g.written, held);
        if (fresh == 0) {
            // Also reached when the store holds nothing, so that records already gone are not
            // waited for.
            g.written = written;
            return;
        }
        const U64 count = std::min(fresh, kStatisticsBatch);
        // With 25000 written, 3000 dealt with and 20000 held, fresh is 20000 and 2000 lost records
        // are skipped. The block starts at held record 0, and pendingWritten becomes 25000 - 10000
        // = 15000.
        g.pending = SampledRecordBatch::Take(model, graphs, held - fresh, count);
        g.pendingWritten = written - (fresh - count);
        g.pending->Start();
        if (!g.pending->Done())
            return;
        ApplyStatisticsBatch(g);
    }
}
