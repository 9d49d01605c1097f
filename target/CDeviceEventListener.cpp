/*
 * Keeps the list of listeners and carries finished jobs and other device events from the event
 * ring to them. DrainDeviceEvents pops events and DispatchDeviceEvent sorts them: a finished job
 * goes through DispatchJobEvent, which drops or redirects some jobs and walks the list with the
 * rest, while other events go straight to their callback. In each listener OnDeviceJobProcessed
 * turns the job into calls specific to its type, using the job type table. The list, the walk
 * depth and the data manager pointer are plain globals without a lock, so everything here relies
 * on staying on one thread. A job record is released only after its delivery has returned.
 */
#include "target/CDeviceEventListener.h"

#include "target/ActiveTask.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"

#include <QtGlobal>

namespace {

// The first node is the static g_head and the others come from new. A null listener marks either
// the end place or a hole left by a destroyed listener.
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
// Set when a destructor empties a node during a walk; it tells the outermost walk to call
// CloseHoles.
bool g_holesLeft = false;

// Not owned. It is a second route beside the list: read jobs go through this pointer alone, while
// the same object still hears other jobs through its list node.
CDeviceEventListener* g_dataManager = nullptr;

// The search starts behind g_head, so the static head can't be handed to delete. Call it only
// while no walk is running, because a walk may be standing on the node.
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

// Removes empty nodes but keeps g_head and the end place. With A, hole, hole, C, end in the list,
// both holes go and A, C, end remain.
void CloseHoles()
{
    ListenerNode* prev = &g_head;
    while (ListenerNode* node = prev->next) {
        // The check of node->next spares the last node, which is empty by rule and must stay for
        // the next registration.
        if (!node->listener && node->next) {
            prev->next = node->next;
            delete node;
        } else {
            // prev moves on only past a node that is kept; after a deletion it stays, so the node
            // that moved up is examined too and neighbouring holes both go.
            prev = node;
        }
    }
    g_holesLeft = false;
}

// Walks can nest, since a callback may dispatch another event. A listener constructed by a
// callback takes the first free place: if that lies ahead of the current node this walk still
// reaches it, if behind it is first called by the next walk.
template <typename F>
void ForEachListener(F&& call)
{
    ++g_walkDepth;
    for (ListenerNode* node = &g_head; node; node = node->next) {
        // The node is read afresh at each step, so a listener destroyed by an earlier callback is
        // skipped.
        if (CDeviceEventListener* listener = node->listener)
            call(listener);
    }
    // Only the outermost walk may close holes; an inner one would delete nodes on which an outer
    // walk still stands.
    if (--g_walkDepth == 0 && g_holesLeft)
        CloseHoles();
}

// Keeps the low 32 bits and reads them as signed, so a negative number survives the 64-bit event
// field: 0xFFFFFFFF comes back as -1, whatever the upper half holds.
int Int32(U64 value)
{
    return int(U32(value));
}

} // namespace

// Only the pointer is stored and no callback is made, as the derived part of the object does not
// exist yet. Filling a hole during a walk does no harm, although g_holesLeft stays set: CloseHoles
// looks at the listener again and keeps the node.
CDeviceEventListener::CDeviceEventListener()
{
    ListenerNode* node = &g_head;
    while (node && node->listener)
        node = node->next;
    if (!node)
        return;
    node->listener = this;
    // True only when the end place was taken; a refilled hole or g_head already has a successor.
    // The new empty node restores the rule that the list ends with a free place.
    if (!node->next)
        node->next = new ListenerNode{nullptr, nullptr};
}

CDeviceEventListener::~CDeviceEventListener()
{
    // The data manager drops the requests of a listener before it goes.
    CDeviceDataManager::ListenerGone(this);
    // Without this the next finished read would be delivered through a dangling pointer.
    if (g_dataManager == this)
        g_dataManager = nullptr;
    for (ListenerNode* node = &g_head; node; node = node->next) {
        if (node->listener != this)
            continue;
        node->listener = nullptr;
        // g_head is static and can't be unlinked; it stays empty until the next constructor fills
        // it, which is why a new listener can land at the front of the list.
        if (node != &g_head) {
            if (g_walkDepth > 0)
                g_holesLeft = true;
            else
                Unlink(node);
        }
        // The constructor enters an object once, so there is no second node to look for.
        return;
    }
}

// Replaces the earlier pointer without taking ownership. With null, finished reads are dropped in
// DispatchJobEvent.
void CDeviceEventListener::SetDataManagerListener(CDeviceEventListener* listener)
{
    g_dataManager = listener;
}

CDeviceEventListener* CDeviceEventListener::DataManagerListener()
{
    return g_dataManager;
}

// Asked by OnDeviceJobProcessed before anything else is done with such a reset, so a listener
// answering false gets neither the done or failed callback nor the state change calls for it.
bool CDeviceEventListener::HearsResetForDownload() const
{
    return false;
}

int CDeviceEventListener::ListenerCount()
{
    int count = 0;
    for (ListenerNode* node = &g_head; node; node = node->next)
        count += node->listener != nullptr;
    return count;
}

// The order is fixed: write access first, then the done or failed callback, then breakpoint,
// watchpoint and tracepoint changes, and the step last. An override that does not call this base
// version receives none of them for that job.
void CDeviceEventListener::OnDeviceJobProcessed(DEVICE_JOB* job)
{
    if (!job)
        return;
    const int type = job->Type;
    if (type == JT_RESET && job->Arg[0] == RM_RESET_FOR_DOWNLOAD && !HearsResetForDownload())
        return;

    const JOB_TYPE_INFO& info = GetJobTypeInfo(type);
    // The status is not consulted, so a failed write is announced as well. A job with both notes
    // causes one call, with true for registers.
    if (info.notes & (JN_MEMORY_WRITTEN | JN_REGS_WRITTEN)) {
        CDevice* device = CDevice::Current();
        if (device && device->IsSessionReady())
            OnDeviceWriteAccess((info.notes & JN_REGS_WRITTEN) != 0);
    }
    // A type without a report function has no done or failed callback, though its notes below
    // still count. Any status other than JOB_STATUS_DONE is reported as not done.
    if (info.report)
        info.report(*this, *job, job->Status == JOB_STATUS_DONE);
    if (info.notes & JN_BP_CHANGED)
        OnDeviceBPStateChanged();
    if (info.notes & JN_WP_CHANGED)
        OnDeviceWPStateChanged();
    if (info.notes & JN_TP_CHANGED)
        OnDeviceTPStateChanged();
    // Result[0] holds the new program counter, which is meaningful only for a step that succeeded;
    // hence the status check that the other notes lack.
    if ((info.notes & JN_STEPPED) && job->Status == JOB_STATUS_DONE)
        OnDeviceStepped(U64(job->Result[0]));
}

// The checks depend on their order: the job is validated before its fields are used, the halt
// report is taken before a stale halt is dropped, and discarded jobs are sorted out before reads
// are forwarded, so that a cancelled read is not delivered as a finished one.
void DispatchJobEvent(DEVICE_JOB* job)
{
    CDevice* device = CDevice::Current();
    if (!device || !IsJobParamValid(device, job))
        return;
    // Taken now, stale or not: from here on the windows know as much of the
    // halt as they ever will.
    if (job->Type == JT_HALT)
        device->OnHaltReportTaken(*job);
    if (IsStaleJobEvent(job)) {
        qDebug("Skipping job event %s", GetJobTypeName(job->Type));
        return;
    }
    // A read cancelled while queued reaches no listener; the data manager,
    // which asked for it, learns that it will not come.
    if (job->Status == JOB_STATUS_DISCARDED) {
        CDeviceDataManager::ReadDiscarded(*job);
        return;
    }
    // Reads bypass the list: other listeners are not told, and without a data manager the result
    // is dropped.
    if (job->Type == JT_READ_REGS || job->Type == JT_READ_MEM) {
        if (CDeviceEventListener* dataManager = g_dataManager)
            dataManager->OnDeviceJobProcessed(job);
        return;
    }
    // The target stopped on its own: every window sees the processor's
    // context, not a task's the user had chosen.
    if (job->Status == JOB_STATUS_DONE && (job->Type == JT_HALT || job->Type == JT_RESET || IsStepJobType(job->Type)))
        LeaveTaskContextForTargetEvent();
    // Computed once before the walk, so all listeners read the same answer even if an earlier
    // callback moves the target on. It is 1 only if the session is ready and the processor still
    // stands where the reset reported: Result[0] of 0x100 with a program counter of 0x100 gives 1,
    // with 0x104 it gives 0.
    if (job->Type == JT_RESET) {
        job->Result[kResetStoppedThere] =
            device->IsSessionReady() && device->GetProcessorPC() == job->Result[0] ? 1 : 0;
    }
    ForEachListener([job](CDeviceEventListener* listener) { listener->OnDeviceJobProcessed(job); });
}

bool IsStaleJobEvent(const DEVICE_JOB* job)
{
    // The cast to unsigned also catches negative types: -1 becomes 4294967295, which is beyond
    // JT_LAST. This keeps bad types away from the table lookup in OnDeviceJobProcessed.
    if (!job || U32(job->Type) >= JT_LAST)
        return true;
    const int type = job->Type;
    // This mode and the hardware-only reset below are dropped whatever their status, so listeners
    // hear of neither success nor failure.
    if (type == JT_CONNECT && job->Arg[0] == CM_CONNECT_ONLY)
        return true;
    if (type == JT_RESET && job->Arg[0] == RM_HARDWARE_ONLY)
        return true;
    // Only halts and steps claim that the target stands at a certain address; other jobs can't be
    // outdated in this sense and pass.
    if (type != JT_HALT && !IsStepJobType(type))
        return false;
    // A step the device refused (the target ran, or was not connected) says
    // nothing stale about the target: its caller must learn that it failed.
    if (IsStepJobType(type) && job->Status == JOB_STATUS_FAILED)
        return false;

    CDevice* device = CDevice::Current();
    const bool connected = device && device->IsConnected();
    const bool halted = device && device->IsTargetHaltedCopy();
    const I64 pc = device ? device->GetProcessorPC() : -1;
    // A connected target that runs again, or one standing elsewhere, has outlived the report. A
    // step that ended at 0x1004 is dropped if the program counter is now 0x1010. When not
    // connected, only the address comparison decides.
    if ((connected && !halted) || pc != job->Result[0])
        return true;
    if (type == JT_HALT)
        return false;
    // Reached by steps whose address still matches. They are dropped all the same while a source
    // step is active or another run control event is queued; a matching halt has already passed
    // above.
    return (device && device->IsSourceStepActive()) || IsRunControlEventQueued();
}

void DispatchDeviceEvent(const DEVICE_EVENT& event)
{
    const int type = int(U32(event.Type));
    // Here Value1 carries the address of the job record rather than a number.
    if (type == DE_JOB_PROCESSED) {
        auto* job = reinterpret_cast<DEVICE_JOB*>(event.Value1);
        CDevice* device = CDevice::Current();
        if (!job || !device)
            return;
        DispatchJobEvent(job);
        // Runs also when DispatchJobEvent dropped the job, so each record delivered here is given
        // back. Listeners must not keep the job pointer beyond their callback.
        ReleaseDispatchedJob(device, job);
        return;
    }

    // Message events carry a number by which the text is fetched. It is copied once, before the
    // walk, so all listeners get the same text; for other events the buffer stays empty.
    char text[DEVICE_MESSAGE_LENGTH + 1] = {};
    if (type == DE_LOG_MSG || type == DE_STATUS_MSG || type == DE_PROGRESS_MSG)
        CopyEventMessage(U32(event.Value1), text);
    const U64 v1 = event.Value1;
    const U64 v2 = event.Value2;

    // Capturing by reference is fine because the walk ends before this function returns. Addresses
    // and semihosting values are passed in full 64 bits, while counts, modes and identifiers go
    // through Int32.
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
        // An unknown type reaches no callback, yet DrainDeviceEvents still counts it as delivered.
        default:
            break;
        }
    });
}

// The limit keeps a steady stream of events from holding the thread. Events queued while a
// callback runs can be taken in the same call, up to max; with max of 0 or less nothing is popped.
int DrainDeviceEvents(int max)
{
    int delivered = 0;
    while (delivered < max) {
        DEVICE_EVENT event;
        PopDeviceEvent(&event);
        // Type 0 is how the ring says it is empty, so no real event may use it.
        if (event.Type == 0)
            break;
        DispatchDeviceEvent(event);
        // Counts events taken from the ring, including jobs dropped as stale. A result equal to
        // max therefore means that more may be waiting.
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
// Comes in addition to the callback of the particular step type and after it, so one override can
// follow successful steps of different kinds.
void CDeviceEventListener::OnDeviceStepped(U64) {}
void CDeviceEventListener::OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) {}
void CDeviceEventListener::OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int) {}
// Finished memory and register reads are routed to the data manager alone, so overriding their
// callbacks in another listener has no effect through the normal dispatch.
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
// From here down to the semihosting request the callbacks are made by the switch in
// DispatchDeviceEvent and have no finished job behind them.
void CDeviceEventListener::OnDeviceEvalBPCondition(U64) {}
void CDeviceEventListener::OnDeviceConfigParamChanged(int, int) {}
void CDeviceEventListener::OnDeviceInstTraceFailed(int, int) {}
void CDeviceEventListener::OnDeviceConnectionLost() {}
void CDeviceEventListener::OnDeviceAboutToDisconnect() {}
void CDeviceEventListener::OnDeviceAboutToStep() {}
void CDeviceEventListener::OnDeviceAboutToResume(RESUME_MODES) {}
void CDeviceEventListener::OnDeviceEndianessChanged(int, int) {}
// The text lies in a local buffer of DispatchDeviceEvent, as it does for the status and progress
// messages; a listener that wants to keep it must copy it.
void CDeviceEventListener::OnDeviceLogMsg(const char*, MSG_FLAGS) {}
void CDeviceEventListener::OnDeviceSetStatusMsg(const char*) {}
void CDeviceEventListener::OnDeviceSetProgressMsg(const char*) {}
void CDeviceEventListener::OnDeviceStartProgress(int, int) {}
void CDeviceEventListener::OnDeviceEndProgress() {}
void CDeviceEventListener::OnDeviceSetProgressValue(int) {}
void CDeviceEventListener::OnDeviceSemihostingRequest(U64, U64) {}
// The three state change calls follow the done or failed callback and come after failed jobs too,
// so an override should look up the present state rather than assume success.
void CDeviceEventListener::OnDeviceWPStateChanged() {}
void CDeviceEventListener::OnDeviceBPStateChanged() {}
void CDeviceEventListener::OnDeviceTPStateChanged() {}
// Comes before the done or failed callback of the same job, and only while the session is ready.
void CDeviceEventListener::OnDeviceWriteAccess(bool) {}
