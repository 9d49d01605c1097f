#include "target/CDeviceEventListener.h"

#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"

#include <QtGlobal>

namespace {

struct ListenerNode {
    CDeviceEventListener* listener;
    ListenerNode* next;
};

// The list always ends with a node whose listener is null: the place of the
// next registration.
ListenerNode g_head = {nullptr, nullptr};
// Walks in progress. A listener destroyed by a callback while the list is
// walked only empties its node; the node is unlinked after the walk, so the
// walk never steps through freed memory.
int g_walkDepth = 0;
bool g_holesLeft = false;

CDeviceEventListener* g_dataManager = nullptr;
CDeviceEventListener* g_mainWindow = nullptr;
CDeviceEventListener::ListenerGoneHook g_goneHook = nullptr;

void Unlink(ListenerNode* node)
{
    for (ListenerNode* prev = &g_head; prev->next; prev = prev->next) {
        if (prev->next == node) {
            prev->next = node->next;
            delete node;
            return;
        }
    }
}

void CloseHoles()
{
    ListenerNode* prev = &g_head;
    while (ListenerNode* node = prev->next) {
        if (!node->listener && node->next) {
            prev->next = node->next;
            delete node;
        } else {
            prev = node;
        }
    }
    g_holesLeft = false;
}

template <typename F>
void ForEachListener(F&& call)
{
    ++g_walkDepth;
    for (ListenerNode* node = &g_head; node; node = node->next) {
        if (CDeviceEventListener* listener = node->listener)
            call(listener);
    }
    if (--g_walkDepth == 0 && g_holesLeft)
        CloseHoles();
}

U32 Low32(U64 value)
{
    return U32(value);
}

int Int32(U64 value)
{
    return int(U32(value));
}

template <typename T>
T* Param(DEVICE_JOB* job, int index)
{
    return static_cast<T*>(job->DynParam[index]);
}

const char* Text(DEVICE_JOB* job, int index)
{
    return static_cast<const char*>(job->DynParam[index]);
}

} // namespace

CDeviceEventListener::CDeviceEventListener()
{
    ListenerNode* node = &g_head;
    while (node && node->listener)
        node = node->next;
    if (!node)
        return;
    node->listener = this;
    if (!node->next)
        node->next = new ListenerNode{nullptr, nullptr};
}

CDeviceEventListener::~CDeviceEventListener()
{
    if (g_goneHook)
        g_goneHook(this);
    if (g_dataManager == this)
        g_dataManager = nullptr;
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    for (ListenerNode* node = &g_head; node; node = node->next) {
        if (node->listener != this)
            continue;
        node->listener = nullptr;
        if (node != &g_head) {
            if (g_walkDepth > 0)
                g_holesLeft = true;
            else
                Unlink(node);
        }
        return;
    }
}

void CDeviceEventListener::SetDataManagerListener(CDeviceEventListener* listener)
{
    g_dataManager = listener;
}

CDeviceEventListener* CDeviceEventListener::DataManagerListener()
{
    return g_dataManager;
}

void CDeviceEventListener::SetMainWindowListener(CDeviceEventListener* listener)
{
    g_mainWindow = listener;
}

void CDeviceEventListener::SetListenerGoneHook(ListenerGoneHook hook)
{
    g_goneHook = hook;
}

int CDeviceEventListener::ListenerCount()
{
    int count = 0;
    for (ListenerNode* node = &g_head; node; node = node->next)
        count += node->listener != nullptr;
    return count;
}

void CDeviceEventListener::OnDeviceJobProcessed(DEVICE_JOB* job)
{
    if (!job)
        return;
    const int type = job->Type;
    if (type == JT_RESET && job->Arg[0] == RM_RESET_FOR_DOWNLOAD && this != g_mainWindow)
        return;

    CDevice* device = CDevice::Current();
    const bool sessionReady = device && device->IsSessionReady();
    switch (type) {
    case JT_WRITE_VECTOR_CATCH:
    case JT_WRITE_MEM:
    case JT_WRITE_MEM_MULTIPLE:
    case JT_WRITE_BYTE:
        if (sessionReady)
            OnDeviceWriteAccess(false);
        break;
    case JT_WRITE_REGS:
    case JT_WRITE_SYS_REG:
        if (sessionReady)
            OnDeviceWriteAccess(true);
        break;
    default:
        break;
    }

    const bool done = job->Status == JOB_STATUS_DONE;
    const U64* a = job->Arg;
    const I64* r = job->Result;
    switch (type) {
    case JT_CONNECT:
        done ? OnDeviceConnectDone(CONNECT_MODES(Int32(a[0]))) : OnDeviceConnectFailed(CONNECT_MODES(Int32(a[0])));
        break;
    case JT_DISCONNECT:
        done ? OnDeviceDisconnectDone() : OnDeviceDisconnectFailed();
        break;
    case JT_RESET:
        done ? OnDeviceResetDone(U64(r[0]), RESET_MODES(Int32(a[0])))
             : OnDeviceResetFailed(U64(r[0]), RESET_MODES(Int32(a[0])));
        break;
    case JT_HALT:
        done ? OnDeviceHaltDone(U64(r[0]), HALT_REASONS(Int32(U64(r[1])))) : OnDeviceHaltFailed();
        break;
    case JT_CONTINUE:
        done ? OnDeviceResumeDone(RESUME_MODES(Int32(a[0]))) : OnDeviceResumeFailed(RESUME_MODES(Int32(a[0])));
        break;
    case JT_STEP_INST:
        done ? OnDeviceStepInstDone(U64(r[0])) : OnDeviceStepInstFailed(U64(r[0]));
        break;
    case JT_STEP_INTO:
        done ? OnDeviceStepIntoDone(U64(r[0])) : OnDeviceStepIntoFailed(U64(r[0]));
        break;
    case JT_STEP_OVER:
        done ? OnDeviceStepOverDone(U64(r[0])) : OnDeviceStepOverFailed(U64(r[0]));
        break;
    case JT_STEP_OUT:
        done ? OnDeviceStepOutDone(U64(r[0])) : OnDeviceStepOutFailed(U64(r[0]));
        break;
    case JT_RUN_TO:
        done ? OnDeviceRunToSymbolDone(U64(r[0])) : OnDeviceRunToSymbolFailed(U64(r[0]));
        break;
    case JT_EXEC_TRAXO_CMD:
        done ? OnDeviceExecCmdDone(Text(job, 0)) : OnDeviceExecCmdFailed(Text(job, 0), Text(job, 1));
        break;
    case JT_SET_BP:
        done ? OnDeviceSetBPDone(a[0]) : OnDeviceSetBPFailed(a[0]);
        break;
    case JT_CLEAR_BP:
        done ? OnDeviceClearBPDone(a[0]) : OnDeviceClearBPFailed(a[0]);
        break;
    case JT_SET_BPS:
        done ? OnDeviceSetBPsDone(Low32(a[0]), Param<U64>(job, 0)) : OnDeviceSetBPsFailed(Low32(a[0]), Param<U64>(job, 0));
        break;
    case JT_CLEAR_BPS:
        done ? OnDeviceClearBPsDone(Low32(a[0]), Param<U64>(job, 0))
             : OnDeviceClearBPsFailed(Low32(a[0]), Param<U64>(job, 0));
        break;
    case JT_CLEAR_ALL_BPS:
        done ? OnDeviceClearAllBPsDone() : OnDeviceClearAllBPsFailed();
        break;
    case JT_RESET_BPS:
        done ? OnDeviceResetBPsDone() : OnDeviceResetBPsFailed();
        break;
    case JT_CLEAR_ALL_WPS:
        done ? OnDeviceClearAllWPsDone() : OnDeviceClearAllWPsFailed();
        break;
    case JT_SET_WPS:
        done ? OnDeviceSetWPsDone(Low32(a[0]), Param<WP>(job, 0)) : OnDeviceSetWPsFailed(Low32(a[0]), Param<WP>(job, 0));
        break;
    case JT_CLEAR_WPS:
        done ? OnDeviceClearWPsDone(Low32(a[0]), Param<WP>(job, 0))
             : OnDeviceClearWPsFailed(Low32(a[0]), Param<WP>(job, 0));
        break;
    case JT_WRITE_VECTOR_CATCH:
        done ? OnDeviceWriteVectorCatchDone(Low32(a[0])) : OnDeviceWriteVectorCatchFailed(Low32(a[0]));
        break;
    case JT_READ_REGS:
        if (done)
            OnDeviceReadRegsDone(Low32(a[0]), Param<U32>(job, 0), Param<U64>(job, 1), Param<U8>(job, 2));
        else
            OnDeviceReadRegsFailed(Low32(a[0]), Param<U32>(job, 0));
        break;
    case JT_WRITE_REGS:
        done ? OnDeviceWriteRegsDone(Low32(a[0]), Param<U32>(job, 0), Param<U64>(job, 1))
             : OnDeviceWriteRegsFailed(Low32(a[0]), Param<U32>(job, 0), Param<U64>(job, 1));
        break;
    case JT_READ_SYS_REG:
        done ? OnDeviceReadSysRegDone(Text(job, 0), U64(r[0])) : OnDeviceReadSysRegFailed(Text(job, 0));
        break;
    case JT_WRITE_SYS_REG:
        done ? OnDeviceWriteSysRegDone(Text(job, 0), a[0]) : OnDeviceWriteSysRegFailed(Text(job, 0));
        break;
    case JT_END_DOWNLOAD:
        done ? OnDeviceEndDownloadDone(Text(job, 0), DOWNLOAD_MODES(Int32(a[0])))
             : OnDeviceEndDownloadFailed(Text(job, 0), DOWNLOAD_MODES(Int32(a[0])), Int32(U64(r[0])));
        break;
    case JT_READ_MEM:
        if (done)
            OnDeviceReadMemDone(a[0], Low32(a[1]), Text(job, 2), Param<U8>(job, 0), Param<U8>(job, 1));
        else
            OnDeviceReadMemFailed(a[0], Low32(a[1]), Text(job, 2));
        break;
    case JT_WRITE_MEM:
        done ? OnDeviceWriteMemDone(a[0], Low32(a[1]), Param<U8>(job, 0))
             : OnDeviceWriteMemFailed(a[0], Low32(a[1]), Param<U8>(job, 0));
        break;
    case JT_WRITE_MEM_MULTIPLE:
        done ? OnDeviceWriteMemMultipleDone(Low32(a[0]), Param<U64>(job, 0), Param<U8>(job, 1))
             : OnDeviceWriteMemMultipleFailed(Low32(a[0]), Param<U64>(job, 0), Param<U8>(job, 1));
        break;
    case JT_START_SIMPLE_TRACE:
        done ? OnDeviceStartInstTraceDone() : OnDeviceStartInstTraceFailed();
        break;
    case JT_STOP_SIMPLE_TRACE:
        done ? OnDeviceStopInstTraceDone() : OnDeviceStopInstTraceFailed();
        break;
    case JT_FLUSH_STRACE_BUFFER:
        done ? OnDeviceFlushInstTraceDone() : OnDeviceFlushInstTraceFailed();
        break;
    case JT_READ_SIMPLE_TRACE:
        if (done)
            OnDeviceReadInstTraceDone(Low32(a[0]), Int32(U64(r[0])), Int32(U64(r[1])), Int32(U64(r[2])),
                                      Param<U64>(job, 0), job->DynParam[1], Int32(U64(r[3])));
        else
            OnDeviceReadInstTraceFailed(Low32(a[0]));
        break;
    case JT_READ_INST_STATS:
        if (done)
            OnDeviceReadInstStatsDone(Low32(a[0]), Param<U64>(job, 0), Int32(U64(r[0])), U64(r[1]), U64(r[2]),
                                      job->DynParam[1], job->DynParam[2]);
        else
            OnDeviceReadInstStatsFailed(Low32(a[0]), Param<U64>(job, 0));
        break;
    case JT_START_SWO_TRACE:
        done ? OnDeviceStartSWODone(Low32(a[0]), Low32(a[1]), Low32(a[2]))
             : OnDeviceStartSWOFailed(Low32(a[0]), Low32(a[1]), Low32(a[2]));
        break;
    case JT_STOP_SWO_TRACE:
        done ? OnDeviceStopSWODone(Low32(a[0])) : OnDeviceStopSWOFailed(Low32(a[0]));
        break;
    case JT_READ_SWO_TRACE:
        done ? OnDeviceReadSWODone(Low32(a[0]), Low32(a[1]), Int32(U64(r[0])), Param<U8>(job, 0))
             : OnDeviceReadSWOFailed(Low32(a[0]), Low32(a[1]));
        break;
    case JT_SWO_GET_COMPAT_SPEEDS:
        done ? OnDeviceGetSWOSpeedsDone(Low32(a[0]), Low32(a[1]), Param<U32>(job, 0))
             : OnDeviceGetSWOSpeedsFailed(Low32(a[0]), Low32(a[1]), Param<U32>(job, 0));
        break;
    case JT_START_VDX:
        done ? OnDeviceStartVDXDone() : OnDeviceStartVDXFailed();
        break;
    case JT_STOP_VDX:
        done ? OnDeviceStopVDXDone() : OnDeviceStopVDXFailed();
        break;
    case JT_READ_VDX:
        done ? OnDeviceReadVDXDone(Low32(a[0]), Low32(a[1]), Int32(U64(r[0])), Param<U8>(job, 0))
             : OnDeviceReadVDXFailed(Low32(a[0]), Low32(a[1]));
        break;
    case JT_WRITE_VDX:
        done ? OnDeviceWriteVDXDone(Low32(a[0]), Low32(a[1]), Param<U8>(job, 0))
             : OnDeviceWriteVDXFailed(Low32(a[0]), Low32(a[1]), Int32(U64(r[1])), Param<U8>(job, 0));
        break;
    case JT_START_KVB:
        done ? OnDeviceStartKVBDone(Low32(a[0]), Param<U64>(job, 0), Int32(a[1]), Int32(a[2]))
             : OnDeviceStartKVBFailed(Low32(a[0]), Param<U64>(job, 0), Int32(a[1]), Int32(a[2]));
        break;
    case JT_STOP_KVB:
        done ? OnDeviceStopKVBDone() : OnDeviceStopKVBFailed();
        break;
    case JT_READ_KVB:
        done ? OnDeviceReadKVBDone(Low32(a[0]), Int32(U64(r[0])), Param<U8>(job, 0)) : OnDeviceReadKVBFailed(Low32(a[0]));
        break;
    case JT_START_POWER_TRACE:
        done ? OnDeviceStartPowerTraceDone(Low32(a[0]), Int32(U64(r[1])), Low32(a[2]), Low32(a[3]))
             : OnDeviceStartPowerTraceFailed(Low32(a[0]), Low32(a[1]), Low32(a[2]), Low32(a[3]));
        break;
    case JT_STOP_POWER_TRACE:
        done ? OnDeviceStopPowerTraceDone() : OnDeviceStopPowerTraceFailed();
        break;
    case JT_READ_POWER_TRACE:
        done ? OnDeviceReadPowerTraceDone(Low32(a[0]), Int32(U64(r[0])), Param<U64>(job, 0))
             : OnDeviceReadPowerTraceFailed(Low32(a[0]));
        break;
    case JT_FLUSH_POWER_TRACE:
        done ? OnDeviceFlushPowerTraceDone() : OnDeviceFlushPowerTraceFailed();
        break;
    case JT_CONFIGURE:
        done ? OnDeviceConfigureDone(Text(job, 0)) : OnDeviceConfigureFailed(Text(job, 0));
        break;
    case JT_SET_CONFIG_PARAM: {
        const auto id = DEV_CONFIG_PARAMS(Int32(a[0]));
        if (job->DynParam[0] && job->DynParamSize[0])
            done ? OnDeviceSetConfigParamStrDone(id, Text(job, 0)) : OnDeviceSetConfigParamStrFailed(id, Text(job, 0));
        else
            done ? OnDeviceSetConfigParamDone(id, I64(a[1])) : OnDeviceSetConfigParamFailed(id, I64(a[1]));
        break;
    }
    case JT_GET_DEVICE_INFO:
        done ? OnDeviceGetDeviceInfoDone(Text(job, 0), Low32(U64(r[1]))) : OnDeviceGetDeviceInfoFailed(Text(job, 0));
        break;
    case JT_MEASURE_CORE_SPEED:
        if (done)
            OnDeviceMeasureCoreSpeedDone(r[0]);
        break;
    case JT_RESET_EXEC_STATE:
        done ? OnDeviceResetExecStateDone() : OnDeviceResetExecStateFailed();
        break;
    case JT_SET_EXEC_STATE:
        done ? OnDeviceSetExecStateDone(a[0], U8(a[1]), a[2], U8(a[3]))
             : OnDeviceSetExecStateFailed(a[0], U8(a[1]), a[2], U8(a[3]));
        break;
    default:
        break;
    }

    switch (type) {
    case JT_SET_BP:
    case JT_SET_BPS:
    case JT_CLEAR_BP:
    case JT_CLEAR_BPS:
    case JT_CLEAR_ALL_BPS:
        OnDeviceBPStateChanged();
        break;
    case JT_SET_WPS:
    case JT_CLEAR_WPS:
    case JT_CLEAR_ALL_WPS:
        OnDeviceWPStateChanged();
        break;
    case JT_SET_TPS:
    case JT_CLEAR_TPS:
    case JT_CLEAR_ALL_TPS:
        OnDeviceTPStateChanged();
        break;
    case JT_STEP_INST:
    case JT_STEP_INTO:
    case JT_STEP_OVER:
    case JT_STEP_OUT:
        OnDeviceStepped(U64(r[0]));
        break;
    case JT_RESET:
        if (device && sessionReady && device->GetCurrentPC() == r[0])
            OnDeviceHaltDone(U64(r[0]), HR_HALTED);
        break;
    case JT_WRITE_REGS: {
        const U32* indexes = Param<U32>(job, 0);
        const U64* values = Param<U64>(job, 1);
        if (device && sessionReady && indexes && values && indexes[0] == device->GetCorePCRegIndex())
            OnDeviceHaltDone(values[0], HR_PC_WRITTEN);
        break;
    }
    default:
        break;
    }
}

void DispatchJobEvent(DEVICE_JOB* job)
{
    CDevice* device = CDevice::Current();
    if (!device || !IsJobParamValid(device, job))
        return;
    if (IsStaleJobEvent(job)) {
        qDebug("Skipping job event %s", GetJobTypeName(job->Type));
        return;
    }
    if (job->Type == JT_READ_REGS || job->Type == JT_READ_MEM) {
        if (CDeviceEventListener* dataManager = g_dataManager)
            dataManager->OnDeviceJobProcessed(job);
        return;
    }
    ForEachListener([job](CDeviceEventListener* listener) { listener->OnDeviceJobProcessed(job); });
}

bool IsStaleJobEvent(const DEVICE_JOB* job)
{
    if (!job || U32(job->Type) >= JT_LAST)
        return true;
    const int type = job->Type;
    if (type == JT_CONNECT && job->Arg[0] == CM_CONNECT_ONLY)
        return true;
    if (type == JT_RESET && job->Arg[0] == RM_HARDWARE_ONLY)
        return true;
    if (type != JT_HALT && !IsStepJobType(type))
        return false;

    CDevice* device = CDevice::Current();
    const bool connected = device && device->IsConnected();
    const bool halted = device && device->IsTargetHaltedCopy();
    const I64 pc = device ? device->GetCurrentPC() : -1;
    if ((connected && !halted) || pc != job->Result[0])
        return true;
    if (type == JT_HALT)
        return false;
    return (device && device->IsSourceStepActive()) || IsRunControlEventQueued();
}

void DispatchDeviceEvent(const DEVICE_EVENT& event)
{
    const int type = int(U32(event.Type));
    if (type == DE_JOB_PROCESSED) {
        auto* job = reinterpret_cast<DEVICE_JOB*>(event.Value1);
        CDevice* device = CDevice::Current();
        if (!job || !device)
            return;
        DispatchJobEvent(job);
        ReleaseDispatchedJob(device, job);
        return;
    }

    char text[DEVICE_MESSAGE_LENGTH + 1] = {};
    if (type == DE_LOG_MSG || type == DE_STATUS_MSG || type == DE_PROGRESS_MSG)
        CopyEventMessage(U32(event.Value1), text);
    const U64 v1 = event.Value1;
    const U64 v2 = event.Value2;

    ForEachListener([&](CDeviceEventListener* l) {
        switch (type) {
        case DE_JOB_SCHEDULED:
            l->OnDeviceJobScheduled(Int32(v1));
            break;
        case DE_EVAL_BP_CONDITION:
            l->OnDeviceEvalBPCondition(v1);
            break;
        case DE_CONFIG_PARAM_CHANGED:
            l->OnDeviceConfigParamChanged(Int32(v1), Int32(v2));
            break;
        case DE_INST_TRACE_FAILED:
            l->OnDeviceInstTraceFailed(Int32(v1), Int32(v2));
            break;
        case DE_CONNECTION_LOST:
            l->OnDeviceConnectionLost();
            break;
        case DE_ABOUT_TO_DISCONNECT:
            l->OnDeviceAboutToDisconnect();
            break;
        case DE_ABOUT_TO_RESUME:
            l->OnDeviceAboutToResume(RESUME_MODES(Int32(v1)));
            break;
        case DE_ABOUT_TO_STEP:
            l->OnDeviceAboutToStep();
            break;
        case DE_ENDIANESS_CHANGED:
            l->OnDeviceEndianessChanged(Int32(v1), Int32(v2));
            break;
        case DE_LOG_MSG:
            l->OnDeviceLogMsg(text, MSG_FLAGS(v2));
            break;
        case DE_STATUS_MSG:
            l->OnDeviceSetStatusMsg(text);
            break;
        case DE_PROGRESS_MSG:
            l->OnDeviceSetProgressMsg(text);
            break;
        case DE_START_PROGRESS:
            l->OnDeviceStartProgress(Int32(v1), Int32(v2));
            break;
        case DE_END_PROGRESS:
            l->OnDeviceEndProgress();
            break;
        case DE_PROGRESS_VALUE:
            l->OnDeviceSetProgressValue(Int32(v1));
            break;
        case DE_SEMIHOSTING_REQUEST:
            l->OnDeviceSemihostingRequest(v1, v2);
            break;
        default:
            break;
        }
    });
}

int DrainDeviceEvents(int max)
{
    int delivered = 0;
    while (delivered < max) {
        DEVICE_EVENT event;
        PopDeviceEvent(&event);
        if (event.Type == 0)
            break;
        DispatchDeviceEvent(event);
        ++delivered;
    }
    return delivered;
}

// Every callback but the processed-job one answers with nothing.
void CDeviceEventListener::OnDeviceJobScheduled(int) {}
void CDeviceEventListener::OnDeviceConnectDone(CONNECT_MODES) {}
void CDeviceEventListener::OnDeviceConnectFailed(CONNECT_MODES) {}
void CDeviceEventListener::OnDeviceConnectCanceled(CONNECT_MODES) {}
void CDeviceEventListener::OnDeviceDisconnectDone() {}
void CDeviceEventListener::OnDeviceDisconnectFailed() {}
void CDeviceEventListener::OnDeviceResumeDone(RESUME_MODES) {}
void CDeviceEventListener::OnDeviceResumeFailed(RESUME_MODES) {}
void CDeviceEventListener::OnDeviceHaltDone(U64, HALT_REASONS) {}
void CDeviceEventListener::OnDeviceHaltFailed() {}
void CDeviceEventListener::OnDeviceResetDone(U64, RESET_MODES) {}
void CDeviceEventListener::OnDeviceResetFailed(U64, RESET_MODES) {}
void CDeviceEventListener::OnDeviceRunToSymbolDone(U64) {}
void CDeviceEventListener::OnDeviceRunToSymbolFailed(U64) {}
void CDeviceEventListener::OnDeviceStepInstDone(U64) {}
void CDeviceEventListener::OnDeviceStepInstFailed(U64) {}
void CDeviceEventListener::OnDeviceStepIntoDone(U64) {}
void CDeviceEventListener::OnDeviceStepIntoFailed(U64) {}
void CDeviceEventListener::OnDeviceStepOverDone(U64) {}
void CDeviceEventListener::OnDeviceStepOverFailed(U64) {}
void CDeviceEventListener::OnDeviceStepOutDone(U64) {}
void CDeviceEventListener::OnDeviceStepOutFailed(U64) {}
void CDeviceEventListener::OnDeviceStepped(U64) {}
void CDeviceEventListener::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) {}
void CDeviceEventListener::OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int) {}
void CDeviceEventListener::OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) {}
void CDeviceEventListener::OnDeviceReadMemFailed(U64, U32, const char*) {}
void CDeviceEventListener::OnDeviceWriteMemDone(U64, U32, U8*) {}
void CDeviceEventListener::OnDeviceWriteMemFailed(U64, U32, U8*) {}
void CDeviceEventListener::OnDeviceWriteMemMultipleDone(U32, U64*, U8*) {}
void CDeviceEventListener::OnDeviceWriteMemMultipleFailed(U32, U64*, U8*) {}
void CDeviceEventListener::OnDeviceReadSysRegDone(const char*, U64) {}
void CDeviceEventListener::OnDeviceReadSysRegFailed(const char*) {}
void CDeviceEventListener::OnDeviceWriteRegsDone(U32, U32*, U64*) {}
void CDeviceEventListener::OnDeviceWriteRegsFailed(U32, U32*, U64*) {}
void CDeviceEventListener::OnDeviceWriteSysRegDone(const char*, U64) {}
void CDeviceEventListener::OnDeviceWriteSysRegFailed(const char*) {}
void CDeviceEventListener::OnDeviceReadRegsDone(U32, U32*, U64*, U8*) {}
void CDeviceEventListener::OnDeviceReadRegsFailed(U32, U32*) {}
void CDeviceEventListener::OnSymDataReadDone(const ELF_SYM_LOC*, U32, const char*, const U8*) {}
void CDeviceEventListener::OnSymDataReadFailed(const ELF_SYM_LOC*, U32, const char*) {}
void CDeviceEventListener::OnDeviceWriteVectorCatchDone(U32) {}
void CDeviceEventListener::OnDeviceWriteVectorCatchFailed(U32) {}
void CDeviceEventListener::OnDeviceStartInstTraceDone() {}
void CDeviceEventListener::OnDeviceStartInstTraceFailed() {}
void CDeviceEventListener::OnDeviceStopInstTraceDone() {}
void CDeviceEventListener::OnDeviceStopInstTraceFailed() {}
void CDeviceEventListener::OnDeviceFlushInstTraceDone() {}
void CDeviceEventListener::OnDeviceFlushInstTraceFailed() {}
void CDeviceEventListener::OnDeviceReadInstStatsDone(U32, U64*, int, U64, U64, void*, void*) {}
void CDeviceEventListener::OnDeviceReadInstStatsFailed(U32, U64*) {}
void CDeviceEventListener::OnDeviceReadInstTraceDone(U32, int, int, int, U64*, void*, int) {}
void CDeviceEventListener::OnDeviceReadInstTraceFailed(U32) {}
void CDeviceEventListener::OnDeviceStartSWODone(U32, U32, U32) {}
void CDeviceEventListener::OnDeviceStartSWOFailed(U32, U32, U32) {}
void CDeviceEventListener::OnDeviceStopSWODone(U32) {}
void CDeviceEventListener::OnDeviceStopSWOFailed(U32) {}
void CDeviceEventListener::OnDeviceReadSWODone(U32, U32, int, U8*) {}
void CDeviceEventListener::OnDeviceReadSWOFailed(U32, U32) {}
void CDeviceEventListener::OnDeviceGetSWOSpeedsDone(U32, U32, U32*) {}
void CDeviceEventListener::OnDeviceGetSWOSpeedsFailed(U32, U32, U32*) {}
void CDeviceEventListener::OnDeviceStartKVBDone(U32, U64*, int, int) {}
void CDeviceEventListener::OnDeviceStartKVBFailed(U32, U64*, int, int) {}
void CDeviceEventListener::OnDeviceStopKVBDone() {}
void CDeviceEventListener::OnDeviceStopKVBFailed() {}
void CDeviceEventListener::OnDeviceReadKVBDone(U32, int, U8*) {}
void CDeviceEventListener::OnDeviceReadKVBFailed(U32) {}
void CDeviceEventListener::OnDeviceStartPowerTraceDone(U32, int, U32, U32) {}
void CDeviceEventListener::OnDeviceStartPowerTraceFailed(U32, U32, U32, U32) {}
void CDeviceEventListener::OnDeviceStopPowerTraceDone() {}
void CDeviceEventListener::OnDeviceStopPowerTraceFailed() {}
void CDeviceEventListener::OnDeviceReadPowerTraceDone(U32, int, U64*) {}
void CDeviceEventListener::OnDeviceReadPowerTraceFailed(U32) {}
void CDeviceEventListener::OnDeviceFlushPowerTraceDone() {}
void CDeviceEventListener::OnDeviceFlushPowerTraceFailed() {}
void CDeviceEventListener::OnDeviceStartVDXDone() {}
void CDeviceEventListener::OnDeviceStartVDXFailed() {}
void CDeviceEventListener::OnDeviceStopVDXDone() {}
void CDeviceEventListener::OnDeviceStopVDXFailed() {}
void CDeviceEventListener::OnDeviceWriteVDXDone(U32, U32, U8*) {}
void CDeviceEventListener::OnDeviceWriteVDXFailed(U32, U32, int, U8*) {}
void CDeviceEventListener::OnDeviceReadVDXDone(U32, U32, int, U8*) {}
void CDeviceEventListener::OnDeviceReadVDXFailed(U32, U32) {}
void CDeviceEventListener::OnDeviceSetBPDone(U64) {}
void CDeviceEventListener::OnDeviceSetBPFailed(U64) {}
void CDeviceEventListener::OnDeviceSetBPsDone(U32, U64*) {}
void CDeviceEventListener::OnDeviceSetBPsFailed(U32, U64*) {}
void CDeviceEventListener::OnDeviceClearBPDone(U64) {}
void CDeviceEventListener::OnDeviceClearBPFailed(U64) {}
void CDeviceEventListener::OnDeviceClearBPsDone(U32, U64*) {}
void CDeviceEventListener::OnDeviceClearBPsFailed(U32, U64*) {}
void CDeviceEventListener::OnDeviceClearAllBPsDone() {}
void CDeviceEventListener::OnDeviceClearAllBPsFailed() {}
void CDeviceEventListener::OnDeviceResetBPsDone() {}
void CDeviceEventListener::OnDeviceResetBPsFailed() {}
void CDeviceEventListener::OnDeviceSetWPsDone(U32, WP*) {}
void CDeviceEventListener::OnDeviceSetWPsFailed(U32, WP*) {}
void CDeviceEventListener::OnDeviceClearWPsDone(U32, WP*) {}
void CDeviceEventListener::OnDeviceClearWPsFailed(U32, WP*) {}
void CDeviceEventListener::OnDeviceClearAllWPsDone() {}
void CDeviceEventListener::OnDeviceClearAllWPsFailed() {}
void CDeviceEventListener::OnDeviceConfigureDone(const char*) {}
void CDeviceEventListener::OnDeviceConfigureFailed(const char*) {}
void CDeviceEventListener::OnDeviceSetConfigParamStrDone(DEV_CONFIG_PARAMS, const char*) {}
void CDeviceEventListener::OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS, I64) {}
void CDeviceEventListener::OnDeviceSetConfigParamStrFailed(DEV_CONFIG_PARAMS, const char*) {}
void CDeviceEventListener::OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS, I64) {}
void CDeviceEventListener::OnDeviceExecCmdDone(const char*) {}
void CDeviceEventListener::OnDeviceExecCmdFailed(const char*, const char*) {}
void CDeviceEventListener::OnDeviceSetExecStateDone(U64, U8, U64, U8) {}
void CDeviceEventListener::OnDeviceSetExecStateFailed(U64, U8, U64, U8) {}
void CDeviceEventListener::OnDeviceResetExecStateDone() {}
void CDeviceEventListener::OnDeviceResetExecStateFailed() {}
void CDeviceEventListener::OnDeviceGetDeviceInfoDone(const char*, U32) {}
void CDeviceEventListener::OnDeviceGetDeviceInfoFailed(const char*) {}
void CDeviceEventListener::OnDeviceMeasureCoreSpeedDone(I64) {}
void CDeviceEventListener::OnDeviceMeasureCoreSpeedFailed() {}
void CDeviceEventListener::OnDeviceEvalBPCondition(U64) {}
void CDeviceEventListener::OnDeviceConfigParamChanged(int, int) {}
void CDeviceEventListener::OnDeviceInstTraceFailed(int, int) {}
void CDeviceEventListener::OnDeviceConnectionLost() {}
void CDeviceEventListener::OnDeviceAboutToDisconnect() {}
void CDeviceEventListener::OnDeviceAboutToStep() {}
void CDeviceEventListener::OnDeviceAboutToResume(RESUME_MODES) {}
void CDeviceEventListener::OnDeviceEndianessChanged(int, int) {}
void CDeviceEventListener::OnDeviceLogMsg(const char*, MSG_FLAGS) {}
void CDeviceEventListener::OnDeviceSetStatusMsg(const char*) {}
void CDeviceEventListener::OnDeviceSetProgressMsg(const char*) {}
void CDeviceEventListener::OnDeviceStartProgress(int, int) {}
void CDeviceEventListener::OnDeviceEndProgress() {}
void CDeviceEventListener::OnDeviceSetProgressValue(int) {}
void CDeviceEventListener::OnDeviceSemihostingRequest(U64, U64) {}
void CDeviceEventListener::OnDeviceWPStateChanged() {}
void CDeviceEventListener::OnDeviceBPStateChanged() {}
void CDeviceEventListener::OnDeviceTPStateChanged() {}
void CDeviceEventListener::OnDeviceWriteAccess(bool) {}
