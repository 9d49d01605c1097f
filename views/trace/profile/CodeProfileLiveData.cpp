// The code profile window's live data: trace batches and probe statistics
// into the execution counters, the statistics poll while trace runs, the
// refresh of the tree and the instruction rate in the status text.
#include "views/trace/profile/CCodeProfileWindow.h"

#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/CTimer.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CodeProfileCoverage.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <vector>

namespace {

bool TargetConnected()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

bool TargetRunning()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected() && !device->IsTargetHaltedCopy();
}

bool StreamsEtmTrace()
{
    CDevice* device = CDevice::Current();
    return device && device->GetCapability(2)
        && I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE))) == CODE_PROFILE_TRACE_SOURCE_ETM;
}

} // namespace

void CCodeProfileWindow::ResetLiveData()
{
    m_runClock.invalidate();
    m_runTimeMs = 0;
    m_haveStatsTotal = false;
    m_lastStatsTotal = 0;
    m_haveRefreshedTotal = false;
    m_lastRefreshedTotal = 0;
    m_stallCount = 0;
}

void CCodeProfileWindow::OnDeviceStartInstTraceDone()
{
    if (CTimer* timer = GetUpdateTimer())
        timer->start();
}

void CCodeProfileWindow::OnDeviceStopInstTraceDone()
{
    if (CTimer* timer = GetUpdateTimer())
        timer->stop();
}

void CCodeProfileWindow::PostStatisticsRequest()
{
    std::vector<U64> pairs;
    for (const CAddrRange& r : m_model->CodeRanges()) {
        pairs.push_back(r.start);
        pairs.push_back(r.End());
    }
    if (CDevice* device = CDevice::Current(); device && !pairs.empty())
        device->ReadSimpleTraceInstStatsAsync(U32(pairs.size() / 2), pairs.data());
}

void CCodeProfileWindow::OnUpdateTimerTimeout()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastStatsCheck > 10) {
        CDevice* device = CDevice::Current();
        const bool poll = device && device->IsConnected() && device->IsSimpleInstTraceStarted()
                       && device->GetCapability(2) && !m_model->CodeRanges().isEmpty()
                       && (!device->IsTargetHaltedCopy() || m_stallCount < 3);
        if (poll)
            PostStatisticsRequest();
        m_lastStatsCheck = now;
        m_updating = poll;
    }
    if (now - m_lastRefresh <= 100)
        return;
    const U64 total = GetTotalFetchCount();
    if ((!m_haveRefreshedTotal || total != m_lastRefreshedTotal) && isVisible()) {
        UpdateRunTime();
        RefreshTree();
        m_lastRefreshedTotal = total;
        m_haveRefreshedTotal = true;
    }
    m_lastRefresh = now;
}

void CCodeProfileWindow::UpdateRunTime()
{
    const bool running = TargetRunning();
    if (m_runClock.isValid() && !running) {
        m_runTimeMs += m_runClock.elapsed();
        m_runClock.invalidate();
    } else if (!m_runClock.isValid() && running && TargetConnected()) {
        m_runClock.start();
    }
}

qint64 CCodeProfileWindow::RunTimeMs() const
{
    return m_runTimeMs + (m_runClock.isValid() ? m_runClock.elapsed() : 0);
}

void CCodeProfileWindow::RefreshTree()
{
    const U64 dataFetches = GetSubtreeDataFetchCount(m_model->Root());
    if (dataFetches != m_lastDataFetchCount)
        qWarning("Code profile: data address(es) were fetched.");
    QElapsedTimer clock;
    clock.start();
    // The rows announced as changed are placed again by the sorting proxy;
    // the others keep their places.
    m_model->RefreshCounts();
    qDebug("Processed live trace data in %lld ms", static_cast<long long>(clock.elapsed()));
    m_lastDataFetchCount = dataFetches;
    emit StatusTextChanged();
}

QString CCodeProfileWindow::GetStatusText()
{
    const U64 count = GetTotalFetchCount();
    const qint64 tenths = RunTimeMs() / 100;
    const double seconds = double(tenths) / 10.0;
    const QString rate = tenths == 0 ? QStringLiteral("0") : FormatUInt64Grouped(U64(double(count) / seconds), true);
    return QStringLiteral("Code Profile Instruction Count: ") + FormatUInt64Grouped(count, true) + QStringLiteral(" in ")
         + FormatDoubleGrouped(seconds) + QStringLiteral("s (") + rate + QStringLiteral("/s)");
}

void CCodeProfileWindow::OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, int entries, U64 totalFetched,
                                                   U64 totalSkipped, void* fetched, void* skipped)
{
    if (!ranges || !fetched || !skipped)
        return;
    if (m_haveStatsTotal && totalFetched == m_lastStatsTotal) {
        if (!TargetRunning())
            ++m_stallCount;
        return;
    }
    m_stallCount = 0;
    m_haveStatsTotal = true;
    m_lastStatsTotal = totalFetched;
    ApplyInstStatisticsRanges(rangeCount, ranges, entries > 0 ? U64(entries) : 0, totalFetched, totalSkipped,
                              static_cast<const U64*>(fetched), static_cast<const U64*>(skipped));
}

void CCodeProfileWindow::OnDeviceReadInstTraceDone(U32, int read, int, int, U64* pcs, void*, int)
{
    if (StreamsEtmTrace())
        return;
    if (read > 0 && pcs) {
        m_stallCount = 0;
        AddTraceAddressCounts(U64(read), pcs);
    } else if (!TargetRunning()) {
        ++m_stallCount;
    }
}
