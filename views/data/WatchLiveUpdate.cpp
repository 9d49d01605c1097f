// The watch window's evaluation of its expressions (at a halt, a step or a
// frame change) and its live update while the target runs.
#include "debuginfo/symbollayer/LocalScope.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "ui/WindowDeviceState.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>

namespace {

constexpr qsizetype kWatchSliceRows = 100;

const CCallFrame& WatchSelectedFrame()
{
    return CCallStack::Instance()->GetSelectedFrame();
}

} // namespace

CSymbol CWatchWindow::EvaluateExpression(CExpression& expression, int row, const ExpressionContext& context)
{
    // A row being inserted (-1) has no zone yet.
    const bool listed = row >= 0 && row < ExpressionCount();
    expression.SetMemZone(listed ? m_watch->CTableModel::data(m_watch->index(row, 0), MemZoneRole).toString()
                                 : QString());
    expression.Evaluate(context);
    CSymbol result = expression.GetResult();
    result.SetName(expression.GetText());
    if (result.IsValid())
        result.MarkAsRoot();
    return result;
}

CSymbol CWatchWindow::EvaluateNewExpression(CExpression& expression, int)
{
    // Asking the model for the zone of a row that is not in it yet would
    // give that place an item key before the row's text exists.
    CSymbol result = EvaluateExpression(expression, -1, ExpressionContext::OfSelectedFrame());
    if (expression.ContainsRegisterVariables())
        WriteLogWarning(QStringLiteral("Expression \"%1\" cannot be watched: the expression contains register "
                                       "variables")
                            .arg(expression.GetText()));
    return result;
}

QList<CSymbol> CWatchWindow::EvaluateRows(const QList<QModelIndex>& rows)
{
    QList<int> numbers;
    if (rows.isEmpty()) {
        for (int row = 0; row < ExpressionCount(); ++row)
            numbers.append(row);
    } else {
        for (const QModelIndex& index : rows)
            numbers.append(index.row());
    }
    QList<CSymbol> results;
    const ExpressionContext context = ExpressionContext::OfSelectedFrame();
    for (const int row : numbers) {
        if (row < 0 || row >= ExpressionCount())
            continue;
        CExpression copy(m_watch->expressions[row].GetText());
        results.append(EvaluateExpression(copy, row, context));
    }
    return results;
}

void CWatchWindow::UpdateScope()
{
    if (ExpressionCount() == 0)
        return;
    const CCallFrame& frame = WatchSelectedFrame();
    if (!frame.IsEmpty() && frame.pcState == 0 && frame.function != 0) {
        // The caller of an inline expansion runs at the expansion's PC, with
        // its own locals (and object) there: its function says which.
        const U64 pc = frame.RunningPc();
        UpdateLocalScopeIn(pc, frame.function);
        return;
    }
    U64 pc = frame.pc;
    if (frame.IsEmpty() || frame.pcState != 0) {
        CDevice* device = CDevice::Current();
        const I64 current = device ? device->GetCurrentPC() : -1;
        pc = current < 0 ? U64_ALL_ONES : U64(current);
    }
    UpdateLocalScope(pc);
}

int CWatchWindow::StoredRefreshRate(int rate)
{
    if (rate <= 0)
        return 0;
    if (rate == 1)
        return 1;
    return rate <= 4 ? 2 : 5;
}

void CWatchWindow::SetItemRefreshRate(const QModelIndex& index, int rate)
{
    if (!index.isValid())
        return;
    m_watch->ClearItemCacheRecursive(index, RefreshRateRole, true);
    m_watch->setData(index, StoredRefreshRate(rate), RefreshRateRole);
    m_watch->EmitDataChanged(index, index);
    RestartLiveTimer(100);
}

void CWatchWindow::RestartLiveTimer(int interval)
{
    m_liveTimer->start(interval);
}

bool CWatchWindow::HasLiveItems()
{
    for (const QModelIndex& item : GetVisibleItems()) {
        if (item.data(RefreshRateRole).toInt() != 0)
            return true;
    }
    return false;
}

bool CWatchWindow::IsBackgrMemAccRequired()
{
    return HasLiveItems();
}

void CWatchWindow::UpdateLiveAccessFlag()
{
    CDevice* device = CDevice::Current();
    SetFlag(WF_REFRESH_WHILE_RUNNING, device && device->HasBMACapability());
    RestartLiveTimer(100);
}

void CWatchWindow::UpdateRefreshColumn()
{
    CDevice* device = CDevice::Current();
    const bool capable = device && device->GetCapability(0) != 0;
    const bool available = IsColumnHideable(CSymbolsDataModel::COLUMN_REFRESH);
    if (capable == available)
        return;
    SetColumnHideable(CSymbolsDataModel::COLUMN_REFRESH, capable);
    SetColumnVisible(CSymbolsDataModel::COLUMN_REFRESH, capable, false);
}

void CWatchWindow::UpdateLiveTimer()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    if (TestFlag(WF_REFRESH_WHILE_RUNNING) && HasLiveItems() && state.connected && state.running) {
        if (!m_liveMode || m_liveTimer->interval() != 50 || !m_liveTimer->isActive()) {
            m_liveMode = true;
            m_liveTimer->start(50);
            m_watch->EmitDataChanged(QModelIndex(), QModelIndex());
        }
        return;
    }
    if (m_liveTimer->isActive()) {
        // Only leaving live mode changes how the rows look. The timer also
        // runs briefly after every resume to look for live rows; announcing
        // every row then would walk the whole tree at each step.
        const bool wasLive = m_liveMode;
        m_liveMode = false;
        m_liveTimer->setInterval(50);
        m_liveTimer->stop();
        if (wasLive)
            m_watch->EmitDataChanged(QModelIndex(), QModelIndex());
    }
}

QList<QModelIndex> CWatchWindow::GetDueItems()
{
    QList<QModelIndex> due;
    QList<QModelIndex> visible = GetVisibleItems();
    if (!visible.isEmpty())
        visible.removeLast();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QModelIndex& item : visible) {
        const int rate = item.data(RefreshRateRole).toInt();
        if (rate <= 0)
            continue;
        const U64 key = item.data(ItemKeyRole).toUInt();
        const qint64 last = m_lastRefresh.value(key, 0);
        if (qint64(1000.0 / rate) < now - last) {
            m_lastRefresh.insert(key, now);
            due.append(item);
        }
    }
    return due;
}

void CWatchWindow::OnLiveUpdateTimerTimeout()
{
    UpdateLiveTimer();
    const WindowDeviceState state = ReadWindowDeviceState();
    if (ExpressionCount() == 0 || !IsVisible() || !TestFlag(WF_REFRESH_WHILE_RUNNING)
        || (view && view->GetEditIndex().isValid()) || !state.running)
        return;
    if (m_liveTimer->interval() == 100) {
        m_liveTimer->stop();
        UpdateLiveTimer();
        return;
    }
    const QList<QModelIndex> due = GetDueItems();
    if (due.isEmpty())
        return;
    for (const QModelIndex& item : due)
        m_watch->SetItemRoleRecursive(item, UpdateStateRole, ITEM_DATA_CURRENT, false, true);
    QList<QModelIndex> rows;
    for (const QModelIndex& item : due) {
        const QModelIndex row = GetTopLevelAncestor(item);
        if (!rows.contains(row))
            rows.append(row);
    }
    const QList<CSymbol> results = EvaluateRows(rows);
    for (int i = 0; i < rows.size() && i < results.size(); ++i) {
        CSymbol* shown = m_watch->RootAt(rows[i].row());
        if (shown && !CSymbolsDataModel::SameLocation(results[i].GetLocation(), shown->GetLocation())) {
            m_lastFramePc = U64_ALL_ONES;
            OnUpdateTimerTimeout();
            return;
        }
    }
    for (const QModelIndex& item : due) {
        if (item.data(UpdateStateRole).toInt() != ITEM_DATA_OUTDATED)
            m_watch->SetItemRoleRecursive(item, UpdateStateRole, ITEM_DATA_OUTDATED, false, true);
    }
    m_watch->EmitDataChanged(QModelIndex(), QModelIndex());
    // The stale items are read by the next request pass, soon.
    updateTimer->start();
}

void CWatchWindow::OnUpdateTimerTimeout()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    // While the target runs, only the live update re-reads values.
    if (state.connected && !state.halted) {
        if (TestFlag(WF_REFRESH_WHILE_RUNNING))
            UpdateVisibleItems();
        return;
    }
    const CCallFrame& frame = WatchSelectedFrame();
    U64 pc = frame.IsEmpty() ? U64_ALL_ONES : frame.pc;
    if (frame.IsEmpty() || frame.pcState != 0) {
        CDevice* device = CDevice::Current();
        const I64 current = device ? device->GetCurrentPC() : -1;
        pc = current < 0 ? U64_ALL_ONES : U64(current);
    }
    const U64 function = frame.IsEmpty() ? 0 : frame.function;
    if (m_frameEvaluated && pc == m_lastFramePc) {
        m_pending.active = false;
        CSymbolsWindow::OnUpdateTimerTimeout();
        return;
    }
    QStringList texts;
    texts.reserve(ExpressionCount());
    for (const CExpression& expression : std::as_const(m_watch->expressions))
        texts.append(expression.GetText());
    if (!m_pending.active || m_pending.pc != pc || m_pending.function != function || m_pending.texts != texts)
        m_pending = {true, pc, function, texts, {}};
    else if (m_sliceQueued)
        return; // the queued slice takes the next rows: one slice a pass
    UpdateScope();
    // A list of up to a hundred is evaluated at once; a longer one in slices
    // of at most a hundred that end after about 20 ms.
    QElapsedTimer clock;
    clock.start();
    const qsizetype first = m_pending.results.size();
    const bool whole = texts.size() <= kWatchSliceRows;
    // A slice is taken at the halt the pending list was started at, in the
    // frame selected for it.
    const ExpressionContext context = ExpressionContext::OfSelectedFrame();
    while (m_pending.results.size() < texts.size()
           && (whole
               || (m_pending.results.size() - first < kWatchSliceRows
                   && (m_pending.results.size() == first || clock.elapsed() < 20)))) {
        const int row = int(m_pending.results.size());
        CExpression copy(texts.at(row));
        m_pending.results.append(EvaluateExpression(copy, row, context));
    }
    if (m_pending.results.size() < texts.size()) {
        // One continuation at a time: a call from elsewhere (the update
        // timer) that queued another each time would have every later pass
        // of the event loop run one slice per chain.
        if (!m_sliceQueued) {
            m_sliceQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_sliceQueued = false;
                if (m_pending.active)
                    OnUpdateTimerTimeout();
            });
        }
        return;
    }
    const QList<CSymbol> results = std::move(m_pending.results);
    m_pending = {};
    if (function != m_lastFrameFunction || m_watch->HaveRootLocationsChanged(results)) {
        CModelViewWindow::BackupState(0);
        m_watch->SetRoots(results);
        CModelViewWindow::RestoreState(0);
        emit ContentChanged();
    }
    CSymbolsWindow::OnUpdateTimerTimeout();
    m_lastFramePc = pc;
    m_lastFrameFunction = function;
    m_frameEvaluated = true;
}

qsizetype CWatchWindow::RowsEvaluatedSoFar() const
{
    return m_pending.results.size();
}

void CWatchWindow::OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states)
{
    // Another frame: every value is read again in it.
    m_frameEvaluated = false;
    m_pending = {};
    m_watch->ClearValueCache();
    OnUpdateTimerTimeout();
    CModelViewWindow::OnCallFrameEvaluated(frame, count, values, states);
}

void CWatchWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    UpdateRefreshColumn();
    UpdateLiveAccessFlag();
    Repaint();
    UpdateActions();
}

void CWatchWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    RestartLiveTimer(100);
    CSymbolsWindow::OnDeviceResumeDone(mode);
}

void CWatchWindow::OnDeviceConfigParamChanged(int id, int)
{
    if (id == 0) {
        UpdateRefreshColumn();
        UpdateLiveAccessFlag();
    }
}

void CWatchWindow::OnSysVarChanged(int id, I64 value)
{
    if (id == VAR_ALLOW_BMA_EMULATION)
        UpdateLiveAccessFlag();
    CSymbolsWindow::OnSysVarChanged(id, value);
}
