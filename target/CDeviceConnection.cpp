// The device's link to the probe: host interface selection, connect,
// disconnect and the probe facts read while connecting.
#include "target/CDevice.h"

#include "foundation/SysVars.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/TraxoApi.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// True when the target stands where a halt request of a memory access left
// it: halted for the request, and not on a breakpoint or an embedded
// breakpoint instruction it would stop at anyway.
bool IsHaltOfMemoryIORequest(CDevice& device)
{
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    if (Traxo().TRAXO_GetHaltReason(&info) != TRAXO_HALT_REASON_REQUEST)
        return false;
    U64 pc = 0;
    const U32 index = device.GetCorePCRegIndex();
    if (index == 0xFFFFFFFFu || device.ReadRegSimple(index, &pc) != 0)
        return true;
    if (device.BpListFind(pc) >= 0)
        return false;
    INST_INFO inst;
    std::memset(&inst, 0, sizeof inst);
    return !(Core::GetInstInfo(pc, &inst) >= 0 && (inst.Flags & INST_FLAG_STEP_OVER));
}

// Probe output, as log messages of the probe's own colour.
void ProbeLogHandler(const char* text)
{
    if (!CDevice::MessagesSuppressed())
        PostLogMsgEvent(text, 0x241);
}

void ProbeWarnHandler(const char* text)
{
    if (!CDevice::MessagesSuppressed())
        PostLogMsgEvent(text, 0x242);
}

// The probe's last error since the connect began: the reason of a connect
// that fails without one of its own, or of a lost connection.
std::mutex g_probeErrorMutex;
std::string g_lastProbeError;

void ProbeErrorHandler(const char* text)
{
    if (text) {
        std::lock_guard<std::mutex> lock(g_probeErrorMutex);
        g_lastProbeError = text;
    }
    if (!CDevice::MessagesSuppressed())
        PostLogMsgEvent(text, 0x244);
}

std::string TakeLastProbeError(const char* otherwise)
{
    std::lock_guard<std::mutex> lock(g_probeErrorMutex);
    std::string text = g_lastProbeError.empty() ? std::string(otherwise) : g_lastProbeError;
    g_lastProbeError.clear();
    return text;
}

} // namespace

void CDevice::ResetConnectionState()
{
    m_connected.store(false, std::memory_order_release);
    m_connectionLost.store(false, std::memory_order_release);
    m_halted.store(false, std::memory_order_release);
    m_haltedCopy.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    m_haltHandling.store(false, std::memory_order_release);
    m_sessionReady.store(false, std::memory_order_release);
    m_streams.steppedSinceTraceRead.store(false, std::memory_order_release);
    m_sourceStepActive.store(false, std::memory_order_release);
    m_pendingSrcStepKind.store(0, std::memory_order_release);
    // No run or step of an earlier connection is under way in a new one.
    m_resumingJobType.store(0, std::memory_order_release);
    m_queuedHaltReport.store(0, std::memory_order_release);
    m_resetStateCheckDue.store(false, std::memory_order_release);
    m_lastDownloadResult.store(0, std::memory_order_release);
    m_streams.measuredCoreClock.store(0, std::memory_order_release);
    ResetTraceAndStreamState();
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    m_showsOtherContext = false;
    m_execState.SP = 0;
    m_execState.PC = 0;
    m_execState.ReturnAddress = 0;
    m_execState.SPState = 3;
    m_execState.PCState = 3;
    m_execState.ReturnAddressState = 3;
    m_execState.SourceFileIndex = -1;
    m_execState.SourceLine = 0;
    m_execState.FunctionStart = ~U64(0);
    m_execState.FunctionEnd = ~U64(0);
    m_execState.FunctionHandle = 0;
}

int CDevice::SelectHostIF()
{
    const TraxoApi& api = Traxo();
    switch (m_config.settings.HostIF) {
    case 2:
        if (api.TRAXOARM_SelectIP(m_config.settings.HostName, 0) == 1) {
            LogWarnMsg("Connect: error during configuration of IP interface");
            return -1;
        }
        return 0;
    case 1: {
        const int result = m_config.settings.UseSerialNo && m_config.settings.USBSerialNo > 0
            ? api.TRAXOARM_EMU_SelectByUSBSN(U32(m_config.settings.USBSerialNo))
            : api.TRAXOARM_SelectUSB(0);
        if (result < 0) {
            LogWarnMsg("Connect: serial number not found on usb");
            return -1;
        }
        return 0;
    }
    default:
        LogWarnMsg("Connect: unknown host interface");
        return -1;
    }
}

int CDevice::ConnectSimple()
{
    ResetConnectionState();
    ClearLinkFailure();
    TakeLastProbeError("");
    if (!IsTraxoApiLoaded()) {
        LogWarnMsg("Open: TRAXO API call failed with error message: %s could not be loaded", TraxoLibraryFileName());
        NoteLinkFailure(std::string(TraxoLibraryFileName()) + " could not be loaded");
        return -1;
    }
    if (SelectHostIF() != 0) {
        NoteLinkFailure(TakeLastProbeError("the host interface could not be selected"));
        return -1;
    }
    const TraxoApi& api = Traxo();
    api.TRAXOARM_EnableLog(ProbeLogHandler);
    api.TRAXOARM_SetErrorOutHandler(ProbeErrorHandler);
    api.TRAXOARM_SetWarnOutHandler(ProbeWarnHandler);

    LogDebugMsg("Opening connection to Traxo...");
    if (const char* error = api.TRAXOARM_Open()) {
        LogWarnMsg("Open: TRAXO API call failed with error message: %s", error);
        NoteLinkFailure(error);
        return -1;
    }
    m_probeOpen.store(true, std::memory_order_release);
    if (m_config.settings.DeviceIndex == -1)
        SetSuppressDeviceSelectionDialog(true);
    if (SysVarValue(SysVarAt(VAR_TARGET_POWER_ON)) != 0) {
        TurnOnTargetPower();
        // The target needs a moment to come up after its supply is switched.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    UpdateTraxoSerialNo();
    UpdateTraxoFirmwareStr();
    UpdateTraxoNumDevices();
    UpdateTraxoFuncPtrs();
    UpdateTraxoWebserverURL();
    if (m_config.settings.ScriptFile[0])
        ExecTraxoScript(m_config.settings.ScriptFile);

    LogDebugMsg("Configuring hardware...");
    if (ApplyConnectSettings(m_config.settings) != 0) {
        LogWarnMsg("Connect: could not configure Traxo");
        NoteLinkFailure(TakeLastProbeError("the probe could not be configured for the device"));
        CloseProbe();
        return -1;
    }
    bool connected = api.TRAXOARM_Connect() == 0 && api.TRAXOARM_IsConnected();
    if (!connected) {
        LogDebugMsg("Connecting to target...");
        connected = api.TRAXOARM_Connect() == 0 && api.TRAXOARM_IsConnected();
    }
    if (!connected) {
        LogWarnMsg("Connect: TRAXO API call failed");
        NoteLinkFailure(TakeLastProbeError("the probe could not connect to the target"));
        CloseProbe();
        return -1;
    }
    m_connected.store(true, std::memory_order_release);
    const U32 speed = api.TRAXOARM_GetSpeed();
    m_config.tifSpeed.store(speed == 0 || speed == 0xFFFF ? speed : U64(speed) * 1000, std::memory_order_release);
    UpdateHWCapabilityFlags();
    UpdateEndianess();
    UpdateMemZones();
    m_running.store(true, std::memory_order_release);
    return 0;
}

int CDevice::ApplyConnectSettings(const DEVICE_SETTINGS& settings)
{
    if (SelectDeviceByName(settings.DeviceName) != 0)
        return -1;
    const TraxoApi& api = Traxo();
    api.TRAXOARM_SetEndian(settings.Endian);
    api.TRAXOARM_SetCoreIndex(U32(settings.CoreIndex));
    api.TRAXOARM_TIF_Select(settings.TargetIF);
    if (settings.MultipleTargets)
        api.TRAXOARM_ConfigJTAG(settings.IRPre, settings.DRPre);
    api.TRAXOARM_SetSpeed(settings.UseMaxSpeed ? 0u : settings.UseAdaptive ? 0xFFFFu : U32(settings.Speed) / 1000);
    return 0;
}

int CDevice::Connect(CONNECT_MODES mode)
{
    if (mode == CM_CONNECT_ONLY)
        return ConnectSimple();
    Disconnect();
    const int result = ConnectSimple();
    if (result != 0)
        return result;
    FinishConnect(mode);
    return 0;
}

int CDevice::FinishConnect(CONNECT_MODES mode)
{
    // Stored once: a waiter that sees the link down takes it for a failure.
    bool connected = false;
    m_connectionLost.store(false, std::memory_order_release);
    m_sourceStepActive.store(false, std::memory_order_release);
    if (m_probeOpen.load(std::memory_order_acquire) && IsTraxoApiLoaded()) {
        const TraxoApi& api = Traxo();
        connected = api.TRAXOARM_IsConnected() != 0;
        m_connected.store(connected, std::memory_order_release);
        if (mode == CM_ATTACH || mode == CM_ATTACH_HALT)
            m_sessionReady.store(true, std::memory_order_release);
        else if (mode == CM_DOWNLOAD_RESET)
            m_sessionReady.store(false, std::memory_order_release);
        if (connected && mode == CM_DOWNLOAD_RESET)
            StopForDownload();
        api.TRAXOARM_EnableSoftBPs(1);
        ApplyDataEndianess(m_config.settings.Endian);
    } else {
        m_connected.store(false, std::memory_order_release);
    }
    // A connect left to the project's function may end without a link.
    if (!connected && !HasLinkFailed())
        NoteLinkFailure("the target was not connected");
    return 0;
}

void CDevice::StopForDownload()
{
    // The program in the target is about to be replaced: it is stopped as
    // found and how it stopped is not judged (erased flash faults at once,
    // which says nothing of the program to come). The reset for the
    // download follows.
    const TraxoApi& api = Traxo();
    api.TRAXOARM_Halt();
    if (api.TRAXOARM_IsHalted() < 1)
        return;
    m_running.store(false, std::memory_order_release);
    m_halted.store(true, std::memory_order_release);
    m_haltedCopy.store(true, std::memory_order_release);
}

void CDevice::NoteLinkLost()
{
    NoteLinkFailure(TakeLastProbeError("the connection was lost"));
}

int CDevice::Disconnect()
{
    if (!IsConnected())
        return 0;
    StopStreamingAndTrace();
    if (!IsConnectionLost()) {
        Traxo().TRAXOARM_ClrBPEx(-1);
        Traxo().TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
    }
    ResetConnectionState();
    CloseProbe();
    return 0;
}

void CDevice::HaltBeforeMemoryIO()
{
    if (IsConnected())
        Traxo().TRAXOARM_Halt();
}

void CDevice::ResumeAfterMemoryIO()
{
    // Only a halt of the access's own request is undone. A target that
    // stopped by itself meanwhile (its breakpoint hit crossed the request)
    // stays halted for the halt detection to judge; so does one the request
    // stopped right on a breakpoint, where it was about to halt anyway.
    if (IsConnected() && IsHaltOfMemoryIORequest(*this))
        Traxo().TRAXOARM_GoEx(0, 0);
    m_threadLock.unlock();
}

void CDevice::UpdateTraxoLibVersion()
{
    if (IsTraxoApiLoaded())
        m_config.traxoLibVersion.store(Traxo().TRAXOARM_GetDLLVersion(), std::memory_order_release);
}

void CDevice::UpdateTraxoFirmwareStr()
{
    char text[256] = {};
    if (IsTraxoApiLoaded())
        Traxo().TRAXOARM_GetFirmwareString(text, sizeof text);
    text[sizeof text - 1] = '\0';
    QByteArray firmware(text);
    const int cut = firmware.indexOf("compiled");
    if (cut >= 0)
        firmware.truncate(cut);
    std::lock_guard<std::mutex> lock(m_config.lock);
    m_config.traxoFirmware = std::move(firmware);
}

void CDevice::UpdateTraxoNumDevices()
{
    if (IsTraxoApiLoaded())
        m_config.traxoNumDevices.store(Traxo().TRAXOARM_DEVICE_GetInfo(-1, nullptr), std::memory_order_release);
}

void CDevice::UpdateTraxoSerialNo()
{
    if (IsTraxoApiLoaded())
        m_config.traxoSerialNo.store(Traxo().TRAXOARM_GetSN(), std::memory_order_release);
}
