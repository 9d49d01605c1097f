// The posters of the device: each fills a zeroed job with its type and
// arguments, builds the dynamic parameters its type describes (JobTypes.h)
// and schedules it. A job whose parameters cannot be built is never
// scheduled.
#include "target/CDevice.h"

#include "foundation/SysVars.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"

#include <cstring>

namespace {

// The job is zeroed as a whole, so an argument that a poster leaves out reads as 0 and a dynamic
// parameter that it never builds stays a null pointer.
DEVICE_JOB MakeJob(int type)
{
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = type;
    return job;
}

// Keeps the bit pattern of a negative value when it goes into an unsigned argument slot: -1
// travels as 0xFFFFFFFFFFFFFFFF, and a conversion back to a signed type yields -1 again.
U64 Signed(I64 value)
{
    return U64(value);
}

// A text parameter without its terminator (the buffer adds one).
int CopyText(DEVICE_JOB& job, int index, const char* text)
{
    // A null text is a failed build step, so QUELT_BUILD in the poster drops the job. Posters for
    // which the text is optional must test it before they call this.
    if (!text)
        return -1;
    return CopyJobParam(&job, index, std::strlen(text), text);
}

} // namespace

// The common last step of the posters. The result of ScheduleJobWhenRoom goes back to the caller
// unchanged, next to the -1 a poster returns itself for refused arguments.
int CDevice::Schedule(DEVICE_JOB& job)
{
    return ScheduleJobWhenRoom(this, &job);
}

// Drops a half-built job: its buffers are freed and nothing is scheduled.
#define QUELT_BUILD(step)                  \
    do {                                   \
        if ((step) != 0) {                 \
            FreeOfferedJobParams(&job);    \
            return -1;                     \
        }                                  \
    } while (0)

int CDevice::ConnectAsync(CONNECT_MODES mode)
{
    // A waiter for the new connect must not take an earlier failure for it.
    ClearLinkFailure();
    DEVICE_JOB job = MakeJob(JT_CONNECT);
    job.Arg[0] = Signed(mode);
    return Schedule(job);
}

int CDevice::ResetAsync(RESET_MODES mode)
{
    DEVICE_JOB job = MakeJob(JT_RESET);
    job.Arg[0] = Signed(mode);
    return Schedule(job);
}

int CDevice::HaltAsync()
{
    // Raised before the job is scheduled, so that another thread can see the request while the job
    // still waits its turn in the ring.
    m_haltRequested.store(true, std::memory_order_release);
    DEVICE_JOB job = MakeJob(JT_HALT);
    return Schedule(job);
}

int CDevice::ContinueAsync(RESUME_MODES mode)
{
    // Posted before the job is scheduled, so the announcement is in the event ring ahead of
    // anything that running the job posts.
    PostAboutToResumeEvent(mode);
    DEVICE_JOB job = MakeJob(JT_CONTINUE);
    job.Arg[0] = Signed(mode);
    return Schedule(job);
}

// Uses the same job type as ContinueAsync. The two differ in Arg[1], which carries
// kResumeAfterTrap here and stays at the zero of MakeJob there.
int CDevice::ResumeAfterTrapAsync()
{
    PostAboutToResumeEvent(GO_AFTER_TRAP);
    DEVICE_JOB job = MakeJob(JT_CONTINUE);
    job.Arg[0] = Signed(GO_AFTER_TRAP);
    job.Arg[1] = kResumeAfterTrap;
    return Schedule(job);
}

int CDevice::StepInstAsync()
{
    // As with a resume, the announcement has to precede the job, or events caused by the step
    // could overtake it.
    PostAboutToStepEvent();
    DEVICE_JOB job = MakeJob(JT_STEP_INST);
    return Schedule(job);
}

int CDevice::StepOutAsync()
{
    PostAboutToStepEvent();
    DEVICE_JOB job = MakeJob(JT_STEP_OUT);
    return Schedule(job);
}

int CDevice::RunToAsync(U64 address)
{
    DEVICE_JOB job = MakeJob(JT_RUN_TO);
    job.Arg[0] = address;
    return Schedule(job);
}

int CDevice::ExecTraxoCmdAsync(const char* command)
{
    DEVICE_JOB job = MakeJob(JT_EXEC_TRAXO_CMD);
    QUELT_BUILD(CopyText(job, 0, command));
    // Parameter 0 is the command and parameter 1 the room for its output. If this allocation
    // fails, QUELT_BUILD also frees the command text built one line earlier.
    QUELT_BUILD(AllocJobOutput(&job, 1));
    return Schedule(job);
}

int CDevice::SetBreakpointAsync(U64 address, BP_STATES state, BP_TYPES type)
{
    DEVICE_JOB job = MakeJob(JT_SET_BP);
    job.Arg[0] = address;
    job.Arg[1] = Signed(state);
    job.Arg[2] = Signed(type);
    return Schedule(job);
}

int CDevice::ClearBreakpointAsync(U64 address)
{
    DEVICE_JOB job = MakeJob(JT_CLEAR_BP);
    job.Arg[0] = address;
    return Schedule(job);
}

int CDevice::ClearBreakpointsAsync(U32 count, const U64* addresses)
{
    DEVICE_JOB job = MakeJob(JT_CLEAR_BPS);
    // Arguments come before buffers: CopyJobInput and AllocJobOutput are given no length, so the
    // size has to follow from the job's type and the arguments already stored in it. Building a
    // buffer before its count is set would size it from 0.
    job.Arg[0] = count;
    QUELT_BUILD(CopyJobInput(&job, 0, addresses));
    return Schedule(job);
}

int CDevice::ReadRegsAsync(U32 count)
{
    // The register indexes come from m_regRequestList, and count of them are taken from its start.
    // With 20 entries in the list a count of 21 is refused, since the build step would read past
    // the end of the list.
    if (count == 0 || m_regRequestList.empty() || count > m_regRequestList.size())
        return -1;
    DEVICE_JOB job = MakeJob(JT_READ_REGS);
    job.Arg[0] = count;
    QUELT_BUILD(CopyJobInput(&job, 0, m_regRequestList.data()));
    QUELT_BUILD(AllocJobOutput(&job, 1));
    QUELT_BUILD(AllocJobOutput(&job, 2));
    // One status byte per register, preset to 1, the value ReadMemSimple uses for a byte that was
    // not read. An entry that nobody fills in therefore does not look like a success. The write is
    // in bounds because QUELT_BUILD has already returned if the allocation failed.
    std::memset(job.DynParam[2], 1, count);
    return Schedule(job);
}

int CDevice::WriteRegsAsync(const U32* index, const U64* value)
{
    if (!index || !value)
        return -1;
    DEVICE_JOB job = MakeJob(JT_WRITE_REGS);
    // A single register per job: with a count of 1 both inputs are one element long, so index and
    // value may point to plain variables.
    job.Arg[0] = 1;
    QUELT_BUILD(CopyJobInput(&job, 0, index));
    QUELT_BUILD(CopyJobInput(&job, 1, value));
    return Schedule(job);
}

int CDevice::ReadSysRegAsync(const char* name)
{
    DEVICE_JOB job = MakeJob(JT_READ_SYS_REG);
    QUELT_BUILD(CopyText(job, 0, name));
    return Schedule(job);
}

int CDevice::WriteSysRegAsync(const char* name, U64 value)
{
    DEVICE_JOB job = MakeJob(JT_WRITE_SYS_REG);
    job.Arg[0] = value;
    QUELT_BUILD(CopyText(job, 0, name));
    return Schedule(job);
}

int CDevice::EndDownloadAsync(const char* text, DOWNLOAD_MODES mode)
{
    DEVICE_JOB job = MakeJob(JT_END_DOWNLOAD);
    job.Arg[0] = Signed(mode);
    job.Arg[1] = 0;
    // Null and empty both mean that no text is sent, and parameter 0 then stays null. Without this
    // test a null text would make CopyText fail and drop the whole job. QUELT_BUILD is one
    // do/while statement, which is why it can stand under an if without braces.
    if (text && text[0])
        QUELT_BUILD(CopyText(job, 0, text));
    return Schedule(job);
}

int CDevice::ReadMemAsync(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone)
{
    if (count == 0)
        return -1;
    // A width of -1 asks for the configured access width. It is looked up when the job is posted,
    // so a later change of the variable does not alter a job that is already waiting.
    if (width == -1)
        width = I8(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH)));
    DEVICE_JOB job = MakeJob(JT_READ_MEM);
    job.Arg[0] = address;
    job.Arg[1] = count;
    job.Arg[2] = chunk;
    job.Arg[3] = Signed(width);
    job.Arg[4] = flags;
    QUELT_BUILD(AllocJobOutput(&job, 0));
    QUELT_BUILD(AllocJobOutput(&job, 1));
    // Preset to "not read" for the whole range, so the bytes count as unread until the job has
    // filled them in. Relies on Arg[1] having been set before parameter 1 was allocated.
    std::memset(job.DynParam[1], 1, count);
    if (zone && zone[0])
        QUELT_BUILD(CopyText(job, 2, zone));
    return Schedule(job);
}

int CDevice::WriteMemAsync(U64 address, U32 count, const U8* data, U32 chunk, I8 width, U32 flags,
                           const char* zone)
{
    if (!data || count == 0)
        return -1;
    DEVICE_JOB job = MakeJob(JT_WRITE_MEM);
    job.Arg[0] = address;
    job.Arg[1] = count;
    job.Arg[2] = chunk;
    // Unlike in ReadMemAsync, a width of -1 is not replaced here but travels on sign-extended.
    // WriteMemSimple turns a width of 0 or less into access width 0.
    job.Arg[3] = Signed(width);
    job.Arg[4] = flags;
    QUELT_BUILD(CopyJobInput(&job, 0, data));
    if (zone && zone[0])
        QUELT_BUILD(CopyText(job, 1, zone));
    return Schedule(job);
}

// The ranges are count pairs of start and end address, and data holds the bytes for them one range
// after the other, byteCount in total.
int CDevice::WriteMemMultipleAsync(U32 count, const U64* ranges, U32 byteCount, const U8* data, U32 chunk,
                                   U32 flags, const char* zone)
{
    if (count == 0 || !ranges || !data)
        return -1;
    DEVICE_JOB job = MakeJob(JT_WRITE_MEM_MULTIPLE);
    job.Arg[0] = count;
    job.Arg[1] = byteCount;
    job.Arg[2] = chunk;
    // The slot that carries the access width in WriteMemAsync. This poster takes no width, so it
    // sends 0.
    job.Arg[3] = 0;
    job.Arg[4] = flags;
    QUELT_BUILD(CopyJobInput(&job, 0, ranges));
    QUELT_BUILD(CopyJobInput(&job, 1, data));
    if (zone && zone[0])
        QUELT_BUILD(CopyText(job, 2, zone));
    return Schedule(job);
}

int CDevice::StopSimpleInstTraceAsync()
{
    DEVICE_JOB job = MakeJob(JT_STOP_SIMPLE_TRACE);
    return Schedule(job);
}

int CDevice::ReadSimpleInstTraceAsync(bool stamps)
{
    // No output buffers: the device thread gives the job buffers of the size
    // it read (a step leaves a few hundred instructions, not the largest
    // batch), so the windows' polls allocate nothing here.
    constexpr U32 kCount = 500000;
    DEVICE_JOB job = MakeJob(JT_READ_SIMPLE_TRACE);
    job.Arg[0] = kCount;
    job.Arg[1] = stamps ? 1 : 0;
    return Schedule(job);
}

// The size of the result follows from the ranges, so it is worked out and checked here, before any
// buffer exists and before the device thread gets the job.
int CDevice::ReadSimpleTraceInstStatsAsync(U32 count, const U64* ranges)
{
    if (count == 0 || !ranges)
        return -1;
    U64 size = 0;
    for (U32 i = 0; i < count; ++i) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        // One entry per two bytes of code plus one for the end address: 0x100 to 0x10A gives 10 /
        // 2 + 1 = 6. A reversed range still counts as one entry.
        size += (end >= start ? (end - start) / 2 : 0) + 1;
        // Once over the limit the exact sum no longer matters, and leaving the loop keeps further
        // huge ranges from wrapping it.
        if (size > JOB_PARAM_MAX_LENGTH)
            break;
    }
    DEVICE_JOB job = MakeJob(JT_READ_INST_STATS);
    job.Arg[0] = count;
    job.Arg[1] = size;
    // JobParamBytes derives the size of output 1 from the arguments, so both must be set by now.
    // No buffer has been built yet, which is why a plain return is enough and nothing has to be
    // freed.
    if (JobParamBytes(&job, 1) > JOB_PARAM_MAX_LENGTH) {
        LogErrorMsg("Size limit exceeded for dynamic parameter of job %s.", GetJobTypeName(job.Type));
        return -1;
    }
    QUELT_BUILD(CopyJobInput(&job, 0, ranges));
    // The device thread allocates the outputs (the size of the code, twice).
    return Schedule(job);
}

int CDevice::FlushSimpleInstTraceBufferAsync()
{
    DEVICE_JOB job = MakeJob(JT_FLUSH_STRACE_BUFFER);
    return Schedule(job);
}

int CDevice::StartSWOTraceAsync(U32 cpuHz, U32 swoHz)
{
    DEVICE_JOB job = MakeJob(JT_START_SWO_TRACE);
    job.Arg[0] = cpuHz;
    job.Arg[1] = swoHz;
    job.Arg[2] = 1;
    return Schedule(job);
}

int CDevice::ReadSWOTraceAsync()
{
    constexpr U32 kCount = 4000;
    DEVICE_JOB job = MakeJob(JT_READ_SWO_TRACE);
    job.Arg[0] = 0;
    job.Arg[1] = kCount;
    // Unlike the simple trace read, this poster allocates its buffer up front, sized for the
    // largest batch of kCount, so the count has to be in Arg[1] first.
    QUELT_BUILD(AllocJobOutput(&job, 0));
    return Schedule(job);
}

int CDevice::GetCompatibleSWOSpeedsAsync(U32 cpuHz)
{
    // The upper limit for the number of speeds returned. The same number goes to the job and sizes
    // the output buffer.
    constexpr U32 kMaxSpeeds = 10;
    DEVICE_JOB job = MakeJob(JT_SWO_GET_COMPAT_SPEEDS);
    job.Arg[0] = cpuHz;
    job.Arg[1] = kMaxSpeeds;
    QUELT_BUILD(AllocJobOutput(&job, 0));
    return Schedule(job);
}

int CDevice::ReadVDXAsync()
{
    constexpr U32 kCount = 200000;
    DEVICE_JOB job = MakeJob(JT_READ_VDX);
    job.Arg[0] = 0;
    job.Arg[1] = kCount;
    QUELT_BUILD(AllocJobOutput(&job, 0));
    return Schedule(job);
}

int CDevice::WriteVDXAsync(U32 count, const U8* data)
{
    if (count == 0 || !data)
        return -1;
    DEVICE_JOB job = MakeJob(JT_WRITE_VDX);
    job.Arg[0] = 0;
    job.Arg[1] = count;
    QUELT_BUILD(CopyJobInput(&job, 0, data));
    return Schedule(job);
}

int CDevice::ReadKVBAsync()
{
    constexpr U32 kCount = 250000;
    DEVICE_JOB job = MakeJob(JT_READ_KVB);
    job.Arg[0] = kCount;
    QUELT_BUILD(AllocJobOutput(&job, 0));
    return Schedule(job);
}

int CDevice::StartPowerTraceAsync(U32 frequency)
{
    DEVICE_JOB job = MakeJob(JT_START_POWER_TRACE);
    job.Arg[0] = 1;
    job.Arg[1] = frequency;
    job.Arg[2] = 2;
    job.Arg[3] = 1;
    return Schedule(job);
}

int CDevice::ReadPowerTraceAsync()
{
    constexpr U32 kSamples = 10000;
    DEVICE_JOB job = MakeJob(JT_READ_POWER_TRACE);
    job.Arg[0] = kSamples;
    QUELT_BUILD(AllocJobOutput(&job, 0));
    return Schedule(job);
}

int CDevice::FlushPowerTraceAsync()
{
    DEVICE_JOB job = MakeJob(JT_FLUSH_POWER_TRACE);
    return Schedule(job);
}

int CDevice::SetConfigParamAsync(DEV_CONFIG_PARAMS id, I64 value)
{
    DEVICE_JOB job = MakeJob(JT_SET_CONFIG_PARAM);
    job.Arg[0] = Signed(id);
    job.Arg[1] = U64(value);
    return Schedule(job);
}

int CDevice::SetConfigParamStringAsync(DEV_CONFIG_PARAMS id, const char* text)
{
    if (!text) {
        LogWarnMsg("Invalid configuration parameter string value");
        return -1;
    }
    // Shares its job type with SetConfigParamAsync. A job with parameter 0 built is the text
    // variant; the numeric one leaves that pointer null and uses Arg[1].
    DEVICE_JOB job = MakeJob(JT_SET_CONFIG_PARAM);
    job.Arg[0] = Signed(id);
    // An empty text still travels as a text (one terminator byte), so the
    // device applies the text variant.
    const size_t length = std::strlen(text);
    // The length excludes the terminator, except for an empty text, where the terminator is the
    // one byte sent: "on" is passed with length 2, "" with length 1.
    QUELT_BUILD(CopyJobParam(&job, 0, length ? length : 1, length ? text : ""));
    return Schedule(job);
}

int CDevice::GetDeviceInfoAsync(const char* name)
{
    // The name is mandatory, so an empty one is refused as well, whereas EndDownloadAsync accepts
    // an empty text.
    if (!name || !name[0]) {
        LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
        return -1;
    }
    DEVICE_JOB job = MakeJob(JT_GET_DEVICE_INFO);
    QUELT_BUILD(CopyText(job, 0, name));
    return Schedule(job);
}

int CDevice::MeasureCoreSpeedAsync()
{
    DEVICE_JOB job = MakeJob(JT_MEASURE_CORE_SPEED);
    return Schedule(job);
}

int CDevice::ResetExecStateAsync()
{
    DEVICE_JOB job = MakeJob(JT_RESET_EXEC_STATE);
    return Schedule(job);
}

int CDevice::SetExecStateAsync(U64 pc, U8 pcState, U64 sp, U8 spState)
{
    DEVICE_JOB job = MakeJob(JT_SET_EXEC_STATE);
    job.Arg[0] = pc;
    job.Arg[1] = pcState;
    job.Arg[2] = sp;
    job.Arg[3] = spState;
    return Schedule(job);
}
