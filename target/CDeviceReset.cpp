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
    m_pendingSrcStepKind.store(0, std::memory_order_release);

    m_running.store(false, std::memory_order_release);
    m_halted.store(true, std::memory_order_release);
    m_haltedCopy.store(true, std::memory_order_release);
    m_semihostingWasRunning.store(false, std::memory_order_release);
    m_startupComplete.store(mode == RM_RESET_HALT, std::memory_order_release);
    OnStepped();
}
