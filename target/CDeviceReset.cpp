// Target reset: the hardware reset through the probe and the reset modes
// that leave the target halted at its reset vector.
#include "target/CDevice.h"

#include "target/TraxoApi.h"

#include <cstring>
#include <mutex>

int CDevice::ResetHardware()
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    const TraxoApi& api = Traxo();
    api.TRAXOARM_SetResetType(0);
    api.TRAXOARM_SetResetDelay(0);
    api.TRAXOARM_Halt();
    if (api.TRAXOARM_Reset() != 0) {
        LogWarnMsg("Reset: TRAXO API call failed");
        return -1;
    }
    if (api.TRAXOARM_IsHalted() < 1) {
        LogWarnMsg("Reset: target did not halt following reset");
        api.TRAXOARM_Halt();
    }
    return 0;
}

int CDevice::Reset(RESET_MODES mode)
{
    if (!IsConnected()) {
        LogDebugMsg("Reset: not connected");
        return -1;
    }
    if (mode == RM_HARDWARE_ONLY)
        return ResetHardware();
    m_resetMode.store(mode, std::memory_order_release);
    m_startupComplete.store(false, std::memory_order_release);
    LogDebugMsg("Resetting target...");
    if (ResetHardware() != 0)
        return -1;
    FinishReset(mode);
    return 0;
}

void CDevice::FinishReset(RESET_MODES mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    // A reset ends any run-to or step that was under way: its hidden
    // breakpoints go, and a user breakpoint it had put aside comes back.
    int hidden = 0;
    for (const BP& bp : m_bps)
        hidden += bp.InTable && bp.State == BP_STATE_ON_HIDDEN ? 1 : 0;
    if (ClearAllBreakpoints(BP_STATE_ON_HIDDEN) < hidden)
        LogWarnMsg("Reset: could not clear hidden breakpoints");
    RestoreSavedBreakpoint();
    m_resumingJobType.store(0, std::memory_order_release);
    m_queuedHaltReport.store(0, std::memory_order_release);
    m_pendingSrcStepKind.store(0, std::memory_order_release);

    m_running.store(false, std::memory_order_release);
    m_halted.store(true, std::memory_order_release);
    m_haltedCopy.store(true, std::memory_order_release);
    m_haltSerial.fetch_add(1, std::memory_order_acq_rel);
    m_semihostingWasRunning.store(false, std::memory_order_release);
    m_startupComplete.store(mode == RM_RESET_HALT, std::memory_order_release);
    OnStepped();
    // Before a download the memory still holds what the download replaces
    // (erased flash on a new board): the program's own reset state is
    // checked once it is in.
    const bool forDownload = mode == RM_RESET_FOR_DOWNLOAD;
    m_resetStateCheckDue.store(forDownload, std::memory_order_release);
    if (!forDownload)
        ReportUnreachableResetState();
}

void CDevice::ReportResetStateAfterDownload()
{
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    if (!m_resetStateCheckDue.exchange(false, std::memory_order_acq_rel) || !IsConnected() || !IsTargetHalted())
        return;
    OnStepped();
    ReportUnreachableResetState();
}

void CDevice::ReportUnreachableResetState()
{
    const EXEC_STATE state = GetProcessorExecState();
    const U32 flags = GetDefaultMemAccessFlags();
    U8 bytes[4] = {};
    if (state.PCState == 0
        && ReadMemDirect(state.PC, nullptr, 2, 0, 0, flags, bytes, nullptr) != 2) {
        LogErrorMsg("Reset: the reset vector 0x%08llX lies outside the device's memory (reading its code failed): "
                    "the target cannot run this program",
                    static_cast<unsigned long long>(state.PC));
    }
    // Cores that take their stack pointer from the reset vectors give one;
    // the others leave it 0.
    if (state.SPState == 0 && state.SP >= 4
        && ReadMemDirect(state.SP - 4, nullptr, 4, 0, 0, flags, bytes, nullptr) != 4) {
        LogErrorMsg("Reset: the initial stack pointer 0x%08llX lies outside the device's memory (reading the stack "
                    "at 0x%08llX failed): the target cannot run this program",
                    static_cast<unsigned long long>(state.SP), static_cast<unsigned long long>(state.SP - 4));
    }
}
