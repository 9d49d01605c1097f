// The counts an export of the code profile writes: what the probe counted
// up to now, fetched for the export itself, whether or not the window was
// ever shown (its live refresh polls only while it is).
#include "views/trace/profile/CCodeProfileWindow.h"

#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <vector>

namespace {

// Applies the answer of the export's own statistics request.
class ExportStatisticsListener final : public CDeviceEventListener {
public:
    bool answered = false;

    void OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, int entries, U64 totalFetched, U64 totalSkipped,
                                   void* fetched, void* skipped) override
    {
        answered = true;
        if (ranges && fetched && skipped)
            ApplyInstStatisticsRanges(rangeCount, ranges, entries > 0 ? U64(entries) : 0, totalFetched,
                                      totalSkipped, static_cast<const U64*>(fetched),
                                      static_cast<const U64*>(skipped));
    }
    void OnDeviceReadInstStatsFailed(U32, U64*) override { answered = true; }
};

} // namespace

void CCodeProfileWindow::FetchCountsForExport()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected() || !device->IsSimpleInstTraceStarted() || !device->GetCapability(2))
        return;
    if (m_model->CodeRanges().isEmpty())
        m_model->CollectCodeRanges();
    std::vector<U64> pairs;
    for (const CAddrRange& r : m_model->CodeRanges()) {
        pairs.push_back(r.start);
        pairs.push_back(r.End());
    }
    if (pairs.empty())
        return;
    ExportStatisticsListener listener;
    if (device->ReadSimpleTraceInstStatsAsync(U32(pairs.size() / 2), pairs.data()) < 0)
        return;
    // The device's reports are handed to the listeners while the export
    // waits for its answer (or the end of the connection, or the job's time).
    WaitForDeviceState(
        [&] {
            DrainDeviceEvents(100);
            return listener.answered || !device->IsConnected();
        },
        DeviceWaitEvents::ExcludeUserInput, GetJobTimeout(JT_READ_INST_STATS));
}
