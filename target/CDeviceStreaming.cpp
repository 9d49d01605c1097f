// The streams the probe gathers while the target runs: the real-time
// transfer channels (VDX), high-speed sampling of memory blocks (KVB) and
// the power trace.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "target/CDeviceTrace.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace {

// These values index the name table behind GetTraxoCmdName, so they must keep matching its order;
// the trace code goes on from 2 in the same table.
enum { CMD_SET_VDX_ADDR = 0, CMD_SET_VDX_SEARCH_RANGES = 1 };

// StartKVB refuses a larger count before it fills its table, which is one entry longer than this.
constexpr U32 kKvbMaxBlocks = 511;
// Text length without the terminator: the command buffers below are one byte larger.
constexpr int kVdxCommandLength = 1024;

// Runs a control-block command; a refusal whose call also failed is -1.
int ExecVdxCommand(const char* command)
{
    // The buffer starts zeroed because an empty answer is what counts as success below; an answer
    // the call left untouched must read as empty.
    char answer[513] = {};
    const int result = Traxo().TRAXOARM_ExecCommand(command, answer, sizeof answer);
    answer[sizeof answer - 1] = '\0';
    // The answer text decides, not the return value: no text means the command was accepted and
    // gives 0.
    if (!answer[0]) {
        CDevice::LogInfoMsg("Executed Traxo command \"%s\"", command);
        return 0;
    }
    CDevice::LogErrorMsg("Error executing Traxo command \"%s\": %s", command, answer);
    // A refusal with a zero return value has been logged as an error above but still gives 0 to
    // the caller.
    if (result != 0) {
        CDevice::LogWarnMsg("Traxo API call failed: %s", answer);
        return -1;
    }
    return 0;
}

// Translates the negative results of TRAXO_KVB_Start for StartKVB's warning. Codes without a case
// of their own, such as -1, get the general text.
const char* KvbStartErrorText(int code)
{
    switch (code) {
    case -2:
        return "Failed to allocate memory for one or more buffers on the debug probe side";
    case -3:
        return "Too many memory blocks specified";
    case -4:
        return "Target hardware does not support high speed sampling";
    default:
        return "Unspecified error";
    }
}

// "10 kHz", "2 MHz", "7001 Hz".
void FormatFrequency(U32 hz, char* text, size_t size)
{
    // A unit is used only when the value divides evenly, so no digits are lost: 2000000 becomes "2
    // MHz", while 1500000 fits neither this test nor the kHz range and is printed as "1500000 Hz".
    if (hz >= 1000000 && hz % 1000000 == 0)
        std::snprintf(text, size, "%u %s", hz / 1000000, "MHz");
    else if (hz >= 1000 && hz <= 999999 && hz % 1000 == 0)
        std::snprintf(text, size, "%u %s", hz / 1000, "kHz");
    else
        std::snprintf(text, size, "%u %s", hz, "Hz");
}

// Asks the probe afresh on each call; nothing is cached. SizeOfStruct has to be filled in before
// the call, as it tells the library how large the caller's structure is. On false the contents of
// caps must not be used.
bool PowerCapabilities(TRAXO_POWERTRACE_CAPS& caps)
{
    caps = {};
    caps.SizeOfStruct = sizeof caps;
    return Traxo().TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_GET_CAPS, nullptr, &caps) == 0;
}

} // namespace

// The acquire load pairs with the release stores in StartVDX and StopVDX, so other threads can ask
// without taking a lock.
bool CDevice::IsVDXStarted() const
{
    return m_streams.vdxStarted.load(std::memory_order_acquire);
}

bool CDevice::IsKVBStarted() const
{
    return m_streams.kvbStarted.load(std::memory_order_acquire);
}

// A reader that sees true here also sees the time base of that start, because StartPowerTrace
// stores the time base first and this flag last, with release order.
bool CDevice::IsPowerTraceStarted() const
{
    return m_streams.powerTraceStarted.load(std::memory_order_acquire);
}

// Set by StartPowerTrace before the probe is told to start. StopPowerTrace leaves it alone, so
// samples already fetched can still be interpreted after the stop.
U32 CDevice::GetPowerTraceTimeBase() const
{
    return m_streams.powerTraceTimeBase.load(std::memory_order_acquire);
}

// --- Real-time transfer -------------------------------------------------------

int CDevice::InitVDXSearchRanges()
{
    // The console adds ranges from the GUI thread while the device thread
    // starts the transfer: read them from a copy taken under the lock.
    const DEVICE_SETTINGS settings = GetSettings();
    // The clamp keeps a count outside the array's size from indexing past its end; a negative
    // count becomes 0 and sends nothing.
    const int count = std::clamp<int>(settings.VDXSearchRangeCount, 0, int(std::size(settings.VDXSearchRanges)));
    if (count == 0)
        return 0;
    char text[kVdxCommandLength + 1];
    // The first pair follows the command name directly and later pairs are set off by commas, so
    // two ranges give "<name> 0x20000000 0x1000, 0x24000000 0x800".
    int length = std::snprintf(text, sizeof text, "%s 0x%X 0x%X", GetTraxoCmdName(CMD_SET_VDX_SEARCH_RANGES),
                               U32(settings.VDXSearchRanges[0][0]), U32(settings.VDXSearchRanges[0][1]));
    // snprintf returns the length the text would have had, so length can pass the end of the
    // buffer after a cut. The test stops the loop then, before the subtraction below could wrap
    // round to a huge size. The text itself stays terminated.
    for (int i = 1; i < count && length > 0 && length < kVdxCommandLength; ++i) {
        length += std::snprintf(text + length, sizeof text - size_t(length), ", 0x%X 0x%X",
                                U32(settings.VDXSearchRanges[i][0]), U32(settings.VDXSearchRanges[i][1]));
    }
    return ExecVdxCommand(text);
}

int CDevice::InitVDXCtrlBlockAddr()
{
    // All bits set stands for no configured address: nothing is sent and the result is 0. Address
    // 0 is an ordinary value and is sent as 0x0.
    const U64 address = m_config.settings.VDXControlBlockAddress;
    if (address == ~U64(0))
        return 0;
    char text[kVdxCommandLength + 1];
    std::snprintf(text, sizeof text, "%s 0x%" PRIx64, GetTraxoCmdName(CMD_SET_VDX_ADDR), address);
    return ExecVdxCommand(text);
}

// Returns 0 when the probe accepted the start and -1 otherwise. Calling it again while the
// transfer runs repeats the set-up and the start command, as the started flag is not looked at.
int CDevice::StartVDX()
{
    if (!IsConnected()) {
        LogDebugMsg("StartVDX: Not connected");
        return -1;
    }
    if (GetCapability(0) == 0) {
        LogDebugMsg("StartVDX: not supported");
        return -1;
    }
    // A refused range or address leaves the probe's own search.
    InitVDXSearchRanges();
    // Both settings go out before the start command so that they are in place when the probe
    // begins to look for the control block. Their results are ignored on purpose.
    InitVDXCtrlBlockAddr();
    LogDebugMsg("Starting VDX");
    if (Traxo().TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_START, nullptr) == 0) {
        // Set only after the probe has accepted the start; ReadVDX and WriteVDX refuse to work
        // until then.
        m_streams.vdxStarted.store(true, std::memory_order_release);
        return 0;
    }
    LogWarnMsg("StartVDX: TRAXO API call failed: %s", "");
    return -1;
}

// Stopping a transfer that is not running is a success and returns 0, unlike StopKVB and
// StopPowerTrace, which return -1 in that case.
int CDevice::StopVDX()
{
    if (!IsConnected()) {
        LogDebugMsg("StopVDX: Not connected");
        return -1;
    }
    if (!IsVDXStarted()) {
        LogDebugMsg("StopVDX: VDX not started");
        return 0;
    }
    LogDebugMsg("Stopping VDX");
    const int result = Traxo().TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_STOP, nullptr);
    // Cleared whatever the probe answered. After a failed stop, reads and writes are refused and
    // another StopVDX returns 0 without a call.
    m_streams.vdxStarted.store(false, std::memory_order_release);
    if (result != 0) {
        LogWarnMsg("StopVDX: TRAXO API call failed");
        return -1;
    }
    return 0;
}

// Reads up to count bytes from the channel given by index. Returns the number of bytes read, where
// 0 just means that nothing was waiting, and -1 for a refusal or a failed call.
int CDevice::ReadVDX(U32 index, U32 count, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadVDX: invalid data buffer");
        return -1;
    }
    if (count == 0) {
        LogWarnMsg("ReadVDX: invalid transfer size: %d bytes", int(count));
        return -1;
    }
    // The first condition that holds picks the message, so the order sets which reason is logged
    // when several apply. These are debug messages, since a view that polls would otherwise fill
    // the log with warnings.
    const char* refusal = SysVarValue(SysVarAt(VAR_VDX_ENABLED)) == 0 ? "ReadVDX: not enabled"
                          : !IsVDXStarted()                          ? "ReadVDX: not started"
                          : !IsConnected()                           ? "ReadVDX: not connected"
                          : !HasBMACapability() ? "ReadVDX: target does not support background memory access"
                                                : nullptr;
    if (refusal) {
        LogDebugMsg("%s", refusal);
        return -1;
    }
    const int read = Traxo().TRAXO_VDXTERMINAL_Read(index, reinterpret_cast<char*>(data), count);
    if (read < 0) {
        LogWarnMsg("ReadVDX: TRAXO API call failed");
        return -1;
    }
    return read;
}

// Returns the number of bytes the probe took, which can be less than count. Unlike ReadVDX, most
// refusals and a failed call give 0 here, so a caller sees them as nothing written; only missing
// background memory access gives -1.
int CDevice::WriteVDX(U32 index, U32 count, const U8* data)
{
    if (!data) {
        LogWarnMsg("WriteVDX: invalid data buffer");
        return 0;
    }
    if (count == 0) {
        LogWarnMsg("WriteVDX: invalid transfer size");
        return 0;
    }
    const char* refusal = !IsConnected()                                   ? "WriteVDX: Not connected"
                          : SysVarValue(SysVarAt(VAR_VDX_ENABLED)) == 0 ? "WriteVDX: not enabled"
                          : !IsVDXStarted()                              ? "WriteVDX: not started"
                                                                         : nullptr;
    if (refusal) {
        LogDebugMsg("%s", refusal);
        return 0;
    }
    if (!HasBMACapability()) {
        LogDebugMsg("WriteVDX: target does not support background memory access");
        return -1;
    }
    const int written = Traxo().TRAXO_VDXTERMINAL_Write(index, reinterpret_cast<const char*>(data), count);
    if (written < 0) {
        LogWarnMsg("WriteVDX: TRAXO API call failed");
        return 0;
    }
    return written;
}

// --- High-speed sampling ----------------------------------------------------

int CDevice::StartKVB(U32 count, const U64* ranges, int intervalUs, int flags)
{
    // The loop condition tests valid first, so a null table or a count out of range is never
    // dereferenced, and checking ends at the first bad range.
    bool valid = ranges && count > 0 && count <= kKvbMaxBlocks;
    // A range must run forwards and fit the table's 32-bit size.
    for (U32 i = 0; valid && i < count; ++i)
        valid = ranges[2 * i + 1] >= ranges[2 * i] && ranges[2 * i + 1] - ranges[2 * i] <= 0xFFFFFFFFu;
    if (!valid) {
        LogWarnMsg("StartKVB: invalid address range input");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("StartKVB: not connected");
        return -1;
    }
    // Zero-initialised and one entry longer than the largest count, so at least one zeroed entry
    // follows the last block.
    std::array<TRAXO_KVB_BLOCK, kKvbMaxBlocks + 1> table{};
    for (U32 i = 0; i < count; ++i) {
        table[i].Addr = U32(ranges[2 * i]);
        // The second address of a pair is exclusive: 0x20000000 to 0x20000010 gives 16 bytes.
        // Equal addresses pass the check and give a block of 0 bytes.
        table[i].NumBytes = U32(ranges[2 * i + 1] - ranges[2 * i]);
    }
    LogDebugMsg("Starting KVB");
    // A negative interval is passed on as 0.
    const int result = Traxo().TRAXO_KVB_Start(table.data(), count, std::max(intervalUs, 0), flags);
    if (result == 0) {
        m_streams.kvbStarted.store(true, std::memory_order_release);
        return 0;
    }
    LogWarnMsg("StartKVB: %s", KvbStartErrorText(result));
    return -1;
}

// Returns -1 when no sampling is active, so a caller that stops as a precaution should not treat
// that as a failure of the probe.
int CDevice::StopKVB()
{
    if (!IsConnected()) {
        LogDebugMsg("StopKVB: Not connected");
        return -1;
    }
    if (!IsKVBStarted()) {
        LogDebugMsg("StopKVB: kvb data capture not active");
        return -1;
    }
    LogDebugMsg("Stopping KVB");
    const int result = Traxo().TRAXO_KVB_Stop();
    // Cleared even if the stop failed, so ReadKVB returns 0 from here on.
    m_streams.kvbStarted.store(false, std::memory_order_release);
    if (result < 0) {
        LogWarnMsg("StopKVB: TRAXO API call failed");
        return -1;
    }
    return 0;
}

// Reports every refusal and failure as 0, the same value as a read that found no data; the reason
// is only in the log. The count is in bytes, not in samples.
int CDevice::ReadKVB(U32 count, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadKVB: invalid data buffer");
        return 0;
    }
    if (count == 0) {
        LogWarnMsg("ReadKVB: invalid transfer size: %d bytes", int(count));
        return 0;
    }
    if (!IsKVBStarted()) {
        LogDebugMsg("ReadKVB: not started");
        return 0;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadKVB: not connected");
        return 0;
    }
    const int read = Traxo().TRAXO_KVB_Read(data, count);
    if (read < 0) {
        LogWarnMsg("ReadKVB: TRAXO API call failed");
        return 0;
    }
    return read;
}

// --- Power trace ------------------------------------------------------------

bool CDevice::HasPowerTraceSupport()
{
    // Left uninitialised because PowerCapabilities clears it before use. The && keeps Flags from
    // being looked at when the query failed.
    TRAXO_POWERTRACE_CAPS caps;
    return PowerCapabilities(caps) && (caps.Flags & TRAXO_POWERTRACE_CAP_MICROAMPS) != 0;
}

// True if the probe offers each channel in mask. With mask 0x3 and a probe offering 0x1, bit 0x2
// is left over and the result is false. An empty mask passes as long as the query succeeds.
bool CDevice::HasPowerTraceChannels(U32 mask)
{
    TRAXO_POWERTRACE_CAPS caps;
    return PowerCapabilities(caps) && (mask & ~caps.ChannelMask) == 0;
}

// On success this returns the sampling frequency the probe chose, not 0. Set-up problems give -1,
// while a refused start gives the probe's own negative code.
int CDevice::StartPowerTrace(U32 channels, U32 frequency, U32 refSelect, U32 refValue)
{
    if (!IsConnected()) {
        LogDebugMsg("StartPowerTrace: not connected");
        return -1;
    }
    if (!HasPowerTraceChannels(channels)) {
        LogErrorMsg("StartPowerTrace: not all of the selected channels are supported.");
        return -1;
    }
    // Asked once and used for both the set-up flag and the time base, so the two cannot disagree.
    const bool microamps = HasPowerTraceSupport();
    TRAXO_POWERTRACE_SETUP setup = {};
    setup.SizeOfStruct = sizeof setup;
    setup.ChannelMask = channels;
    setup.SampleFreq = frequency;
    setup.RefSelect = refSelect;
    setup.RefValue = refValue;
    setup.Flags = microamps ? TRAXO_POWERTRACE_CAP_MICROAMPS : 0;
    const TraxoApi& api = Traxo();
    // The set-up call answers with the frequency it will really use, or a negative error code.
    const int selected = api.TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_SETUP, &setup, nullptr);
    if (selected < 0) {
        LogErrorMsg("StartPowerTrace: configuration returned error code %d", selected);
        return -1;
    }
    // A different frequency is reported but does not stop the start: asking for 7001 and getting
    // 10000 logs "7001 Hz" and "10 kHz". The caller has to work with the returned value.
    if (U32(selected) != frequency) {
        char requested[32];
        char chosen[32];
        char text[DIAG_TEXT_SIZE];
        FormatFrequency(frequency, requested, sizeof requested);
        FormatFrequency(U32(selected), chosen, sizeof chosen);
        LogErrorMsg("%s", DiagMessageFormat(DIAG_POWER_FREQUENCY_CHANGED, text, sizeof text, requested, chosen));
    }
    // Stored before the start command, so the scale is already right when the first samples can be
    // read.
    m_streams.powerTraceTimeBase.store(microamps ? 1000000 : 1000, std::memory_order_release);
    LogDebugMsg("Starting Power Trace");
    const int result = api.TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_START, nullptr, nullptr);
    if (result < 0) {
        char text[DIAG_TEXT_SIZE];
        LogErrorMsg("StartPowerTrace: %s", DiagMessageFormat(DIAG_POWER_TRACE_NOT_STARTED, text, sizeof text, result));
        return result;
    }
    m_streams.powerTraceStarted.store(true, std::memory_order_release);
    return selected;
}

// Asks for a running trace: without one it returns -1 and leaves the probe alone.
int CDevice::StopPowerTrace()
{
    if (!IsConnected()) {
        LogDebugMsg("StopPowerTrace: Not connected");
        return -1;
    }
    if (!IsPowerTraceStarted()) {
        LogDebugMsg("StopPowerTrace: power tracing not active");
        return -1;
    }
    LogDebugMsg("Stopping Power Trace");
    const int result = Traxo().TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_STOP, nullptr, nullptr);
    // Cleared even if the stop failed, after which ReadPowerTrace returns 0.
    m_streams.powerTraceStarted.store(false, std::memory_order_release);
    if (result < 0) {
        LogWarnMsg("StopPowerTrace: TRAXO API call failed");
        return -1;
    }
    return 0;
}

// Does not look at the started flag, so the probe's buffer can be emptied before a start as well
// as during a trace.
int CDevice::FlushPowerTrace()
{
    if (!IsConnected()) {
        LogDebugMsg("FlushPowerTrace: Not connected");
        return -1;
    }
    LogDebugMsg("Flushing Traxo's power trace buffer");
    if (Traxo().TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_FLUSH, nullptr, nullptr) < 0) {
        LogWarnMsg("FlushPowerTrace: TRAXO API call failed");
        return -1;
    }
    return 0;
}

// The count is in samples of 8 bytes, so the buffer must hold count U64 values. As in ReadKVB, 0
// covers refusals, failures and an empty buffer alike.
int CDevice::ReadPowerTrace(U32 count, U64* samples)
{
    if (!samples) {
        LogWarnMsg("ReadPowerTrace: invalid data buffer");
        return 0;
    }
    if (count == 0) {
        LogWarnMsg("ReadPowerTrace: invalid transfer size: %u samples", count);
        return 0;
    }
    if (!IsPowerTraceStarted()) {
        LogDebugMsg("ReadPowerTrace: not started");
        return 0;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadPowerTrace: not connected");
        return 0;
    }
    const int read = Traxo().TRAXO_POWERTRACE_Read(samples, count);
    if (read < 0) {
        LogWarnMsg("ReadPowerTrace: TRAXO API call failed");
        return 0;
    }
    return read;
}
