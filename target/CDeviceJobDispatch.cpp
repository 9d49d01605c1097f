// The dispatch of a job to the device operation of its type.
#include "target/CDevice.h"

#include "target/JobTypes.h"

namespace {

U32 Low32(U64 value)
{
    return U32(value);
}

// A buffer parameter must hold the bytes the job's count promises.
bool HoldsBytes(const DEVICE_JOB* job, int index, U64 bytes)
{
    return job->DynParam[index] && job->DynParamSize[index] > 0 && U64(job->DynParamSize[index]) - 1 >= bytes;
}

} // namespace

int CDevice::NotSupportedYet(const char* operation)
{
    LogWarnMsg("%s: not supported yet", operation);
    return -1;
}

int CDevice::ExecuteJob(DEVICE_JOB* job)
{
    const U64* a = job->Arg;
    switch (job->Type) {
    case JT_CONNECT: {
        const auto mode = CONNECT_MODES(int(Low32(a[0])));
        return mode == CM_CONNECT_ONLY ? ConnectSimple() : Connect(mode);
    }
    case JT_DISCONNECT:
        return Disconnect();
    case JT_RESET:
        return Reset(RESET_MODES(int(Low32(a[0]))));
    case JT_HALT:
        return Halt();
    case JT_CONTINUE:
        return Continue();
    case JT_STEP_INST:
        return StepInst();
    case JT_STEP_INTO:
        return StepInto();
    case JT_STEP_OVER:
        return StepOver(1);
    case JT_STEP_OUT:
        return StepOut();
    case JT_RUN_TO:
        return RunTo(a[0]);
    case JT_EXEC_TRAXO_CMD:
        return ExecTraxoCmdJob(job);
    case JT_SET_BP: {
        const int rc = SetBreakpoint(a[0], BP_STATES(int(Low32(a[1]))), BP_TYPES(int(Low32(a[2]))));
        UpdateBPImplTypes();
        return rc < 0 ? -1 : 0;
    }
    case JT_SET_BPS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * sizeof(U64))) {
            LogWarnMsg("SetBreakpoints: invalid address buffer");
            return -1;
        }
        job->Result[0] = SetBreakpoints(count, static_cast<const U64*>(job->DynParam[0]),
                                        BP_STATES(int(Low32(a[1]))), BP_TYPES(int(Low32(a[2]))));
        UpdateBPImplTypes();
        return 0;
    }
    case JT_CLEAR_BP: {
        const int rc = ClearBreakpoint(a[0]);
        UpdateBPImplTypes();
        return rc < 0 ? -1 : 0;
    }
    case JT_CLEAR_BPS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * sizeof(U64))) {
            LogWarnMsg("ClearBreakpoints: invalid address buffer");
            return -1;
        }
        job->Result[0] = ClearBreakpoints(count, static_cast<const U64*>(job->DynParam[0]));
        UpdateBPImplTypes();
        return 0;
    }
    case JT_CLEAR_ALL_BPS:
        return ClearAllBreakpoints() < 0 ? -1 : 0;
    case JT_RESET_BPS:
        return ResetBreakpoints();
    case JT_SET_WPS:
    case JT_CLEAR_WPS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * sizeof(WP))) {
            LogWarnMsg("%s: invalid data breakpoint buffer",
                       job->Type == JT_SET_WPS ? "SetWatchpoints" : "ClearWatchpoints");
            return -1;
        }
        const auto* wps = static_cast<const WP*>(job->DynParam[0]);
        job->Result[0] = job->Type == JT_SET_WPS ? SetWatchpoints(count, wps) : ClearWatchpoints(count, wps);
        return 0;
    }
    case JT_CLEAR_ALL_WPS:
        return ClearAllWatchpoints() < 0 ? -1 : 0;
    case JT_SET_TPS:
    case JT_CLEAR_TPS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * sizeof(TP))) {
            LogWarnMsg("%s: invalid tracepoint buffer", job->Type == JT_SET_TPS ? "SetTracepoints" : "ClearTracepoints");
            return -1;
        }
        const auto* tps = static_cast<const TP*>(job->DynParam[0]);
        job->Result[0] = job->Type == JT_SET_TPS ? SetTracepoints(count, tps) : ClearTracepoints(count, tps);
        return 0;
    }
    case JT_CLEAR_ALL_TPS:
        return ClearAllTracepoints() < 0 ? -1 : 0;
    case JT_WRITE_VECTOR_CATCH:
        return WriteVectorCatch(Low32(a[0]));
    case JT_READ_REGS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * 4) || !HoldsBytes(job, 1, U64(count) * 8)) {
            LogWarnMsg("ReadRegs: invalid register buffer");
            return -1;
        }
        U8* states = HoldsBytes(job, 2, count) ? static_cast<U8*>(job->DynParam[2]) : nullptr;
        return ReadRegs(count, static_cast<const U32*>(job->DynParam[0]), static_cast<U64*>(job->DynParam[1]),
                        states);
    }
    case JT_WRITE_REGS: {
        const U32 count = Low32(a[0]);
        if (!HoldsBytes(job, 0, U64(count) * 4) || !HoldsBytes(job, 1, U64(count) * 8)) {
            LogWarnMsg("WriteRegs: invalid register buffer");
            return -1;
        }
        return WriteRegs(count, static_cast<const U32*>(job->DynParam[0]), static_cast<const U64*>(job->DynParam[1]));
    }
    case JT_READ_SYS_REG: {
        U64 value = 0;
        const int rc = ReadSysReg(static_cast<const char*>(job->DynParam[0]), &value);
        job->Result[0] = I64(value);
        return rc;
    }
    case JT_WRITE_SYS_REG:
        return WriteSysReg(static_cast<const char*>(job->DynParam[0]), a[0]);
    case JT_END_DOWNLOAD: {
        const int code = EndDownload(a[1] != 0);
        job->Result[0] = code;
        return code < 0 ? -1 : 0;
    }
    case JT_READ_MEM: {
        const U32 count = Low32(a[1]);
        if (!HoldsBytes(job, 0, count) || !HoldsBytes(job, 1, count)) {
            LogWarnMsg("ReadMem: invalid data buffer");
            return -1;
        }
        const U32 read = ReadMem(a[0], count, Low32(a[2]), I8(a[3]), Low32(a[4]),
                                 static_cast<const char*>(job->DynParam[2]), static_cast<U8*>(job->DynParam[0]),
                                 static_cast<U8*>(job->DynParam[1]));
        return read > 0 ? int(read) : -1;
    }
    case JT_WRITE_MEM: {
        const U32 count = Low32(a[1]);
        if (!HoldsBytes(job, 0, count)) {
            LogWarnMsg("WriteMem: invalid data buffer");
            return -1;
        }
        const int written = WriteMem(a[0], count, Low32(a[2]), I8(a[3]), Low32(a[4]),
                                     static_cast<const char*>(job->DynParam[1]), static_cast<const U8*>(job->DynParam[0]));
        job->Result[0] = written;
        // A partial write is not a success.
        return written >= 0 && U32(written) == count ? 0 : -1;
    }
    case JT_WRITE_MEM_MULTIPLE: {
        const U32 count = Low32(a[0]);
        const U32 byteCount = Low32(a[1]);
        if (!HoldsBytes(job, 0, U64(count) * 16) || !HoldsBytes(job, 1, byteCount)) {
            LogWarnMsg("WriteMemMultiple: invalid data buffer");
            return -1;
        }
        const int written = WriteMemMultiple(count, static_cast<const U64*>(job->DynParam[0]), byteCount,
                                             static_cast<const U8*>(job->DynParam[1]), Low32(a[2]), I8(a[3]),
                                             Low32(a[4]), static_cast<const char*>(job->DynParam[2]));
        job->Result[0] = written;
        return written > 0 ? 0 : -1;
    }
    case JT_START_SIMPLE_TRACE:
        return ExecInstTraceJob(job);
    case JT_STOP_SIMPLE_TRACE:
        return ExecInstTraceJob(job);
    case JT_READ_SIMPLE_TRACE:
        return ExecInstTraceJob(job);
    case JT_READ_INST_STATS:
        return ExecInstTraceJob(job);
    case JT_FLUSH_STRACE_BUFFER:
        return ExecInstTraceJob(job);
    case JT_START_SWO_TRACE:
        return ExecSwoJob(job);
    case JT_STOP_SWO_TRACE:
        return ExecSwoJob(job);
    case JT_READ_SWO_TRACE:
        return ExecSwoJob(job);
    case JT_SWO_GET_COMPAT_SPEEDS:
        return ExecSwoJob(job);
    case JT_START_VDX:
        return ExecStreamingJob(job);
    case JT_STOP_VDX:
        return ExecStreamingJob(job);
    case JT_READ_VDX:
        return ExecStreamingJob(job);
    case JT_WRITE_VDX:
        return ExecStreamingJob(job);
    case JT_START_KVB:
        return ExecStreamingJob(job);
    case JT_STOP_KVB:
        return ExecStreamingJob(job);
    case JT_READ_KVB:
        return ExecStreamingJob(job);
    case JT_START_POWER_TRACE:
        return ExecStreamingJob(job);
    case JT_STOP_POWER_TRACE:
        return ExecStreamingJob(job);
    case JT_READ_POWER_TRACE:
        return ExecStreamingJob(job);
    case JT_FLUSH_POWER_TRACE:
        return ExecStreamingJob(job);
    case JT_CONFIGURE:
        return Configure(static_cast<const char*>(job->DynParam[0]));
    case JT_SET_CONFIG_PARAM: {
        const auto id = DEV_CONFIG_PARAMS(int(Low32(a[0])));
        if (job->DynParam[0] && job->DynParamSize[0])
            return SetConfigParam(id, static_cast<const char*>(job->DynParam[0]));
        return SetConfigParam(id, I64(a[1]));
    }
    case JT_GET_DEVICE_INFO: {
        U32 core = 0;
        const int result = GetDeviceInfo(static_cast<const char*>(job->DynParam[0]), &core);
        job->Result[1] = core;
        return result;
    }
    case JT_MEASURE_CORE_SPEED:
        return ExecSwoJob(job);
    case JT_RESET_EXEC_STATE:
        ResetExecState();
        return 0;
    case JT_SET_EXEC_STATE: {
        // The four words are given by reference: the states read now are
        // what the listeners get.
        U64 pc = a[0];
        U8 pcState = U8(a[1]);
        U64 sp = a[2];
        U8 spState = U8(a[3]);
        const int rc = SetExecState(&pc, &pcState, &sp, &spState);
        job->Arg[0] = pc;
        job->Arg[1] = pcState;
        job->Arg[2] = sp;
        job->Arg[3] = spState;
        return rc;
    }
    default:
        // JT_READ_BYTE, JT_WRITE_BYTE, JT_FLUSH_VDX and the pseudo types
        // have no operation.
        return -1;
    }
}
