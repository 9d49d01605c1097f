// The breakpoint manager's answers to the device: when everything is sent
// to the target again, whether a hit at a breakpoint with a condition
// halts, and the actions that run at a halt.
#include "views/breakpoints/CBreakpointManager.h"

#include "commands/CProject.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/AppColors.h"
#include "ui/StandardQuestions.h"

#include <QMutexLocker>

#include <memory>

namespace {

bool IsCountedJobType(int type)
{
    return (type >= JT_SET_BP && type <= JT_CLEAR_ALL_BPS) || (type >= JT_SET_WPS && type <= JT_CLEAR_ALL_TPS);
}

// The hit count of the device's entry for the address (a copy taken under
// the device's lock); 0 when it has none.
U64 DeviceHitCount(U64 address)
{
    const CDevice* device = CDevice::Current();
    if (!device)
        return 0;
    auto table = std::make_unique<BP[]>(BP_LIST_SIZE);
    const int count = device->BpListCopyUsed(table.get());
    for (int i = 0; i < count; ++i) {
        if (table[i].Addr == address)
            return table[i].HitCount;
    }
    return 0;
}

// Whether a hit numbered hits is tested against the skip count: with
// reload off hits 1 to skip pass and every later one is tested; with
// reload on every (skip + 1)-th.
bool HitIsTested(U64 hits, I32 skip, bool reload)
{
    if (skip <= 0)
        return true;
    if (!reload && hits > U64(skip))
        return true;
    return hits % (U64(skip) + 1) == 0;
}

} // namespace

void CBreakpointManager::OnDeviceJobProcessed(DEVICE_JOB* job)
{
    CDeviceEventListener::OnDeviceJobProcessed(job);
    if (job && IsCountedJobType(LoadJobType(job)) && m_jobsPending > 0)
        --m_jobsPending;
}

void CBreakpointManager::SendEverything()
{
    ResendAllBreakpoints();
    SetWatchpoints(m_store.GetWatchpoints());
    SetTracepoints(m_store.GetTracepoints());
    ResendVectorCatch();
}

void CBreakpointManager::OnDeviceConnectDone(CONNECT_MODES mode)
{
    switch (mode) {
    case CM_DOWNLOAD_RESET:
        if (CProject::Instance()->GetFilePath().isEmpty())
            SendEverything();
        else
            m_resendAfterDownload = true;
        break;
    case CM_ATTACH:
    case CM_ATTACH_HALT:
        SendEverything();
        break;
    default:
        break;
    }
}

void CBreakpointManager::OnProgramFileDownloaded(QString path)
{
    if (path.isEmpty() || !m_resendAfterDownload)
        return;
    m_resendAfterDownload = false;
    SendEverything();
}

void CBreakpointManager::OnDeviceDisconnectDone()
{
    Refresh();
}

void CBreakpointManager::OnDeviceHaltDone(U64, HALT_REASONS)
{
    Refresh();
}

void CBreakpointManager::OnDeviceResetDone(U64, RESET_MODES)
{
    // Skip counts start again after a reset.
    PostJob(JT_RESET_BPS, 0, 0, 0, nullptr, 0, false);
    WriteVectorCatch(CurrentVectorCatchMask());
}

void CBreakpointManager::OnDeviceWPStateChanged()
{
    Refresh();
}

void CBreakpointManager::OnDeviceBPStateChanged()
{
    Refresh();
}

void CBreakpointManager::OnDeviceTPStateChanged()
{
    Refresh();
}

void CBreakpointManager::OnDeviceWriteAccess(bool)
{
    Refresh();
}

void CBreakpointManager::OnProgramFileOpened(QString path)
{
    if (path != m_programFilePath)
        Clear();
    else
        ReloadBreakpointsForProgram();
    m_programFilePath = path;
}

void CBreakpointManager::OnPluginLoaded(QString, int)
{
    WriteVectorCatch(CurrentVectorCatchMask());
}

void CBreakpointManager::OnDeviceEvalBPCondition(U64 address)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    bool halt = true;
    BP_PROPERTIES* record = m_store.AddressRecord(address);
    if (!record) {
        // The device may have reported the entry before the store saw it.
        m_store.Reload();
        record = m_store.AddressRecord(address);
    }
    if (record && record->State == BP_STATE_ON) {
        // The target ran since the caches were filled; whether the data
        // manager has heard of this halt yet depends on the listeners' order.
        CDeviceDataManager::Instance()->InvalidateCaches();
        // The condition's locals are this stop's frame 0, whichever frame
        // the user selected at the last reported halt.
        CCallStack::Instance()->MarkStale();
        {
            QMutexLocker lock(&SymbolLayerMutex);
            UpdateLocalScope(address);
        }
        if (!HitIsTested(DeviceHitCount(address), record->SkipCount, record->ReloadSkip))
            halt = false;
        else if (!record->MatchesTaskFilter())
            halt = false;
        else {
            // A condition reads registers (locals, frame bases) through
            // the register cache only, and nothing fills it while the
            // device waits for the answer.
            if (!record->Condition.isEmpty())
                CDeviceDataManager::Instance()->ReadCoreRegs();
            halt = record->EvaluateCondition();
        }
    }
    device->SetPendingBPConditionAnswer(halt ? address | 1 : address & ~U64(1));
}

void CBreakpointManager::ExecuteBreakpointActions(U64 address, const std::function<void(const QString&)>& runScript)
{
    const BP_PROPERTIES record = GetBreakpoint(address);
    if (!record.Exists() || record.State != BP_STATE_ON)
        return;
    const BP_ACTIONS actions = record.GetActions();
    if (!actions.ScriptCallback.isEmpty() && runScript)
        runScript(actions.ScriptCallback);
    if (!actions.ConsoleMsg.isEmpty())
        ConsolePrintText(actions.ConsoleMsg, ToRgbaColor(GetApplicationColor(COLOR_LOGGING_SCRIPT)), 0);
    if (!actions.PopupMsg.isEmpty())
        ShowStandardMessageBox(QStringLiteral("Breakpoint"), actions.PopupMsg, 0, QString(), QDialogButtonBox::Ok);
}
