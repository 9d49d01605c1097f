// The simple instruction trace of the device: start, stop, flush, reads of
// the executed addresses and of the instruction statistics, the trace port
// set-up commands and the error-message slots the trace views show.
#include "target/CDeviceTrace.h"

#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Largest number of instructions one read may ask for; it also bounds the scratch buffers of each
// reading thread.
constexpr U32 kMaxTraceRead = 500000;
// The delay HasDefaultTraceTimings compares each used data line with.
constexpr I32 kDefaultDelay = 2000;
// Statistics requests of this many bytes or more are not made.
constexpr U64 kStatsRequestLimit = 1000000000;

// A buffer of a thread that reads, only grown and never cleared: the probe
// writes what it returns, and pages the reads never reach stay untouched.
template <typename T>
T* ScratchBuffer(std::unique_ptr<T[]>& buffer, U32& capacity, U32 count)
{
    // Growing replaces the block without copying, so earlier contents are lost and a pointer from
    // an earlier call on the same buffer is no longer valid. The capacity is raised after the
    // allocation, so it stays true if new throws.
    if (capacity < count) {
        buffer.reset(new T[count]);
        capacity = count;
    }
    return buffer.get();
}

// Indexes into the table of GetTraxoCmdName, following the 0 and 1 used for VDX; the numbers must
// match that table.
enum { CMD_READ_INTO_TRACE_CACHE = 2, CMD_TRACE_SAMPLE_ADJUST = 3, CMD_PORT_WIDTH = 4, CMD_TIMESTAMPS = 5,
       CMD_SELECT_TRACE_SOURCE = 6 };

// The values of the trace source setting. Code that chooses by source treats other values as the
// SWO case or as unknown, so a new source needs a look at each of the helpers below.
enum { SOURCE_PINS = 1, SOURCE_BUFFER = 2, SOURCE_SWO = 3 };

// Read from the setting on each call, so a change between start and stop is seen by the later
// call.
int TraceSource()
{
    return int(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
}

// Widths other than 1, 2 and 4 count as 4; a setting of 3 or 0 therefore gives 4.
int TracePortWidth()
{
    const int width = int(SysVarValue(SysVarAt(VAR_TRACE_PORT_WIDTH)));
    return width == 1 || width == 2 || width == 4 ? width : 4;
}

// Relies on the four delay settings having consecutive identifiers from VAR_TRACE_PORT_DELAY_0 on.
void TraceDelays(I32 delays[4])
{
    for (int i = 0; i < 4; ++i)
        delays[i] = I32(SysVarValue(SysVarAt(VAR_TRACE_PORT_DELAY_0 + i)));
}

// The capability byte of a trace source.
int SourceCapabilityIndex(int source)
{
    // Pins use index 3 and the buffer index 4; any other source value falls to index 5.
    return source == SOURCE_PINS ? 3 : source == SOURCE_BUFFER ? 4 : 5;
}

// The buffer source shares the stop mode of the pins.
int StopMode(int source)
{
    return source == SOURCE_SWO ? TRAXO_STRACE_STOP_MODE_SWO : TRAXO_STRACE_STOP_MODE_PINS;
}

} // namespace

// Writes one common delay when all used lines agree and one per line otherwise. Width 4 with 2000,
// 2000, 2100, 2000 gives "TD0 = 2000 TD1 = 2000 TD2 = 2100 TD3 = 2000"; four times 2000 gives "TD
// = 2000".
QByteArray FormatTraceSampleAdjustCmd(const I32 delays[4], int portWidth)
{
    // Keeps the loops inside the four delays. Lines beyond the width are not compared, so at width
    // 2 a differing third delay still gives the short form; width 1 always does.
    const int width = std::clamp(portWidth, 1, 4);
    bool equal = true;
    for (int i = 1; i < width; ++i)
        equal = equal && delays[i] == delays[0];
    QByteArray settings;
    if (equal) {
        settings = "TD = " + QByteArray::number(delays[0]);
    } else {
        for (int i = 0; i < width; ++i) {
            settings += "TD" + QByteArray::number(i) + " = " + QByteArray::number(delays[i]);
            if (i < 3)
                settings += ' ';
        }
    }
    // The command is cut to 255 characters.
    return (QByteArray(GetTraxoCmdName(CMD_TRACE_SAMPLE_ADJUST)) + ' ' + settings).left(255);
}

// Pads the address to the target's address size, two hex digits for each byte: with size 4,
// address 0x8000 and 1024 bytes give "0x00008000 0x400". Sizes above 8 are treated as 8, and an
// address needing more digits is printed in full.
QByteArray BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addressSize)
{
    char text[64];
    const int digits = int(std::min<U32>(addressSize, 8) * 2);
    std::snprintf(text, sizeof text, "%s 0x%0*" PRIX64 " 0x%" PRIX64, GetTraxoCmdName(CMD_READ_INTO_TRACE_CACHE),
                  digits, address, size);
    return QByteArray(text);
}

// --- State ------------------------------------------------------------------

bool CDevice::IsSimpleInstTraceStarted() const
{
    return m_streams.instTraceStarted.load(std::memory_order_acquire);
}

bool CDevice::IsTraceCacheUsed() const
{
    return m_streams.traceCacheUsed.load(std::memory_order_acquire);
}

void CDevice::ResetTraceAndStreamState()
{
    m_streams.Reset();
}

// A null text or a slot outside the range is ignored. An empty text is stored, which blanks the
// slot for a new attempt, but is not logged.
void CDevice::SetErrorMsg(DEVICE_ERR_MSGS slot, const char* text)
{
    if (!text || slot < DEM_SWO || slot > DEM_INST_STATS)
        return;
    SetErrorText(slot, text);
    if (text[0])
        LogDebugMsg("%s", GetErrorText(slot).constData());
}

// Gives the text for a source the hardware lacks. An unknown source yields an empty text, which
// SetErrorMsg stores without logging.
const char* CDevice::ReportTraceSourceUnsupported(int source)
{
    switch (source) {
    case SOURCE_PINS:
        return "hardware does not support tracing via trace pins";
    case SOURCE_BUFFER:
        return "hardware does not support tracing via trace buffer";
    case SOURCE_SWO:
        return "hardware does not support tracing via SWO";
    default:
        return "";
    }
}

bool CDevice::HasDefaultTraceTimings() const
{
    I32 delays[4];
    TraceDelays(delays);
    // The first line is used at every width, so it settles the matter early. Below, only the lines
    // the port width uses are compared: at width 2 the third and fourth delays may differ.
    if (delays[0] != kDefaultDelay)
        return false;
    switch (TracePortWidth()) {
    case 1:
        return true;
    case 2:
        return delays[1] == kDefaultDelay;
    default:
        return delays[1] == kDefaultDelay && delays[2] == kDefaultDelay && delays[3] == kDefaultDelay;
    }
}

// Queues a probe command that loads target memory into the trace cache and returns the result of
// queueing it. It is refused with -1 when the chosen trace source is not supported.
int CDevice::ReadIntoTraceCacheAsync(U64 address, U64 size)
{
    if (!GetCapability(SourceCapabilityIndex(TraceSource())))
        return -1;
    const int result = ExecTraxoCmdAsync(BuildReadIntoTraceCacheCmd(address, size, GetTargetAddressSize()).constData());
    m_streams.traceCacheUsed.store(true, std::memory_order_release);
    return result;
}

// --- Set-up -------------------------------------------------------------------

void CDevice::ApplySimpleInstTraceConfig()
{
    // Called by StartSimpleInstTrace before the probe is started. Refusals here do not stop the
    // start: a refused port width is logged, and the answers to the other commands are not
    // examined.
    const int source = TraceSource();
    char command[256];
    char answer[256];

    std::snprintf(command, sizeof command, "%s=%d", GetTraxoCmdName(CMD_PORT_WIDTH), TracePortWidth());
    if (Traxo().TRAXO_STRACE_Config(command) < 0)
        LogWarnMsg("ApplySimpleInstTraceConfig: \"%s\" refused", command);

    // The probe keeps the delays; the default ones need not be sent again.
    const bool defaults = HasDefaultTraceTimings();
    // The delays are skipped only if they were default the last time and still are. Going from
    // 2000 to 2100 and back to 2000 sends them both times; without the remembered state the probe
    // would keep 2100.
    if (!(m_streams.traceTimingsWereDefault && defaults)) {
        I32 delays[4];
        TraceDelays(delays);
        ExecTraxoCmd(FormatTraceSampleAdjustCmd(delays, TracePortWidth()).constData(), sizeof answer, answer);
    }
    // Updated after the decision above, which needs the state of the previous set-up.
    m_streams.traceTimingsWereDefault = defaults;

    // Pins are selected with 1, every other source with 0.
    std::snprintf(command, sizeof command, "%s=%d", GetTraxoCmdName(CMD_SELECT_TRACE_SOURCE),
                  source == SOURCE_PINS ? 1 : 0);
    ExecTraxoCmd(command, sizeof answer, answer);

    // Timestamps are asked for only with the pins as source; for others the command still goes out
    // with 0, which switches off what an earlier set-up enabled.
    const bool stamps = SysVarValue(SysVarAt(VAR_TRACE_TIMESTAMPS_ENABLED)) != 0 && source == SOURCE_PINS;
    std::snprintf(command, sizeof command, "%s=%d", GetTraxoCmdName(CMD_TIMESTAMPS), stamps ? 1 : 0);
    ExecTraxoCmd(command, sizeof answer, answer, 0);
}

// Turns a failed start into a lasting refusal: the capability is cleared, listeners are told and
// the reason goes to the error slot. Later starts with this source then stop at the capability
// check.
void CDevice::OnStartSimpleInstTraceFailed()
{
    const int source = TraceSource();
    const int index = SourceCapabilityIndex(source);
    // Already cleared means this was reported before, so the events are not posted twice.
    if (!GetCapability(index))
        return;
    // The source failed once: it counts as unsupported for the rest of the
    // connection.
    m_config.capabilities[index].store(0, std::memory_order_release);
    m_config.capabilities[5].store(0, std::memory_order_release);
    PostInstTraceFailedEvent(index, 0);
    PostInstTraceFailedEvent(5, 0);
    SetErrorMsg(DEM_INST_TRACE, ReportTraceSourceUnsupported(source));
}

// --- Operations -------------------------------------------------------------

int CDevice::StartSimpleInstTrace()
{
    const int source = TraceSource();
    if (!IsConnected()) {
        SetErrorMsg(DEM_INST_TRACE, "not connected");
        return -1;
    }
    if (!GetCapability(SourceCapabilityIndex(source))) {
        SetErrorMsg(DEM_INST_TRACE, ReportTraceSourceUnsupported(source));
        return -1;
    }
    // Starting again is a success without touching the probe, so changed settings take effect only
    // after a stop.
    if (IsSimpleInstTraceStarted()) {
        LogDebugMsg("StartSimpleInstTrace: trace already started");
        return 0;
    }
    ApplySimpleInstTraceConfig();
    const int result = Traxo().TRAXO_STRACE_Start();
    if (result >= 0) {
        m_streams.instTraceStarted.store(true, std::memory_order_release);
        // Unlike the started flag, this one is not cleared by StopSimpleInstTrace; it lets
        // FlushSimpleInstTraceBuffer work after a stop.
        m_streams.instTraceUsed.store(true, std::memory_order_release);
        return 0;
    }
    // Ends whatever the failed start left active in the probe before the source is marked as
    // unsupported.
    Traxo().TRAXO_STRACE_Stop(0);
    OnStartSimpleInstTraceFailed();
    return result;
}

// Without a running trace this returns -1, not 0. On a lost connection it returns before the probe
// call and leaves the started flag as it is.
int CDevice::StopSimpleInstTrace()
{
    const int source = TraceSource();
    if (!IsConnected()) {
        LogDebugMsg("StopSimpleInstTrace: not connected");
        return -1;
    }
    if (!GetCapability(SourceCapabilityIndex(source))) {
        SetErrorMsg(DEM_INST_TRACE, ReportTraceSourceUnsupported(source));
        return -1;
    }
    if (!IsSimpleInstTraceStarted()) {
        LogDebugMsg("StopSimpleInstTrace: instruction trace not started");
        return -1;
    }
    if (IsConnectionLost())
        return -1;
    const int result = Traxo().TRAXO_STRACE_Stop(StopMode(source));
    // Cleared whatever the probe answered; the probe's negative code is still passed to the
    // caller.
    m_streams.instTraceStarted.store(false, std::memory_order_release);
    return result < 0 ? result : 0;
}

// Empties the buffer by a stop and a start, then restores the state from before. It needs a trace
// that has been started at least once.
int CDevice::FlushSimpleInstTraceBuffer()
{
    const int source = TraceSource();
    if (!IsConnected())
        return -1;
    if (!GetCapability(SourceCapabilityIndex(source))) {
        SetErrorMsg(DEM_INST_TRACE, ReportTraceSourceUnsupported(source));
        return -1;
    }
    if (source == SOURCE_SWO) {
        SetErrorMsg(DEM_INST_TRACE, "Instruction trace cannot be used while SWO trace is active");
        return -1;
    }
    if (!m_streams.instTraceUsed.load(std::memory_order_acquire))
        return -1;
    // A start after a stop empties the probe's buffer.
    const TraxoApi& api = Traxo();
    const int mode = StopMode(source);
    api.TRAXO_STRACE_Stop(mode);
    int result = api.TRAXO_STRACE_Start();
    // The started flag is not changed by the restart, so it still tells whether a trace was
    // running. If not, the probe is stopped again, and that stop's result replaces the start's.
    if (!IsSimpleInstTraceStarted())
        result = api.TRAXO_STRACE_Stop(mode);
    return result < 0 ? -1 : 0;
}

// Copies up to count executed addresses to pcs and, if stamps is given, their timestamps. Both
// arrays must have room for count entries. Returns the number of addresses or -1; stampCount, if
// given, is 0 on each failure.
int CDevice::ReadSimpleInstTrace(U32 count, U64* pcs, TRAXO_STRACE_TIMESTAMP_INFO* stamps, int* stampCount)
{
    if (stampCount)
        *stampCount = 0;
    // Checked before the scratch buffer is sized by count, which bounds its memory.
    if (count < 1 || count > kMaxTraceRead) {
        SetErrorMsg(DEM_INST_TRACE, "Invalid read size");
        return -1;
    }
    if (!pcs) {
        LogWarnMsg("ReadSimpleInstTrace: invalid data buffer");
        return -1;
    }
    if (!IsConnected())
        return -1;
    if (!IsSimpleInstTraceStarted()) {
        LogDebugMsg("ReadSimpleInstTrace: instruction trace not started");
        return -1;
    }
    const int source = TraceSource();
    if (!GetCapability(SourceCapabilityIndex(source))) {
        SetErrorMsg(DEM_INST_TRACE, ReportTraceSourceUnsupported(source));
        return -1;
    }
    // The buffer is read only while the target is halted, so no new instructions arrive during the
    // read.
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadSimpleInstTrace :target not halted");
        return -1;
    }

    // One per thread: the device thread and a test's thread may both read.
    thread_local std::unique_ptr<U32[]> scratch;
    thread_local U32 capacity = 0;
    // The library delivers 32-bit addresses, hence a buffer of its own; the copy to pcs widens
    // each to 64 bits.
    U32* buffer = ScratchBuffer(scratch, capacity, count);
    int stampsRead = 0;
    const int result = stamps ? Traxo().TRAXO_STRACE_ReadEx(buffer, count, stamps, &stampsRead, 0)
                              : Traxo().TRAXO_STRACE_Read(buffer, count);
    // A failure counts as 0 entries for the checks that follow and is reported after them.
    U32 read = result < 0 ? 0 : U32(result);
    // Both counts come from the library and size the copies here and in the caller, so they are
    // cut to what was asked for.
    if (read > count) {
        LogWarnMsg("ReadSimpleInstTrace: invalid PC sample count. #samples requested: %u, #samples returned: %u",
                   count, read);
        read = count;
    }
    if (stampsRead < 0)
        stampsRead = 0;
    if (U32(stampsRead) > read) {
        LogWarnMsg("ReadSimpleInstTrace: invalid timestamp sample count. #PC samples returned: %u, "
                   "#timestamp samples returned: %u",
                   read, U32(stampsRead));
        // Keeps the rule that there are no more timestamps than addresses; there may be fewer.
        stampsRead = int(read);
    }
    if (result < 0) {
        SetErrorMsg(DEM_INST_TRACE, "TRAXO API call failed");
        return -1;
    }
    std::copy(buffer, buffer + read, pcs);
    if (stampCount)
        *stampCount = stampsRead;
    if (read == 0)
        LogDebugMsg("ReadSimpleInstTrace: 0 instructions read");
    return int(read);
}

// Runs the read for a queued job and fills its four results. The count is taken from Arg[0] first
// because that argument may be overwritten with the size read, while the results still need the
// number asked for.
int CDevice::ReadSimpleInstTraceJob(DEVICE_JOB* job)
{
    const U32 count = U32(job->Arg[0]);
    int result = -1;
    int stampsRead = 0;
    // With no buffers attached the job is given outputs that fit the data; otherwise the read goes
    // straight into the buffers the job brought.
    if (!job->DynParam[0] && !job->DynParam[1]) {
        // The poster's way: read into this thread's buffers, then give the
        // job outputs of the size read, its count set to that size.
        thread_local std::unique_ptr<U64[]> pcScratch;
        thread_local U32 pcCapacity = 0;
        thread_local std::unique_ptr<TRAXO_STRACE_TIMESTAMP_INFO[]> stampScratch;
        thread_local U32 stampCapacity = 0;
        const bool wantStamps = job->Arg[1] != 0;
        // Only the scratch size is bounded. The read gets the original count, so a request for
        // 600000 allocates for 500000 and is then refused by ReadSimpleInstTrace instead of being
        // cut.
        const U32 bounded = std::min(count, kMaxTraceRead);
        U64* pcs = ScratchBuffer(pcScratch, pcCapacity, bounded);
        TRAXO_STRACE_TIMESTAMP_INFO* stamps
            = wantStamps ? ScratchBuffer(stampScratch, stampCapacity, bounded) : nullptr;
        result = ReadSimpleInstTrace(count, pcs, stamps, &stampsRead);
        if (result >= 0)
            job->Arg[0] = U32(result);
        // An empty read is a success without an output buffer, so whoever takes the job must look
        // at the count before the data.
        if (result > 0 && CopyJobParam(job, 0, U64(result) * sizeof(U64), pcs) != 0)
            result = -1;
        if (result > 0 && wantStamps) {
            // The timestamp output is made after Arg[0] holds the size read, so the order of these
            // steps matters.
            if (AllocJobOutput(job, 1) != 0)
                result = -1;
            else if (stampsRead > 0)
                std::copy(stamps, stamps + stampsRead, JobBuffer<TRAXO_STRACE_TIMESTAMP_INFO>(job, 1));
        }
    } else {
        U64* pcs = JobBuffer<U64>(job, 0);
        // The raw pointer tells whether timestamps were asked for. If JobBuffer then gives none
        // for it, the read is not made and the result stays -1.
        auto* stamps = static_cast<TRAXO_STRACE_TIMESTAMP_INFO*>(job->DynParam[1]);
        if (stamps && !JobBuffer<TRAXO_STRACE_TIMESTAMP_INFO>(job, 1))
            LogWarnMsg("ReadSimpleInstTrace: invalid time stamp buffer");
        else
            result = ReadSimpleInstTrace(count, pcs, stamps, &stampsRead);
    }
    job->Result[0] = result;
    // Tells the reader that the trace held less than it asked for: 400 of 1000 gives 1, a full
    // 1000 gives 0.
    job->Result[1] = result >= 0 && U32(result) < count ? 1 : 0;
    // The reader learns whether single steps came between its reads.
    job->Result[2] = m_streams.steppedSinceTraceRead.exchange(false, std::memory_order_acq_rel) ? 1 : 0;
    job->Result[3] = stampsRead;
    return result < 0 ? -1 : 0;
}

// Fetches execution counts for each address range, one per 2-byte slot, and packs them into the
// two output arrays. Each array must hold size entries; the return value is the number written to
// each, or -1 for a refusal.
int CDevice::ReadSimpleTraceInstStats(U32 count, const U64* ranges, U32 size, TRAXO_STRACE_INST_STAT* fetched,
                                      TRAXO_STRACE_INST_STAT* skipped, U64* totalFetched, U64* totalSkipped)
{
    // Cleared before any check, so a refused call does not leave old totals behind.
    if (totalFetched)
        *totalFetched = 0;
    if (totalSkipped)
        *totalSkipped = 0;
    if (!ranges || !fetched || !skipped || !totalFetched || !totalSkipped)
        return -1;
    if (count == 0) {
        LogWarnMsg("ReadSimpleInstTraceInstStats: invalid request size");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadSimpleInstTraceInstStats: not connected");
        return -1;
    }
    if (!IsSimpleInstTraceStarted()) {
        LogDebugMsg("ReadSimpleInstTraceInstStats: instruction trace not started");
        return -1;
    }
    if (!GetCapability(2)) {
        SetErrorMsg(DEM_INST_STATS, "hardware does not support streaming trace");
        return -1;
    }

    // Reused and only grown; one per thread that reads.
    thread_local std::vector<TRAXO_STRACE_INST_STAT> buffer;
    U64 copied = 0;
    for (U32 i = 0; i < count; ++i) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        // The end is exclusive. A range that starts at all bits set or is shorter than one slot is
        // passed over and adds nothing to the output, so the ranges after it move up.
        const U64 length = end - start;
        if (start == ~U64(0) || length <= 1)
            continue;
        const U64 slotCount = length / 2;
        // Two lists of counts with their totals: 2 * slotCount + 2 entries of 8 bytes.
        if (slotCount >= (kStatsRequestLimit / sizeof(TRAXO_STRACE_INST_STAT) - 2) / 2) {
            LogWarnMsg("LTRACE read request exceeds buffer size limit @ 0x%" PRIX64, start);
            continue;
        }
        // The layout is counts fetched, their total, counts skipped, their total. A range of 0x100
        // bytes has 128 slots and needs 258 entries: 0 to 127, total at 128, 129 to 256, total at
        // 257.
        const U32 items = U32(2 * slotCount + 2);
        if (buffer.size() < items)
            buffer.resize(items);
        const int entries = Traxo().TRAXO_STRACE_GetInstStats(buffer.data(), U32(start), items,
                                                              sizeof(TRAXO_STRACE_INST_STAT),
                                                              TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED);
        // Fewer than two entries cannot hold even the two totals; this covers negative error codes
        // too, and the next range is tried.
        if (entries < 2)
            continue;
        // Slots per list, worked out from what really came back: 258 entries give 258 / 2 - 1 =
        // 128. The two upper bounds keep a larger answer from reading past the buffer.
        const U64 m = std::min<U64>(std::min<U64>(U64(entries), items) / 2 - 1, slotCount);
        // Ends the whole request, not just this range; what was copied from earlier ranges stays
        // and is counted in the result.
        if (copied + m >= size) {
            SetErrorMsg(DEM_INST_STATS, "request exceeds output buffer size");
            break;
        }
        std::copy(buffer.begin(), buffer.begin() + m, fetched + copied);
        // The second list begins after the first one's total, hence the offset of m + 1.
        std::copy(buffer.begin() + m + 1, buffer.begin() + 2 * m + 1, skipped + copied);
        *totalFetched = buffer[m].Cnt;
        *totalSkipped = buffer[2 * m + 1].Cnt;
        copied += m;
    }
    return int(copied);
}
