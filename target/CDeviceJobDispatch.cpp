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
        return NotSupportedYet("Halt");
    case JT_CONTINUE:
        return NotSupportedYet("Continue");
    case JT_STEP_INST:
        return NotSupportedYet("StepInst");
    case JT_STEP_INTO:
        return NotSupportedYet("StepInto");
    case JT_STEP_OVER:
        return NotSupportedYet("StepOver");
    case JT_STEP_OUT:
        return NotSupportedYet("StepOut");
    case JT_RUN_TO:
        return NotSupportedYet("RunTo");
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
        return NotSupportedYet("SetTracepoints");
    case JT_CLEAR_TPS:
        return NotSupportedYet("ClearTracepoints");
    case JT_CLEAR_ALL_TPS:
        return NotSupportedYet("ClearAllTracepoints");
    case JT_WRITE_VECTOR_CATCH:
        return WriteVectorCatch(Low32(a[0]));
    case JT_READ_REGS:
        return NotSupportedYet("ReadRegs");
    case JT_WRITE_REGS:
        return NotSupportedYet("WriteRegs");
    case JT_READ_SYS_REG:
        return NotSupportedYet("ReadSysReg");
    case JT_WRITE_SYS_REG:
        return NotSupportedYet("WriteSysReg");
    case JT_END_DOWNLOAD:
        return NotSupportedYet("EndDownload");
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
    case JT_WRITE_MEM:
        return NotSupportedYet("WriteMem");
    case JT_WRITE_MEM_MULTIPLE:
        return NotSupportedYet("WriteMemMultiple");
    case JT_START_SIMPLE_TRACE:
        return NotSupportedYet("StartSimpleInstTrace");
    case JT_STOP_SIMPLE_TRACE:
        return NotSupportedYet("StopSimpleInstTrace");
    case JT_READ_SIMPLE_TRACE:
        return NotSupportedYet("ReadSimpleInstTrace");
    case JT_READ_INST_STATS:
        return NotSupportedYet("ReadSimpleTraceInstStats");
    case JT_FLUSH_STRACE_BUFFER:
        return NotSupportedYet("FlushSimpleInstTraceBuffer");
    case JT_START_SWO_TRACE:
        return NotSupportedYet("StartSWOTrace");
    case JT_STOP_SWO_TRACE:
        return NotSupportedYet("StopSWOTrace");
    case JT_READ_SWO_TRACE:
        return NotSupportedYet("ReadSWOTrace");
    case JT_SWO_GET_COMPAT_SPEEDS:
        return NotSupportedYet("GetCompatibleSWOSpeeds");
    case JT_START_VDX:
        return NotSupportedYet("StartVDX");
    case JT_STOP_VDX:
        return NotSupportedYet("StopVDX");
    case JT_READ_VDX:
        return NotSupportedYet("ReadVDX");
    case JT_WRITE_VDX:
        return NotSupportedYet("WriteVDX");
    case JT_START_KVB:
        return NotSupportedYet("StartKVB");
    case JT_STOP_KVB:
        return NotSupportedYet("StopKVB");
    case JT_READ_KVB:
        return NotSupportedYet("ReadKVB");
    case JT_START_POWER_TRACE:
        return NotSupportedYet("StartPowerTrace");
    case JT_STOP_POWER_TRACE:
        return NotSupportedYet("StopPowerTrace");
    case JT_READ_POWER_TRACE:
        return NotSupportedYet("ReadPowerTrace");
    case JT_FLUSH_POWER_TRACE:
        return NotSupportedYet("FlushPowerTrace");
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
        return NotSupportedYet("MeasureCoreSpeed");
    case JT_RESET_EXEC_STATE:
        ResetExecState();
        return 0;
    case JT_SET_EXEC_STATE:
        return NotSupportedYet("SetExecState");
    default:
        // JT_READ_BYTE, JT_WRITE_BYTE, JT_FLUSH_VDX and the pseudo types
        // have no operation.
        return -1;
    }
}
