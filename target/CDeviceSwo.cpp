// SWO of the device: the stimulus-port stream of a Cortex-M over SWD, its
// speeds, and the measurement of the core clock the speeds derive from.
#include "target/CDevice.h"

#include "target/CDeviceTrace.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <algorithm>

namespace {

// Largest read in bytes. ReadSWOTrace refuses a larger request rather than shortening it.
constexpr U32 kMaxSwoRead = 4000;
// Size of the local speed list in StartSWOTrace, which uses just its first entry.
constexpr U32 kMaxSpeeds = 10;
// Shared by start, stop and read, which all refuse while the simple instruction trace is running.
constexpr const char* kConjunction = "SWO trace cannot be used in conjunction with instruction trace";

} // namespace

bool CDevice::IsSWOTraceStarted() const
{
    return m_streams.swoStarted.load(std::memory_order_acquire);
}

// Written by MeasureCoreSpeed after a successful measurement; a failed one leaves the earlier
// value. StartSWOTrace and GetCompatibleSWOSpeeds fall back on it when their caller passes 0 as
// the CPU clock.
U32 CDevice::GetMeasuredCoreClock() const
{
    return m_streams.measuredCoreClock.load(std::memory_order_acquire);
}

U32 CDevice::GetSimulatedCoreClock() const
{
    return m_streams.simulatedCoreClock.load(std::memory_order_acquire);
}

int CDevice::StartSWOTrace(U32 cpuHz, U32 swoHz, U32 portMask)
{
    // A refusal's reason is this start's, not an earlier one's.
    SetErrorMsg(DEM_SWO, "");
    // The refusals below store their text in the SWO slot, where the views can show it, and leave
    // the probe untouched.
    if (!IsConnected()) {
        SetErrorMsg(DEM_SWO, "not connected");
        return -1;
    }
    if (m_config.settings.TargetIF != TRAXOARM_TIF_SWD) {
        SetErrorMsg(DEM_SWO, "target interface not set to SWD");
        return -1;
    }
    if (!GetCapability(1)) {
        SetErrorMsg(DEM_SWO, "SWO trace not supported");
        return -1;
    }
    if (IsSimpleInstTraceStarted()) {
        SetErrorMsg(DEM_SWO, kConjunction);
        return -1;
    }
    const TraxoApi& api = Traxo();
    // All ports are switched off and the probe's buffer is emptied before the new set-up, so that
    // data from an earlier configuration does not mix with this stream.
    if (api.TRAXOARM_SWO_DisableTarget(0xFFFFFFFFu) < 0) {
        LogWarnMsg("TRAXOARM_SWO_DisableTarget: Traxo API call failed");
        SetErrorMsg(DEM_SWO, "Traxo API call failed");
        return -1;
    }
    if (api.TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, nullptr) < 0) {
        SetErrorMsg(DEM_SWO, "Traxo API call failed");
        return -1;
    }

    // A clock given by the caller wins over the measured one. With neither, the speeds cannot be
    // derived and the start is refused.
    const U32 cpu = cpuHz ? cpuHz : GetMeasuredCoreClock();
    if (cpu == 0) {
        SetErrorMsg(DEM_SWO, "SWO trace cannot be started: invalid core frequency");
        return -1;
    }
    // A speed of 0 asks for a choice: the first entry of the compatible speeds for this clock is
    // taken. A speed given by the caller goes to the probe without being checked against that
    // list.
    U32 swo = swoHz;
    if (swo == 0) {
        U32 speeds[kMaxSpeeds] = {};
        if (GetCompatibleSWOSpeeds(cpu, kMaxSpeeds, speeds) > 0)
            swo = speeds[0];
    }
    if (api.TRAXOARM_SWO_EnableTarget(cpu, swo, 0, portMask) >= 0) {
        // Set only after the target was enabled, because ReadSWOTrace relies on it.
        m_streams.swoStarted.store(true, std::memory_order_release);
        return 0;
    }
    SetErrorMsg(DEM_SWO, "Traxo API call failed");
    return -1;
}

// Disables the ports in portMask; StopStreamingAndTrace passes all bits. A trace that is not
// started counts as stopped and gives 0.
int CDevice::StopSWOTrace(U32 portMask)
{
    const char* refusal = !IsConnected()              ? "not connected"
                          : IsConnectionLost()        ? "connection lost"
                          : !GetCapability(1)         ? "SWO trace not supported"
                          : IsSimpleInstTraceStarted() ? kConjunction
                                                      : nullptr;
    if (refusal) {
        SetErrorMsg(DEM_SWO, refusal);
        return -1;
    }
    if (!IsSWOTraceStarted()) {
        LogDebugMsg("StopSWOTrace: SWO trace not started");
        return 0;
    }
    if (Traxo().TRAXOARM_SWO_DisableTarget(portMask) < 0) {
        LogWarnMsg("TRAXOARM_SWO_DisableTarget: Traxo API call failed.");
        return -1;
    }
    // Reached only when the probe accepted the stop. After a failure the flag stays set, so the
    // stop can be tried again; StopVDX and StopKVB clear theirs either way.
    m_streams.swoStarted.store(false, std::memory_order_release);
    return 0;
}

// Returns the bytes copied for one stimulus port, 0 if none were waiting and -1 for a refusal or
// failure.
int CDevice::ReadSWOTrace(U32 port, U32 count, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadSWOTrace: invaid data buffer");
        return -1;
    }
    if (count == 0 || count > kMaxSwoRead) {
        LogWarnMsg("ReadSWOTrace: invalid read request size");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadSWOTrace: not connected.");
        return -1;
    }
    if (!GetCapability(1)) {
        SetErrorMsg(DEM_SWO, "SWO trace not supported");
        return -1;
    }
    if (!IsSWOTraceStarted()) {
        LogDebugMsg("ReadSWOTrace: SWO trace not started");
        return -1;
    }
    if (IsSimpleInstTraceStarted()) {
        SetErrorMsg(DEM_SWO, kConjunction);
        return -1;
    }
    const TraxoApi& api = Traxo();
    // The library is given the port as a signed number and answers with the bytes copied, or a
    // negative code that becomes -1 below.
    const int read = api.TRAXOARM_SWO_ReadStimulus(int(port), data, count);
    if (read > 0) {
        // Reading copies; the bytes read leave the probe's buffer only now.
        U32 taken = U32(read);
        api.TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, &taken);
    } else if (read == 0) {
        LogDebugMsg("ReadSWOTrace: 0 bytes read");
    }
    return read < 0 ? -1 : read;
}

// Fills speeds with at most max entries and returns how many there are. The result is never 0:
// finding none is reported as -1, like a refusal.
int CDevice::GetCompatibleSWOSpeeds(U32 cpuHz, U32 max, U32* speeds)
{
    const U32 cpu = cpuHz ? cpuHz : GetMeasuredCoreClock();
    if (!speeds || max == 0) {
        LogWarnMsg("GetCompatibleSWOFreqs: invalid input buffer");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("GetCompatibleSWOFreqs: not connected");
        return -1;
    }
    if (!GetCapability(1)) {
        LogDebugMsg("GetCompatibleSWOFreqs: SWO not supported");
        return -1;
    }
    if (cpu) {
        // The probe's count is capped to the caller's array: with max 10 and 12 reported, 10 is
        // returned. A clock of 0 skips the call and ends in the warning.
        const int found = Traxo().TRAXOARM_SWO_GetCompatibleSpeeds(cpu, 0, speeds, max);
        if (found > 0)
            return int(std::min<U32>(max, U32(found)));
    }
    LogWarnMsg("Could not find compatible SWO frequencies for CPU clock given.");
    return -1;
}

// Runs a measurement on the target, which needs work RAM and a halted core. Returns the clock in
// Hz or -1.
int CDevice::MeasureCoreSpeed()
{
    const U64 ram = GetWorkRAMAddr();
    // All bits set means that no RAM address is known. Address 0 passes this test but skips the
    // measurement further down and ends as an undetermined frequency.
    if (ram == ~U64(0)) {
        SetErrorMsg(DEM_SWO, "MeasureCoreSpeed: invalid RAM address");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("MeasureCoreSpeed: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("MeasureCoreSpeed: not halted");
        return -1;
    }
    if (ram != 0) {
        const int hz = Traxo().TRAXOARM_MeasureCPUSpeedEx(U32(ram), 1, 1);
        if (hz > 0) {
            LogDebugMsg("Core speed measured at %d Hz", hz);
            // Kept for later SWO starts and speed queries that pass no clock of their own.
            m_streams.measuredCoreClock.store(U32(hz), std::memory_order_release);
            return hz;
        }
    }
    SetErrorMsg(DEM_SWO, "could not determine core frequency");
    return -1;
}
