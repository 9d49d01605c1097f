#pragma once
// The job types of the device, each described once: the ring it is queued
// in, its default wait time-out, its name for messages, what its arguments,
// dynamic parameters and results hold, the device operation that runs it
// and the listener callback its report becomes. The posters size their
// buffers from this description, the device thread runs jobs through it and
// the event dispatch decodes reports with it.
#include "foundation/Types.h"
#include "target/DeviceJob.h"

class CDevice;
class CDeviceEventListener;

enum JOB_TYPES : I32 {
    JT_NONE = 0,
    JT_CONNECT = 1,
    JT_DISCONNECT = 2,
    JT_RESET = 3,
    JT_HALT = 4,
    JT_CONTINUE = 5,
    JT_STEP_INST = 6,
    JT_STEP_INTO = 7,
    JT_STEP_OVER = 8,
    JT_STEP_OUT = 9,
    // Not a job: stands for any of the four step jobs in IsJobPending.
    JT_ANY_STEP = 10,
    JT_RUN_TO = 11,
    JT_EXEC_TRAXO_CMD = 12,
    JT_SET_BP = 13,
    JT_SET_BPS = 14,
    JT_CLEAR_BP = 15,
    JT_CLEAR_BPS = 16,
    JT_CLEAR_ALL_BPS = 17,
    JT_RESET_BPS = 18,
    JT_SET_WPS = 19,
    JT_CLEAR_WPS = 20,
    JT_CLEAR_ALL_WPS = 21,
    JT_SET_TPS = 22,
    JT_CLEAR_TPS = 23,
    JT_CLEAR_ALL_TPS = 24,
    JT_WRITE_VECTOR_CATCH = 25,
    JT_READ_REGS = 26,
    JT_WRITE_REGS = 27,
    JT_READ_SYS_REG = 28,
    JT_WRITE_SYS_REG = 29,
    JT_END_DOWNLOAD = 30,
    JT_READ_MEM = 31,
    JT_WRITE_MEM = 32,
    JT_WRITE_MEM_MULTIPLE = 33,
    JT_READ_BYTE = 34,
    JT_WRITE_BYTE = 35,
    JT_START_SIMPLE_TRACE = 36,
    JT_STOP_SIMPLE_TRACE = 37,
    JT_READ_SIMPLE_TRACE = 38,
    JT_READ_INST_STATS = 39,
    JT_FLUSH_STRACE_BUFFER = 40,
    JT_START_SWO_TRACE = 41,
    JT_STOP_SWO_TRACE = 42,
    JT_READ_SWO_TRACE = 43,
    JT_SWO_GET_COMPAT_SPEEDS = 44,
    JT_START_VDX = 45,
    JT_STOP_VDX = 46,
    JT_FLUSH_VDX = 47,
    JT_READ_VDX = 48,
    JT_WRITE_VDX = 49,
    JT_START_KVB = 50,
    JT_STOP_KVB = 51,
    JT_READ_KVB = 52,
    JT_START_POWER_TRACE = 53,
    JT_STOP_POWER_TRACE = 54,
    JT_READ_POWER_TRACE = 55,
    JT_FLUSH_POWER_TRACE = 56,
    JT_CONFIGURE = 57,
    JT_SET_CONFIG_PARAM = 58,
    JT_GET_DEVICE_INFO = 59,
    JT_MEASURE_CORE_SPEED = 60,
    JT_RESET_EXEC_STATE = 61,
    JT_SET_EXEC_STATE = 62,
    // Not a job: stands for any type in FindJob.
    JT_ANY = 63,
    JT_LAST = 64,
};

// JT_CONTINUE's second argument when the device resumes by itself after a
// trap it served (a semihosting request, a breakpoint set to run on).
constexpr U64 kResumeAfterTrap = 1;

// JT_RESET's result that says whether the target still stood at the reset's
// PC when its report was dispatched (1) or not (0). Judged once before the
// first listener hears of the reset: a listener may start a run from there
// (the run to the break symbol), and every listener must hear the same.
constexpr int kResetStoppedThere = 1;

// JT_HALT's result that tells the device which of its halt reports the
// windows have taken (CDevice::OnHaltReportTaken); 0 in a report that does
// not count.
constexpr int kHaltReportMark = 2;

// Ring 0 (control), 1 (reads and stream transfers) or 2 (measurement).
// Negative values count as large ones.
U32 GetJobQueueClass(int type);
// Default wait time-out in milliseconds.
int GetJobTimeout(int type);
// "JT_..." for a named type, "Last" for 64, "Unknown" otherwise.
const char* GetJobTypeName(int type);
// True for the types whose first dynamic parameter must be present.
bool JobNeedsFirstParam(int type);
// True for JT_STEP_INST to JT_STEP_OUT.
bool IsStepJobType(int type);

// How a job type uses one dynamic parameter.
enum JOB_PARAM_USE : U8 {
    JP_UNUSED = 0,
    // The poster copies the caller's data in.
    JP_IN = 1,
    // The poster allocates it; the operation fills it.
    JP_OUT = 2,
    // A terminated text; its length comes from the text.
    JP_TEXT = 3,
};

struct JOB_PARAM_LAYOUT {
    // What it holds; null while unused.
    const char* name;
    JOB_PARAM_USE use;
    // The operation refuses the job when the buffer is missing or shorter
    // than its count promises; an optional buffer is then handed on as null.
    bool required;
    // Bytes per element; the element count is Arg[countArg], or fixedCount
    // when countArg is negative. Not used for texts.
    U32 unit;
    I8 countArg;
    U32 fixedCount;
};

// What the listeners are told after a job's own callback.
enum JOB_REPORT_NOTES : U8 {
    JN_MEMORY_WRITTEN = 0x01,  // OnDeviceWriteAccess(false), before the callback
    JN_REGS_WRITTEN = 0x02,    // OnDeviceWriteAccess(true), before the callback
    JN_BP_CHANGED = 0x04,      // OnDeviceBPStateChanged
    JN_WP_CHANGED = 0x08,      // OnDeviceWPStateChanged
    JN_TP_CHANGED = 0x10,      // OnDeviceTPStateChanged
    JN_STEPPED = 0x20,         // OnDeviceStepped(Result[0])
};

// Runs a job on the device thread once its required buffers have been
// checked: 0 done, -1 failed, below -1 discarded.
using JobExecuteFn = int (*)(CDevice& device, DEVICE_JOB& job);
// Turns a finished job into the listener's done or failed callback.
using JobReportFn = void (*)(CDeviceEventListener& listener, DEVICE_JOB& job, bool done);

struct JOB_TYPE_INFO {
    // "JT_..."; null for values that are no job.
    const char* name;
    U8 ring;
    bool needsFirstParam;
    int timeoutMs;
    // What Arg[i] and Result[i] hold; null while unused.
    const char* args[5];
    JOB_PARAM_LAYOUT params[JOB_PARAM_COUNT];
    const char* results[4];
    U8 notes;  // JOB_REPORT_NOTES
    // Null: the type has no operation and its jobs fail.
    JobExecuteFn execute;
    // Null: no callback.
    JobReportFn report;
};

// The description of a type 0 to 63; an empty one for any other value.
const JOB_TYPE_INFO& GetJobTypeInfo(int type);

// True when dynamic parameter index holds at least bytes bytes (its
// allocation adds one terminator byte to the length asked for).
bool JobParamHolds(const DEVICE_JOB* job, int index, U64 bytes);
// The bytes a buffer parameter holds by the job's description and
// arguments; 0 for texts and unused parameters.
U64 JobParamBytes(const DEVICE_JOB* job, int index);
// The buffer when it holds what the description promises (a text as it
// is), else null.
template <typename T>
T* JobBuffer(const DEVICE_JOB* job, int index)
{
    const JOB_PARAM_LAYOUT& layout = GetJobTypeInfo(job->Type).params[index];
    if (layout.use == JP_UNUSED)
        return nullptr;
    if (layout.use != JP_TEXT && !JobParamHolds(job, index, JobParamBytes(job, index)))
        return nullptr;
    return static_cast<T*>(job->DynParam[index]);
}
// The name of the first required buffer that is missing or short, else null.
const char* FindShortJobBuffer(const DEVICE_JOB* job);
// An output buffer of the size the description gives (AllocJobParam's
// results); the arguments it is counted by must be set first.
int AllocJobOutput(DEVICE_JOB* job, int index);
// An input buffer of the size the description gives, filled from source.
int CopyJobInput(DEVICE_JOB* job, int index, const void* source);
