// The code profile window's live data: trace batches and probe statistics
// into the execution counters, the statistics poll while trace runs, the
// refresh of the tree and the instruction rate in the status text.
#include "views/trace/profile/CCodeProfileWindow.h"

#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "ui/CSortFilter.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "ui/ItemDataRoles.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CodeProfileCoverage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <limits>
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

// About 2 ms of a pass on the large program's functions.
constexpr size_t kRangesCountedAheadPerPass = 64;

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
    // A source step runs the target briefly, often more than once: its
    // counts are shown once it has halted, not on the way.
    if (CDevice* device = CDevice::Current(); device && device->IsSourceStepActive())
        return;
    const U64 total = GetTotalFetchCount();
    if ((!m_haveRefreshedTotal || total != m_lastRefreshedTotal) && isVisible()) {
        // The ranges of many changed functions (a step through a loop that
        // calls hundreds) are counted a part in each pass ahead of the
        // recount, which then finds their counts kept.
        // A halt's delivery already waiting would land in the same pass.
        if (m_refreshDeferral.Defer(PendingDeviceEventCount() != 0) || !m_model->CountAhead(kRangesCountedAheadPerPass)) {
            m_refreshRetry->start();
            return;
        }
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
    QElapsedTimer clock;
    clock.start();
    // Only rows in view are compared and announced: each announcement costs
    // the sorting proxy and the tree view work, and a step can change
    // thousands of rows.
    const QList<QModelIndex> shown = RowsInView();
    std::vector<const CCodeProfileNode*> watched;
    watched.reserve(size_t(shown.size()));
    for (const QModelIndex& row : shown)
        watched.push_back(&m_model->NodeOf(row));
    AnnounceShownChanges(m_model->RecountChanges(watched), shown);
    qDebug("Processed live trace data in %lld ms", static_cast<long long>(clock.elapsed()));
    // The recount leaves the counters as they were: the sum after it is the
    // sum before it.
    const U64 dataFetches = m_model->DataFetchCount();
    if (dataFetches != m_lastDataFetchCount)
        qWarning("Code profile: data address(es) were fetched.");
    m_lastDataFetchCount = dataFetches;
    emit StatusTextChanged();
}

QList<QModelIndex> CCodeProfileWindow::RowsInView()
{
    QList<QModelIndex> rows;
    CTreeView* tree = GetView();
    if (!tree || !isVisible())
        return rows;
    const int height = tree->viewport()->height();
    for (QModelIndex row = tree->indexAt(QPoint(0, 0)); row.isValid(); row = tree->indexBelow(row)) {
        if (tree->visualRect(row).top() >= height)
            break;
        rows.append(MapToSource(row.siblingAtColumn(0)));
    }
    return rows;
}

void CCodeProfileWindow::AnnounceShownChanges(const CCodeProfileDataModel::CountChanges& changes,
                                              const QList<QModelIndex>& shown)
{
    if (changes.watched.empty() && changes.counted.empty() && !changes.rescaled)
        return;
    QModelIndex first;
    QModelIndex last;
    const auto flush = [&] {
        if (first.isValid())
            m_model->AnnounceRows(first, last);
        first = last = QModelIndex();
    };
    // The changed rows come in the order of the rows shown.
    auto nextChanged = changes.watched.begin();
    for (const QModelIndex& row : shown) {
        const CCodeProfileNode* node = &m_model->NodeOf(row);
        const bool listed = nextChanged != changes.watched.end() && *nextChanged == node;
        if (listed)
            ++nextChanged;
        const bool rowChanged = changes.rescaled || listed;
        if (rowChanged && first.isValid() && row.parent() == last.parent() && row.row() == last.row() + 1) {
            last = row;
            continue;
        }
        flush();
        if (rowChanged)
            first = last = row;
    }
    flush();
    AnnounceRowsSortedIntoView(changes, shown);
}

void CCodeProfileWindow::AnnounceRowsSortedIntoView(const CCodeProfileDataModel::CountChanges& changes,
                                                    const QList<QModelIndex>& shown)
{
    const int column = GetSortColumn();
    if (!IsSortingEnabled() || column <= CCodeProfileDataModel::COL_NAME || column >= CCodeProfileDataModel::COLUMN_COUNT
        || changes.counted.empty())
        return;
    // Per parent with rows in view: the span of their sort keys, open on the
    // side where the view reaches the parent's first or last row.
    struct KeySpan {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
    };
    const auto keyOf = [&](const QModelIndex& source) {
        return m_model->data(source.siblingAtColumn(column), ValueRole).toDouble();
    };
    const bool descending = GetSortOrder() == Qt::DescendingOrder;
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    QHash<const CCodeProfileNode*, KeySpan> spans;
    QSet<const CCodeProfileNode*> inView;
    for (const QModelIndex& row : shown) {
        const CCodeProfileNode& node = m_model->NodeOf(row);
        inView.insert(&node);
        KeySpan& span = spans[node.Parent];
        const double key = keyOf(row);
        span.low = qMin(span.low, key);
        span.high = qMax(span.high, key);
        const QModelIndex placed = MapFromSource(row);
        const bool top = placed.row() == 0;
        const bool bottom = placed.row() + 1 == GetProxy()->rowCount(placed.parent());
        if (top)
            (descending ? span.high : span.low) = descending ? kUnbounded : -kUnbounded;
        if (bottom)
            (descending ? span.low : span.high) = descending ? -kUnbounded : kUnbounded;
    }
    QList<QModelIndex> into;
    bool outOfView = false;
    for (const CCodeProfileNode* node : changes.counted) {
        if (inView.contains(node))
            continue;
        const auto span = spans.constFind(node->Parent);
        const QModelIndex source = m_model->IndexOf(*node);
        if (span == spans.constEnd() || !source.isValid()) {
            outOfView = true;
            continue;
        }
        const double key = keyOf(source);
        if (key >= span->low && key <= span->high)
            into.append(source);
        else
            outOfView = true;
    }
    // No more announcements than rows in view; past that the next move of
    // the view sorts again.
    if (into.size() > shown.size()) {
        MarkSortStale();
        return;
    }
    for (const QModelIndex& row : into)
        m_model->AnnounceRows(row, row);
    if (outOfView)
        MarkSortStale();
}

void CCodeProfileWindow::MarkSortStale()
{
    m_sortStale = true;
    // The filter bar may put its own scroll bar in the view: the one there now.
    if (CTreeView* tree = GetView())
        connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, this, &CCodeProfileWindow::ResortIfStale,
                Qt::UniqueConnection);
}

void CCodeProfileWindow::ResortIfStale()
{
    if (!m_sortStale)
        return;
    m_sortStale = false;
    // The proxy ignores a sort by the column and order it already has.
    if (IsSortingEnabled() && GetProxy())
        GetProxy()->invalidate();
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
