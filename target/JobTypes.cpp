/*
 * Describes each device job type by one row of a constant table: its ring, its time limit, the
 * layout of its parameters, the operation to run and the report to a listener. A poster sizes its
 * buffers from the row through AllocJobOutput and CopyJobInput, so the count arguments must be in
 * the job before either call. FindShortJobBuffer then finds a required buffer that is too small
 * for those counts. The operation leaves its answers in Result and the parameter buffers, where
 * the report reads them back, so the two must agree on every slot. Type numbers outside the table
 * get fallback answers.
 */
#include "target/JobTypes.h"

#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceJobRing.h"

#include "platform/probe/Traxo.h"

#include <algorithm>

namespace {

// Argument and result readers: 32-bit values travel sign-extended.
U32 A32(const DEVICE_JOB& job, int index)
{
    // Keeps the low half, which drops the sign extension: a posted -1, stored as
    // 0xFFFFFFFFFFFFFFFF, reads as 0xFFFFFFFF. Counts, masks and frequencies are read this way,
    // while addresses take Arg whole.
    return U32(job.Arg[index]);
}

// The signed reading of the same low half, used for modes, states and ids: 0xFFFFFFFF comes back
// as -1. Going through U32 gives the same answer whether or not the poster sign-extended the
// value.
int AInt(const DEVICE_JOB& job, int index)
{
    return int(U32(job.Arg[index]));
}

// For result slots that hold a count or a code, so that a stored -1 comes out as -1. Wider
// results, such as the program counter or the totals of JT_READ_INST_STATS, are taken from Result
// directly, since this drops the upper half.
int RInt(const DEVICE_JOB& job, int index)
{
    return int(U32(U64(job.Result[index])));
}

// A parameter as the poster left it, for the listeners.
template <typename T>
T* Raw(const DEVICE_JOB& job, int index)
{
    // Tests no size, and gives null when the parameter was left out. An operation may use it on a
    // required buffer only when FindShortJobBuffer finds nothing short in the job. Optional
    // buffers go through JobBuffer, or are handed on together with their size as in
    // JT_EXEC_TRAXO_CMD.
    return static_cast<T*>(job.DynParam[index]);
}

// Null when the job carries no text; no empty string is put in its place. JT_EXEC_TRAXO_CMD tests
// for that before it runs its command.
const char* Text(const DEVICE_JOB& job, int index)
{
    return static_cast<const char*>(job.DynParam[index]);
}

// Folds a device answer into the two values of a plain status: -5 becomes -1, and 12 becomes 0. A
// count would be lost here, which is why operations that answer one go through Counted.
int Status(int rc)
{
    return rc < 0 ? -1 : 0;
}

// Stores a count-like result and answers done for any non-negative one.
int Counted(DEVICE_JOB& job, int slot, int result)
{
    // Stored before it is folded, so the exact value survives a failure too: a result of -5 leaves
    // -5 in the slot while the job answers -1. The failure report of JT_END_DOWNLOAD passes that
    // code on.
    job.Result[slot] = result;
    return Status(result);
}

// An input the poster must supply. countArg is the index of the argument that holds the item count
// and unit the bytes per item: In("addresses", 8, 0) with Arg[0] = 3 describes 24 bytes.
constexpr JOB_PARAM_LAYOUT In(const char* name, U32 unit, I8 countArg)
{
    return {name, JP_IN, true, unit, countArg, 0};
}

// A buffer the operation fills. Required unless the caller says otherwise, so by default
// FindShortJobBuffer reports the job when the poster brought no buffer or one that is too small.
constexpr JOB_PARAM_LAYOUT Out(const char* name, U32 unit, I8 countArg, bool required = true)
{
    return {name, JP_OUT, required, unit, countArg, 0};
}

// FindShortJobBuffer skips this input because it is not required, so the operation itself must
// check the buffer, which the rows using it do through JobBuffer.
constexpr JOB_PARAM_LAYOUT OptIn(const char* name, U32 unit, I8 countArg)
{
    return {name, JP_IN, false, unit, countArg, 0};
}

// An output the poster may leave out, again skipped by FindShortJobBuffer. The operation fetches
// it through JobBuffer or allocates it itself, as JT_READ_INST_STATS does.
constexpr JOB_PARAM_LAYOUT OptOut(const char* name, U32 unit, I8 countArg)
{
    return {name, JP_OUT, false, unit, countArg, 0};
}

// A text has no size the row could work out, hence unit 0 and no count argument. JobParamBytes
// answers 0 for it, and FindShortJobBuffer leaves it alone.
constexpr JOB_PARAM_LAYOUT TextParam(const char* name)
{
    return {name, JP_TEXT, false, 0, -1, 0};
}

// The unary plus turns the lambda into a plain function pointer, which works only while it
// captures nothing; a body can use d and j but no other local state. The argument list is variadic
// because commas in a body, as in a declaration with braces or a template argument list, would
// otherwise split it into several macro arguments.
#define EXECUTE(...) +[]([[maybe_unused]] CDevice& d, [[maybe_unused]] DEVICE_JOB& j) -> int { __VA_ARGS__ }
#define REPORT(...) \
    +[]([[maybe_unused]] CDeviceEventListener& l, [[maybe_unused]] DEVICE_JOB& j, bool done) { __VA_ARGS__ }

// A type without arguments whose operation answers a status.
#define PLAIN(op) EXECUTE(return Status(d.op());)
// The trailing underscores matter: the report's own parameter is called done, and a macro
// parameter of that name would be replaced in the condition as well.
#define NOTIFY(done_, failed_) REPORT(done ? l.done_() : l.failed_();)

// Indexed by type, 0 to 63.
constexpr JOB_TYPE_INFO kJobTypes[64] = {
    /*  0 */ {nullptr, 2, false, 5000, {}, {}, {}, 0, nullptr, nullptr},
    {"JT_CONNECT", 0, false, 120000, {"mode"}, {}, {}, 0,
     EXECUTE(const auto mode = CONNECT_MODES(AInt(j, 0));
             return mode == CM_CONNECT_ONLY ? d.ConnectSimple() : d.Connect(mode);),
     REPORT(const auto mode = CONNECT_MODES(AInt(j, 0));
            done ? l.OnDeviceConnectDone(mode) : l.OnDeviceConnectFailed(mode);)},
    {"JT_DISCONNECT", 0, false, 5000, {}, {}, {}, 0, EXECUTE(return d.Disconnect();),
     NOTIFY(OnDeviceDisconnectDone, OnDeviceDisconnectFailed)},
    {"JT_RESET", 0, false, 60000, {"mode"}, {}, {"pc"}, 0, EXECUTE(return d.Reset(RESET_MODES(AInt(j, 0)));),
     REPORT(const auto mode = RESET_MODES(AInt(j, 0)); const U64 pc = U64(j.Result[0]);
            done ? l.OnDeviceResetDone(pc, mode) : l.OnDeviceResetFailed(pc, mode);
            // A reset that stopped at the recorded PC is a halt there; the
            // dispatch judged that once for every listener.
            if (j.Result[kResetStoppedThere] != 0) l.OnDeviceHaltDone(pc, HR_HALTED);)},
    {"JT_HALT", 0, false, 5000, {}, {}, {"pc", "reason"}, 0, EXECUTE(return d.Halt();),
     REPORT(done ? l.OnDeviceHaltDone(U64(j.Result[0]), HALT_REASONS(RInt(j, 1))) : l.OnDeviceHaltFailed();)},
    {"JT_CONTINUE", 0, false, 5000, {"mode"}, {}, {}, 0,
     EXECUTE(return j.Arg[1] == kResumeAfterTrap ? d.ContinueAfterTrap() : d.Continue();),
     REPORT(const auto mode = RESUME_MODES(AInt(j, 0));
            done ? l.OnDeviceResumeDone(mode) : l.OnDeviceResumeFailed(mode);)},
    {"JT_STEP_INST", 0, false, 5000, {}, {}, {"pc"}, JN_STEPPED, EXECUTE(return d.StepInst();),
     REPORT(done ? l.OnDeviceStepInstDone(U64(j.Result[0])) : l.OnDeviceStepInstFailed(U64(j.Result[0]));)},
    {"JT_STEP_INTO", 0, false, 5000, {}, {}, {"pc"}, JN_STEPPED, EXECUTE(return d.StepInto();),
     REPORT(done ? l.OnDeviceStepIntoDone(U64(j.Result[0])) : l.OnDeviceStepIntoFailed(U64(j.Result[0]));)},
    {"JT_STEP_OVER", 0, false, 5000, {}, {}, {"pc"}, JN_STEPPED, EXECUTE(return d.StepOver(1);),
     REPORT(done ? l.OnDeviceStepOverDone(U64(j.Result[0])) : l.OnDeviceStepOverFailed(U64(j.Result[0]));)},
    {"JT_STEP_OUT", 0, false, 5000, {}, {}, {"pc"}, JN_STEPPED, EXECUTE(return d.StepOut();),
     REPORT(done ? l.OnDeviceStepOutDone(U64(j.Result[0])) : l.OnDeviceStepOutFailed(U64(j.Result[0]));)},
    /* 10: JT_ANY_STEP */ {nullptr, 1, false, 5000, {}, {}, {}, 0, nullptr, nullptr},
    {"JT_RUN_TO", 0, false, 5000, {"address"}, {}, {"pc"}, 0, EXECUTE(return d.RunTo(j.Arg[0]);),
     REPORT(done ? l.OnDeviceRunToSymbolDone(U64(j.Result[0])) : l.OnDeviceRunToSymbolFailed(U64(j.Result[0]));)},
    {"JT_EXEC_TRAXO_CMD", 0, true, 60000, {}, {TextParam("command"), {"answer", JP_OUT, false, 1, -1, 512}},
     {"result"}, 0,
     EXECUTE(if (!j.DynParam[0]) {
         // Counted is not reached on this path, so the result slot is set by hand; otherwise it
         // would not show the failure.
         j.Result[0] = -1;
         return -1;
     } return Counted(j, 0, d.ExecTraxoCmd(Text(j, 0), j.DynParamSize[1], Raw<char>(j, 1), 1));),
     REPORT(done ? l.OnDeviceExecCmdDone(Text(j, 0)) : l.OnDeviceExecCmdFailed(Text(j, 0), Text(j, 1));)},
    {"JT_SET_BP", 0, false, 5000, {"address", "state", "type"}, {}, {}, JN_BP_CHANGED,
     EXECUTE(const int rc = d.SetBreakpoint(j.Arg[0], BP_STATES(AInt(j, 1)), BP_TYPES(AInt(j, 2)));
             d.UpdateBPImplTypes(); return Status(rc);),
     REPORT(done ? l.OnDeviceSetBPDone(j.Arg[0]) : l.OnDeviceSetBPFailed(j.Arg[0]);)},
    {"JT_SET_BPS", 0, true, 5000, {"count", "state", "type"}, {In("addresses", 8, 0)}, {"set"}, JN_BP_CHANGED,
     EXECUTE(j.Result[0] = d.SetBreakpoints(A32(j, 0), Raw<const U64>(j, 0), BP_STATES(AInt(j, 1)),
                                            BP_TYPES(AInt(j, 2)));
             d.UpdateBPImplTypes(); return 0;),
     REPORT(done ? l.OnDeviceSetBPsDone(A32(j, 0), Raw<U64>(j, 0)) : l.OnDeviceSetBPsFailed(A32(j, 0), Raw<U64>(j, 0));)},
    {"JT_CLEAR_BP", 0, false, 5000, {"address"}, {}, {}, JN_BP_CHANGED,
     EXECUTE(const int rc = d.ClearBreakpoint(j.Arg[0]); d.UpdateBPImplTypes(); return Status(rc);),
     REPORT(done ? l.OnDeviceClearBPDone(j.Arg[0]) : l.OnDeviceClearBPFailed(j.Arg[0]);)},
    {"JT_CLEAR_BPS", 0, true, 5000, {"count"}, {In("addresses", 8, 0)}, {"cleared"}, JN_BP_CHANGED,
     EXECUTE(j.Result[0] = d.ClearBreakpoints(A32(j, 0), Raw<const U64>(j, 0)); d.UpdateBPImplTypes(); return 0;),
     REPORT(done ? l.OnDeviceClearBPsDone(A32(j, 0), Raw<U64>(j, 0))
                 : l.OnDeviceClearBPsFailed(A32(j, 0), Raw<U64>(j, 0));)},
    {"JT_CLEAR_ALL_BPS", 0, false, 5000, {}, {}, {}, JN_BP_CHANGED, PLAIN(ClearAllBreakpoints),
     NOTIFY(OnDeviceClearAllBPsDone, OnDeviceClearAllBPsFailed)},
    {"JT_RESET_BPS", 0, false, 5000, {}, {}, {}, 0, EXECUTE(return d.ResetBreakpoints();),
     NOTIFY(OnDeviceResetBPsDone, OnDeviceResetBPsFailed)},
    {"JT_SET_WPS", 0, true, 5000, {"count"}, {In("watchpoints", sizeof(WP), 0)}, {"set"}, JN_WP_CHANGED,
     EXECUTE(j.Result[0] = d.SetWatchpoints(A32(j, 0), Raw<const WP>(j, 0)); return 0;),
     REPORT(done ? l.OnDeviceSetWPsDone(A32(j, 0), Raw<WP>(j, 0)) : l.OnDeviceSetWPsFailed(A32(j, 0), Raw<WP>(j, 0));)},
    {"JT_CLEAR_WPS", 0, true, 5000, {"count"}, {In("watchpoints", sizeof(WP), 0)}, {"cleared"}, JN_WP_CHANGED,
     EXECUTE(j.Result[0] = d.ClearWatchpoints(A32(j, 0), Raw<const WP>(j, 0)); return 0;),
     REPORT(done ? l.OnDeviceClearWPsDone(A32(j, 0), Raw<WP>(j, 0))
                 : l.OnDeviceClearWPsFailed(A32(j, 0), Raw<WP>(j, 0));)},
    {"JT_CLEAR_ALL_WPS", 0, false, 5000, {}, {}, {}, JN_WP_CHANGED, PLAIN(ClearAllWatchpoints),
     NOTIFY(OnDeviceClearAllWPsDone, OnDeviceClearAllWPsFailed)},
    {"JT_SET_TPS", 0, true, 5000, {"count"}, {In("tracepoints", sizeof(TP), 0)}, {"set"}, JN_TP_CHANGED,
     EXECUTE(j.Result[0] = d.SetTracepoints(A32(j, 0), Raw<const TP>(j, 0)); return 0;), nullptr},
    {"JT_CLEAR_TPS", 0, true, 5000, {"count"}, {In("tracepoints", sizeof(TP), 0)}, {"cleared"}, JN_TP_CHANGED,
     EXECUTE(j.Result[0] = d.ClearTracepoints(A32(j, 0), Raw<const TP>(j, 0)); return 0;), nullptr},
    {"JT_CLEAR_ALL_TPS", 0, false, 5000, {}, {}, {}, JN_TP_CHANGED, PLAIN(ClearAllTracepoints), nullptr},
    {"JT_WRITE_VECTOR_CATCH", 0, false, 5000, {"mask"}, {}, {}, JN_MEMORY_WRITTEN,
     EXECUTE(return d.WriteVectorCatch(A32(j, 0));),
     REPORT(done ? l.OnDeviceWriteVectorCatchDone(A32(j, 0)) : l.OnDeviceWriteVectorCatchFailed(A32(j, 0));)},
    {"JT_READ_REGS", 1, true, 10000, {"count"},
     {In("indexes", 4, 0), Out("values", 8, 0), OptOut("states", 1, 0)}, {}, 0,
     EXECUTE(return d.ReadRegs(A32(j, 0), Raw<const U32>(j, 0), Raw<U64>(j, 1), JobBuffer<U8>(&j, 2));),
     REPORT(if (done) l.OnDeviceReadRegsDone(A32(j, 0), Raw<U32>(j, 0), Raw<U64>(j, 1), Raw<U8>(j, 2));
            else l.OnDeviceReadRegsFailed(A32(j, 0), Raw<U32>(j, 0));)},
    {"JT_WRITE_REGS", 0, true, 10000, {"count"}, {In("indexes", 4, 0), In("values", 8, 0)}, {}, JN_REGS_WRITTEN,
     EXECUTE(return d.WriteRegs(A32(j, 0), Raw<const U32>(j, 0), Raw<const U64>(j, 1));),
     REPORT(const U32* indexes = Raw<U32>(j, 0); const U64* values = Raw<U64>(j, 1);
            done ? l.OnDeviceWriteRegsDone(A32(j, 0), Raw<U32>(j, 0), Raw<U64>(j, 1))
                 : l.OnDeviceWriteRegsFailed(A32(j, 0), Raw<U32>(j, 0), Raw<U64>(j, 1));
            // A write of the PC moves the place the target is halted at.
            CDevice* device = CDevice::Current();
            if (device && device->IsSessionReady() && indexes && values
                && indexes[0] == device->GetCorePCRegIndex())
                l.OnDeviceHaltDone(values[0], HR_PC_WRITTEN);)},
    {"JT_READ_SYS_REG", 1, true, 5000, {}, {TextParam("name")}, {"value"}, 0,
     EXECUTE(U64 value = 0; const int rc = d.ReadSysReg(Text(j, 0), &value); j.Result[0] = I64(value);
             return rc;),
     REPORT(done ? l.OnDeviceReadSysRegDone(Text(j, 0), U64(j.Result[0])) : l.OnDeviceReadSysRegFailed(Text(j, 0));)},
    {"JT_WRITE_SYS_REG", 0, true, 5000, {"value"}, {TextParam("name")}, {}, JN_REGS_WRITTEN,
     EXECUTE(return d.WriteSysReg(Text(j, 0), j.Arg[0]);),
     REPORT(done ? l.OnDeviceWriteSysRegDone(Text(j, 0), j.Arg[0]) : l.OnDeviceWriteSysRegFailed(Text(j, 0));)},
    {"JT_END_DOWNLOAD", 0, false, 120000, {"mode", "halt"}, {TextParam("text")}, {"code"}, 0,
     EXECUTE(return Counted(j, 0, d.EndDownload(j.Arg[1] != 0));),
     REPORT(const auto mode = DOWNLOAD_MODES(AInt(j, 0));
            done ? l.OnDeviceEndDownloadDone(Text(j, 0), mode)
                 : l.OnDeviceEndDownloadFailed(Text(j, 0), mode, RInt(j, 0));)},
    {"JT_READ_MEM", 1, false, 10000, {"address", "count", "chunk", "width", "flags"},
     {Out("data", 1, 1), Out("status", 1, 1), TextParam("zone")}, {}, 0,
     EXECUTE(const U32 read = d.ReadMem(j.Arg[0], A32(j, 1), A32(j, 2), I8(j.Arg[3]), A32(j, 4), Text(j, 2),
                                        Raw<U8>(j, 0), Raw<U8>(j, 1));
             return read > 0 ? int(read) : -1;),
     REPORT(if (done) l.OnDeviceReadMemDone(j.Arg[0], A32(j, 1), Text(j, 2), Raw<U8>(j, 0), Raw<U8>(j, 1));
            else l.OnDeviceReadMemFailed(j.Arg[0], A32(j, 1), Text(j, 2));)},
    {"JT_WRITE_MEM", 0, true, 120000, {"address", "count", "chunk", "width", "flags"},
     {In("data", 1, 1), TextParam("zone")}, {"written"}, JN_MEMORY_WRITTEN,
     EXECUTE(const int written = d.WriteMem(j.Arg[0], A32(j, 1), A32(j, 2), I8(j.Arg[3]), A32(j, 4), Text(j, 1),
                                            Raw<const U8>(j, 0));
             j.Result[0] = written;
             // A partial write is not a success.
             return written >= 0 && U32(written) == A32(j, 1) ? 0 : -1;),
     REPORT(done ? l.OnDeviceWriteMemDone(j.Arg[0], A32(j, 1), Raw<U8>(j, 0))
                 : l.OnDeviceWriteMemFailed(j.Arg[0], A32(j, 1), Raw<U8>(j, 0));)},
    {"JT_WRITE_MEM_MULTIPLE", 0, true, 120000, {"count", "bytes", "chunk", "width", "flags"},
     {In("ranges", 16, 0), In("data", 1, 1), TextParam("zone")}, {"written"}, JN_MEMORY_WRITTEN,
     EXECUTE(const int written = d.WriteMemMultiple(A32(j, 0), Raw<const U64>(j, 0), A32(j, 1), Raw<const U8>(j, 1),
                                                    A32(j, 2), I8(j.Arg[3]), A32(j, 4), Text(j, 2));
             j.Result[0] = written; return written > 0 ? 0 : -1;),
     REPORT(done ? l.OnDeviceWriteMemMultipleDone(A32(j, 0), Raw<U64>(j, 0), Raw<U8>(j, 1))
                 : l.OnDeviceWriteMemMultipleFailed(A32(j, 0), Raw<U64>(j, 0), Raw<U8>(j, 1));)},
    // Reserved: no operation.
    {"JT_READ_BYTE", 0, false, 5000, {}, {}, {}, 0, nullptr, nullptr},
    {"JT_WRITE_BYTE", 0, false, 5000, {}, {}, {}, JN_MEMORY_WRITTEN, nullptr, nullptr},
    {"JT_START_SIMPLE_TRACE", 0, false, 5000, {}, {}, {"result"}, 0,
     EXECUTE(return Counted(j, 0, d.StartSimpleInstTrace());),
     NOTIFY(OnDeviceStartInstTraceDone, OnDeviceStartInstTraceFailed)},
    {"JT_STOP_SIMPLE_TRACE", 0, false, 5000, {}, {}, {}, 0, PLAIN(StopSimpleInstTrace),
     NOTIFY(OnDeviceStopInstTraceDone, OnDeviceStopInstTraceFailed)},
    {"JT_READ_SIMPLE_TRACE", 1, false, 5000, {"count", "stamps"},
     {OptOut("pcs", 8, 0), OptOut("stamps", sizeof(TRAXO_STRACE_TIMESTAMP_INFO), 0)},
     {"read", "more", "stepped", "stamps"}, 0, EXECUTE(return d.ReadSimpleInstTraceJob(&j);),
     REPORT(if (done) l.OnDeviceReadInstTraceDone(A32(j, 0), RInt(j, 0), RInt(j, 1), RInt(j, 2), Raw<U64>(j, 0),
                                                  j.DynParam[1], RInt(j, 3));
            else l.OnDeviceReadInstTraceFailed(A32(j, 0));)},
    {"JT_READ_INST_STATS", 1, true, 5000, {"count", "size"},
     {In("ranges", 16, 0), OptOut("fetched", sizeof(TRAXO_STRACE_INST_STAT), 1),
      OptOut("skipped", sizeof(TRAXO_STRACE_INST_STAT), 1)},
     {"result", "totalFetched", "totalSkipped"}, 0,
     // The poster leaves the outputs to the device thread: they are as large
     // as the code, and the window polls them while the target halts.
     EXECUTE(U64 fetched = 0; U64 skipped = 0;
             for (int out = 1; out <= 2; ++out) {
                 // Allocates only what the poster left out. The size comes from the row, Arg[1]
                 // records for either output, so both buffers have the same length.
                 if (!j.DynParam[out] && AllocJobOutput(&j, out) != 0)
                     return -1;
                 // Both outputs have to pass this test before the call below, which fetches them
                 // through Raw and so without any check of their size.
                 if (!JobBuffer<U8>(&j, out))
                     return -1; // a short buffer of the poster's
             }
             const int result = d.ReadSimpleTraceInstStats(
                 A32(j, 0), Raw<const U64>(j, 0), A32(j, 1), Raw<TRAXO_STRACE_INST_STAT>(j, 1),
                 Raw<TRAXO_STRACE_INST_STAT>(j, 2), &fetched, &skipped);
             j.Result[1] = I64(fetched); j.Result[2] = I64(skipped); return Counted(j, 0, result);),
     REPORT(if (done) l.OnDeviceReadInstStatsDone(A32(j, 0), Raw<U64>(j, 0), RInt(j, 0), U64(j.Result[1]),
                                                  U64(j.Result[2]), j.DynParam[1], j.DynParam[2]);
            else l.OnDeviceReadInstStatsFailed(A32(j, 0), Raw<U64>(j, 0));)},
    {"JT_FLUSH_STRACE_BUFFER", 0, false, 5000, {}, {}, {}, 0, PLAIN(FlushSimpleInstTraceBuffer),
     NOTIFY(OnDeviceFlushInstTraceDone, OnDeviceFlushInstTraceFailed)},
    {"JT_START_SWO_TRACE", 0, false, 10000, {"cpuHz", "swoHz", "portMask"}, {}, {}, 0,
     EXECUTE(return Status(d.StartSWOTrace(A32(j, 0), A32(j, 1), A32(j, 2)));),
     REPORT(done ? l.OnDeviceStartSWODone(A32(j, 0), A32(j, 1), A32(j, 2))
                 : l.OnDeviceStartSWOFailed(A32(j, 0), A32(j, 1), A32(j, 2));)},
    {"JT_STOP_SWO_TRACE", 0, false, 10000, {"portMask"}, {}, {}, 0,
     EXECUTE(return Status(d.StopSWOTrace(A32(j, 0)));),
     REPORT(done ? l.OnDeviceStopSWODone(A32(j, 0)) : l.OnDeviceStopSWOFailed(A32(j, 0));)},
    {"JT_READ_SWO_TRACE", 1, true, 5000, {"port", "count"}, {OptOut("data", 1, 1)}, {"read"}, 0,
     EXECUTE(return Counted(j, 0, d.ReadSWOTrace(A32(j, 0), A32(j, 1), JobBuffer<U8>(&j, 0)));),
     REPORT(done ? l.OnDeviceReadSWODone(A32(j, 0), A32(j, 1), RInt(j, 0), Raw<U8>(j, 0))
                 : l.OnDeviceReadSWOFailed(A32(j, 0), A32(j, 1));)},
    {"JT_SWO_GET_COMPAT_SPEEDS", 0, true, 5000, {"cpuHz", "max"}, {OptOut("speeds", 4, 1)}, {"count"}, 0,
     EXECUTE(return Counted(j, 0, d.GetCompatibleSWOSpeeds(A32(j, 0), A32(j, 1), JobBuffer<U32>(&j, 0)));),
     REPORT(done ? l.OnDeviceGetSWOSpeedsDone(A32(j, 0), U32(RInt(j, 0)), Raw<U32>(j, 0))
                 : l.OnDeviceGetSWOSpeedsFailed(A32(j, 0), A32(j, 1), Raw<U32>(j, 0));)},
    {"JT_START_VDX", 0, false, 10000, {}, {}, {}, 0, PLAIN(StartVDX),
     NOTIFY(OnDeviceStartVDXDone, OnDeviceStartVDXFailed)},
    {"JT_STOP_VDX", 0, false, 10000, {}, {}, {}, 0, PLAIN(StopVDX), NOTIFY(OnDeviceStopVDXDone, OnDeviceStopVDXFailed)},
    // Reserved: no operation.
    {"JT_FLUSH_VDX", 1, false, 10000, {}, {}, {}, 0, nullptr, nullptr},
    {"JT_READ_VDX", 1, true, 5000, {"index", "count"}, {OptOut("data", 1, 1)}, {"read"}, 0,
     EXECUTE(return Counted(j, 0, d.ReadVDX(A32(j, 0), A32(j, 1), JobBuffer<U8>(&j, 0)));),
     REPORT(done ? l.OnDeviceReadVDXDone(A32(j, 0), A32(j, 1), RInt(j, 0), Raw<U8>(j, 0))
                 : l.OnDeviceReadVDXFailed(A32(j, 0), A32(j, 1));)},
    {"JT_WRITE_VDX", 1, false, 5000, {"index", "count"}, {OptIn("data", 1, 1)}, {nullptr, "written"}, 0,
     EXECUTE(const U32 count = A32(j, 1); const int written = d.WriteVDX(A32(j, 0), count, JobBuffer<const U8>(&j, 0));
             j.Result[1] = std::max(written, 0);
             return count > 0 && written >= 0 && U32(written) == count ? 0 : -1;),
     REPORT(done ? l.OnDeviceWriteVDXDone(A32(j, 0), A32(j, 1), Raw<U8>(j, 0))
                 : l.OnDeviceWriteVDXFailed(A32(j, 0), A32(j, 1), RInt(j, 1), Raw<U8>(j, 0));)},
    {"JT_START_KVB", 0, false, 10000, {"count", "intervalUs", "flags"}, {OptIn("ranges", 16, 0)}, {}, 0,
     EXECUTE(return Status(d.StartKVB(A32(j, 0), JobBuffer<const U64>(&j, 0), int(j.Arg[1]), int(j.Arg[2])));),
     REPORT(done ? l.OnDeviceStartKVBDone(A32(j, 0), Raw<U64>(j, 0), AInt(j, 1), AInt(j, 2))
                 : l.OnDeviceStartKVBFailed(A32(j, 0), Raw<U64>(j, 0), AInt(j, 1), AInt(j, 2));)},
    {"JT_STOP_KVB", 0, false, 10000, {}, {}, {}, 0, PLAIN(StopKVB), NOTIFY(OnDeviceStopKVBDone, OnDeviceStopKVBFailed)},
    {"JT_READ_KVB", 1, true, 5000, {"count"}, {OptOut("data", 1, 0)}, {"read"}, 0,
     EXECUTE(return Counted(j, 0, d.ReadKVB(A32(j, 0), JobBuffer<U8>(&j, 0)));),
     REPORT(done ? l.OnDeviceReadKVBDone(A32(j, 0), RInt(j, 0), Raw<U8>(j, 0)) : l.OnDeviceReadKVBFailed(A32(j, 0));)},
    {"JT_START_POWER_TRACE", 0, false, 10000, {"channels", "frequency", "refSelect", "refValue"}, {},
     {nullptr, "result"}, 0,
     EXECUTE(return Counted(j, 1, d.StartPowerTrace(A32(j, 0), A32(j, 1), A32(j, 2), A32(j, 3)));),
     REPORT(done ? l.OnDeviceStartPowerTraceDone(A32(j, 0), RInt(j, 1), A32(j, 2), A32(j, 3))
                 : l.OnDeviceStartPowerTraceFailed(A32(j, 0), A32(j, 1), A32(j, 2), A32(j, 3));)},
    {"JT_STOP_POWER_TRACE", 0, false, 10000, {}, {}, {}, 0, PLAIN(StopPowerTrace),
     NOTIFY(OnDeviceStopPowerTraceDone, OnDeviceStopPowerTraceFailed)},
    {"JT_READ_POWER_TRACE", 1, false, 5000, {"count"}, {OptOut("samples", 8, 0)}, {"read"}, 0,
     EXECUTE(return Counted(j, 0, d.ReadPowerTrace(A32(j, 0), JobBuffer<U64>(&j, 0)));),
     REPORT(done ? l.OnDeviceReadPowerTraceDone(A32(j, 0), RInt(j, 0), Raw<U64>(j, 0))
                 : l.OnDeviceReadPowerTraceFailed(A32(j, 0));)},
    {"JT_FLUSH_POWER_TRACE", 0, false, 5000, {}, {}, {}, 0, PLAIN(FlushPowerTrace),
     NOTIFY(OnDeviceFlushPowerTraceDone, OnDeviceFlushPowerTraceFailed)},
    {"JT_CONFIGURE", 0, true, 60000, {}, {TextParam("text")}, {}, 0, EXECUTE(return d.Configure(Text(j, 0));),
     REPORT(done ? l.OnDeviceConfigureDone(Text(j, 0)) : l.OnDeviceConfigureFailed(Text(j, 0));)},
    // A text travels as the parameter (SetConfigParamStringAsync), a number
    // as the second argument.
    {"JT_SET_CONFIG_PARAM", 0, false, 5000, {"id", "value"}, {TextParam("text")}, {}, 0,
     EXECUTE(const auto id = DEV_CONFIG_PARAMS(AInt(j, 0));
             if (j.DynParam[0] && j.DynParamSize[0]) return d.SetConfigParam(id, Text(j, 0));
             return d.SetConfigParam(id, I64(j.Arg[1]));),
     REPORT(const auto id = DEV_CONFIG_PARAMS(AInt(j, 0));
            if (j.DynParam[0] && j.DynParamSize[0])
                done ? l.OnDeviceSetConfigParamStrDone(id, Text(j, 0)) : l.OnDeviceSetConfigParamStrFailed(id, Text(j, 0));
            else
                done ? l.OnDeviceSetConfigParamDone(id, I64(j.Arg[1])) : l.OnDeviceSetConfigParamFailed(id, I64(j.Arg[1]));)},
    {"JT_GET_DEVICE_INFO", 1, true, 5000, {}, {TextParam("name")}, {nullptr, "coreId"}, 0,
     EXECUTE(U32 core = 0; const int result = GetDeviceInfo(Text(j, 0), &core); j.Result[1] = core; return result;),
     REPORT(done ? l.OnDeviceGetDeviceInfoDone(Text(j, 0), U32(U64(j.Result[1])))
                 : l.OnDeviceGetDeviceInfoFailed(Text(j, 0));)},
    {"JT_MEASURE_CORE_SPEED", 2, false, 5000, {}, {}, {"hz"}, 0, EXECUTE(return Counted(j, 0, d.MeasureCoreSpeed());),
     REPORT(if (done) l.OnDeviceMeasureCoreSpeedDone(j.Result[0]);)},
    {"JT_RESET_EXEC_STATE", 0, false, 5000, {}, {}, {}, 0, EXECUTE(d.ResetExecState(); return 0;),
     NOTIFY(OnDeviceResetExecStateDone, OnDeviceResetExecStateFailed)},
    // The four words go by reference: the states read back are what the
    // listeners get.
    {"JT_SET_EXEC_STATE", 0, false, 5000, {"pc", "pcState", "sp", "spState"}, {}, {}, 0,
     EXECUTE(U64 pc = j.Arg[0]; U8 pcState = U8(j.Arg[1]); U64 sp = j.Arg[2]; U8 spState = U8(j.Arg[3]);
             const int rc = d.SetExecState(&pc, &pcState, &sp, &spState);
             j.Arg[0] = pc; j.Arg[1] = pcState; j.Arg[2] = sp; j.Arg[3] = spState; return rc;),
     REPORT(done ? l.OnDeviceSetExecStateDone(j.Arg[0], U8(j.Arg[1]), j.Arg[2], U8(j.Arg[3]))
                 : l.OnDeviceSetExecStateFailed(j.Arg[0], U8(j.Arg[1]), j.Arg[2], U8(j.Arg[3]));)},
    /* 63: JT_ANY */ {nullptr, 1, false, 5000, {}, {}, {}, 0, nullptr, nullptr},
};

#undef EXECUTE
#undef REPORT
#undef PLAIN
#undef NOTIFY

// Every named row sits at the index of its type.
constexpr bool RowsInOrder()
{
    // Samples spread over the table are enough to notice a missing or an extra row, because it
    // shifts all rows behind it: with one row dropped before JT_RUN_TO, that index holds the row
    // of the next type. The order of rows between two samples has to be kept by hand.
    const struct {
        int type;
        const char* name;
    } checks[] = {{JT_CONNECT, "JT_CONNECT"},         {JT_RUN_TO, "JT_RUN_TO"},
                  {JT_WRITE_VECTOR_CATCH, "JT_WRITE_VECTOR_CATCH"}, {JT_READ_MEM, "JT_READ_MEM"},
                  {JT_START_SWO_TRACE, "JT_START_SWO_TRACE"},       {JT_READ_KVB, "JT_READ_KVB"},
                  {JT_SET_EXEC_STATE, "JT_SET_EXEC_STATE"}};
    for (const auto& check : checks) {
        // A sampled row without a name would make the loop read through a null pointer. That is
        // not allowed in a constant expression, so the build stops in this case too.
        const char* a = kJobTypes[check.type].name;
        const char* b = check.name;
        // Compares by hand because strcmp cannot be used in a constant expression. The loop stops
        // at the first difference or at the end of the row's name.
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        // Both sides stand at their terminating zero only if the names are equal. If one name is
        // merely the beginning of the other, one side is zero and the other is not, so the pair
        // counts as different.
        if (*a != *b)
            return false;
    }
    return true;
}
// Checked while compiling, so a shifted table stops the build instead of running the wrong
// operation for a job.
static_assert(RowsInOrder(), "the job type rows must follow the type numbers");

// Handed out for numbers outside the table, so GetJobTypeInfo can always answer with a row. It has
// no name, no operation and no report, which a caller must expect just as with the unnamed and
// reserved rows of the table.
const JOB_TYPE_INFO kNoType = {nullptr, 1, false, 5000, {}, {}, {}, 0, nullptr, nullptr};

} // namespace

// Returns a reference to a constant that lives as long as the program, so callers may keep it and
// need no lock.
const JOB_TYPE_INFO& GetJobTypeInfo(int type)
{
    // The unsigned conversion lets one comparison reject both ends: -1 becomes 4294967295 and
    // lands in the fallback row like 64 does.
    const U32 value = U32(type);
    return value < 64 ? kJobTypes[value] : kNoType;
}

// Gives the ring a type belongs to: 0 for JT_HALT, 1 for JT_READ_REGS, 2 for
// JT_MEASURE_CORE_SPEED. Use this and not the ring field of GetJobTypeInfo when the number may be
// 64, because the fallback row says 1 there and this function says 2.
U32 GetJobQueueClass(int type)
{
    const U32 value = U32(type);
    if (value == 64)
        return 2;
    // Negative numbers end up here as well, since they are large after the conversion.
    if (value > 64)
        return 1;
    return kJobTypes[value].ring;
}

// The limit is in milliseconds: 120000 for JT_CONNECT, 5000 for JT_RUN_TO. A number outside the
// table gets 5000, the same as in the fallback row.
int GetJobTimeout(int type)
{
    const U32 value = U32(type);
    return value < 64 ? kJobTypes[value].timeoutMs : 5000;
}

// The answer is a constant string and never null, so it can go straight into a message and must
// not be freed. Rows 0, 10 and 63 have no name and come out as "Unknown", like any number above
// 64.
const char* GetJobTypeName(int type)
{
    const U32 value = U32(type);
    if (value == 64)
        return "Last";
    // The range test has to come first, as it keeps the table from being read past its end.
    if (value < 64 && kJobTypes[value].name)
        return kJobTypes[value].name;
    return "Unknown";
}

// Tells only whether the type insists on its first parameter, not whether that parameter is large
// enough. The answer can differ from the layout: JT_READ_MEM says false here although its row
// marks the data buffer as required, which FindShortJobBuffer enforces.
bool JobNeedsFirstParam(int type)
{
    const U32 value = U32(type);
    return value < 64 && kJobTypes[value].needsFirstParam;
}

// A range test, so the four step types must stay numbered in one block, 6 to 9 in the table.
// JT_ANY_STEP at 10 and JT_RUN_TO at 11 lie outside and do not count as steps.
bool IsStepJobType(int type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}

// The usable length is the recorded size less one byte: three addresses of 8 bytes need a recorded
// size of at least 25, and 24 is refused. Even a need of 0 bytes takes a pointer that is not null
// and a size of at least 1.
bool JobParamHolds(const DEVICE_JOB* job, int index, U64 bytes)
{
    // The size is tested for being positive before one is subtracted; a size of 0 would otherwise
    // wrap to the largest 64-bit number and seem to hold anything.
    return job->DynParam[index] && job->DynParamSize[index] > 0 && U64(job->DynParamSize[index]) - 1 >= bytes;
}

// Works out how many bytes the row asks for, from the arguments now in the job. It does not look
// at the buffer, so it serves both before the allocation and for checking what a poster brought.
U64 JobParamBytes(const DEVICE_JOB* job, int index)
{
    // Must precede the lookup, which indexes the row's parameter array directly.
    if (index < 0 || index >= JOB_PARAM_COUNT)
        return 0;
    const JOB_PARAM_LAYOUT& layout = GetJobTypeInfo(job->Type).params[index];
    if (layout.use == JP_UNUSED || layout.use == JP_TEXT)
        return 0;
    // The count is cut to 32 bits before it is widened, so a sign-extended value does not become a
    // huge one: -1 counts as 4294967295 items, and with 8 bytes each the product of 34359738360
    // still fits 64 bits. A negative countArg selects the fixed count, as for the answer of
    // JT_EXEC_TRAXO_CMD with 512 items of 1 byte.
    const U64 count = layout.countArg >= 0 ? U64(U32(job->Arg[layout.countArg])) : layout.fixedCount;
    return count * layout.unit;
}

// Answers the row's name for the first required buffer that is missing or too small, or null when
// all of them fit. For JT_READ_REGS with a count of 4, "indexes" needs 16 usable bytes and
// "values" 32; "states" is optional and is not looked at.
const char* FindShortJobBuffer(const DEVICE_JOB* job)
{
    const JOB_TYPE_INFO& info = GetJobTypeInfo(job->Type);
    for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
        const JOB_PARAM_LAYOUT& layout = info.params[i];
        // Texts are passed over even if a row marked them as required, since their computed size
        // of 0 says nothing about their length.
        if (layout.required && layout.use != JP_TEXT && !JobParamHolds(job, i, JobParamBytes(job, i)))
            return layout.name;
    }
    return nullptr;
}

// Sizes the buffer from the arguments, so the count has to be set first; raising it afterwards
// leaves a buffer that FindShortJobBuffer reports if it is required. The caller has to look at the
// answer, as JT_READ_INST_STATS does by treating anything but 0 as a failure.
int AllocJobOutput(DEVICE_JOB* job, int index)
{
    return AllocJobParam(job, index, JobParamBytes(job, index));
}

// The length comes from the job's arguments and not from the caller, so source must hold at least
// that many bytes: with Arg[0] = 2, the ranges of JT_READ_INST_STATS take 32.
int CopyJobInput(DEVICE_JOB* job, int index, const void* source)
{
    // Refused even when the count is 0, so a caller with nothing to copy still has to pass a
    // pointer that is not null.
    if (!source)
        return -1;
    return CopyJobParam(job, index, JobParamBytes(job, index), source);
}
