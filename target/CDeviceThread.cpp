// The device thread: its start, the batch loop that takes jobs from the
// rings, the pre-checks, completion and hand-over of each job, and the stop.
#include "target/CDevice.h"

#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

namespace {

constexpr int kJobsPerBatch = 100;
// Sleep between batches while connected, so halts and resumes are noticed.
constexpr int kConnectedWaitMs = 10;

} // namespace

void CDevice::run()
{
    InitDeviceThread();
    while (!m_stopRequest.load(std::memory_order_acquire)) {
        int processed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_threadLock);
            // What other threads changed between the batches, published
            // before readers are sent to the copies.
            PublishTableCopies();
            m_inBatch.store(true, std::memory_order_release);
            processed = ProcessJobBatch();
            PublishTableCopies();
            m_inBatch.store(false, std::memory_order_release);
        }
        // The halt handling of the batch may have ended a step, halted the
        // target or completed the start-up a waiter looks at.
        NotifyDeviceStateWaiters();
        if (processed < kJobsPerBatch)
            WaitForWakeUp(IsConnected() ? kConnectedWaitMs : -1);
    }

    {
        std::lock_guard<std::recursive_mutex> lock(m_threadLock);
        if (IsConnected()) {
            StopStreamingAndTrace();
            if (!IsConnectionLost()) {
                Traxo().TRAXOARM_ClrBPEx(-1);
                Traxo().TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
            }
            ResetConnectionState();
        }
        CloseProbe();
    }
    m_threadRunning.store(false, std::memory_order_release);
    NotifyDeviceStateWaiters();
}

void CDevice::InitDeviceThread()
{
    m_threadId.store(std::this_thread::get_id(), std::memory_order_release);
    // The device thread keeps the inherited priority: on Linux a lower
    // QThread priority has no effect for normal threads.
    if (!IsTraxoApiLoaded())
        LoadTraxoApi();
    if (IsTraxoApiLoaded()) {
        const TraxoApi& api = Traxo();
        m_config.traxoLibVersion.store(api.TRAXOARM_GetDLLVersion(), std::memory_order_release);
        m_config.traxoNumDevices.store(api.TRAXOARM_DEVICE_GetInfo(-1, nullptr), std::memory_order_release);
        m_config.pfByteOrder.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_BYTE_ORDER), std::memory_order_release);
        m_config.pfBMALevel.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL), std::memory_order_release);
        m_config.pfWebServer.store(api.TRAXO_GetpFunc(TRAXO_PFUNC_WEB_SERVER), std::memory_order_release);
        UpdateTraxoLibPath(TraxoLibraryFileName());
        UpdateSupportedCoresList();
    }
    ResetConnectionState();
}

void CDevice::StopStreamingAndTrace()
{
    if (!IsConnected())
        return;
    StopVDX();
    StopKVB();
    StopSWOTrace(0xFFFFFFFFu);
    StopSimpleInstTrace();
}

void CDevice::CloseProbe()
{
    if (m_probeOpen.exchange(false, std::memory_order_acq_rel) && IsTraxoApiLoaded())
        Traxo().TRAXOARM_Close();
}

int CDevice::ProcessJobBatch()
{
    DeviceJobRings& rings = *m_rings;
    int processed = 0;
    for (; processed < kJobsPerBatch; ++processed) {
        CheckHandleNotifications();
        CheckHandleHalt();

        if (!IsMarkedRunning() && IsConnected() && !m_haltHandling.load(std::memory_order_acquire)) {
            const int status = PollTargetHaltStatus(5000);
            if (status == -1) {
                OnInvalidHaltStatus();
            } else if (status == 0) {
                m_running.store(true, std::memory_order_release);
                m_halted.store(false, std::memory_order_release);
                m_haltedCopy.store(false, std::memory_order_release);
                PostNotificationJobValues(this, JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
            }
        }

        DEVICE_JOB* job = nullptr;
        int ring = 0;
        U32 index = 0;
        for (; ring < JOB_RING_COUNT; ++ring) {
            index = rings.readIndex[ring].load(std::memory_order_relaxed);
            DEVICE_JOB* slot = &rings.jobs[ring][index];
            // A slot already taken is still waiting for its report to be
            // delivered: the ring has wrapped onto it and holds nothing new.
            if (LoadJobType(slot) != 0 && !(LoadJobFlags(slot) & JOB_FLAG_TAKEN) && IsJobParamValid(this, slot)) {
                job = slot;
                break;
            }
        }
        if (!job)
            break;
        // Noted as running before it leaves the queued part of its ring, so
        // waiters see it all the way until it has finished.
        m_takenJobType.store(LoadJobType(job), std::memory_order_release);
        rings.activeSeqNo.store(LoadJobSeqNo(job) + 1, std::memory_order_release);
        rings.readIndex[ring].store((index + 1) % JOB_RING_SIZE, std::memory_order_release);
        FlagsOf(job).fetch_or(JOB_FLAG_TAKEN, std::memory_order_acq_rel);
        ProcessJob(job);
        // Whoever waits for the job finds the tables as it left them.
        PublishTablesInBatch();
        m_takenJobType.store(0, std::memory_order_release);
        rings.activeSeqNo.store(0, std::memory_order_release);
        rings.finishedCount.fetch_add(1, std::memory_order_acq_rel);
        NotifyDeviceStateWaiters();
    }
    return processed;
}

void CDevice::ProcessJob(DEVICE_JOB* job)
{
    if (!(LoadJobFlags(job) & JOB_FLAG_PENDING)) {
        // Cancelled while queued. The data manager has marked the bytes or
        // registers of a read as on their way and queues later requests of
        // them behind it: it hears that the read will not come (and nobody
        // else does), so it can ask again.
        const int type = job->Type;
        if ((type == JT_READ_MEM || type == JT_READ_REGS || type == JT_READ_SYS_REG) && !IsJobEventMuted(type)) {
            job->Status = JOB_STATUS_DISCARDED;
            HandOverReport(job);
            return;
        }
        ReleaseJob(this, job);
        return;
    }
    const int precheck = PrecheckJob(job);
    const int rc = precheck == 0 ? ExecuteJob(job) : precheck == 1 ? 0 : -1;
    CompleteJob(job, rc);
}

int CDevice::PrecheckJob(DEVICE_JOB* job)
{
    const int type = job->Type;
    if (type == JT_HALT && IsTargetHalted())
        return 1;
    // A step asked for while a source step runs to its hidden breakpoint
    // (its resume still queued behind this job) would step from where that
    // one stopped and leave it half done: refused, and said so.
    if (IsStepJobType(type) && m_sourceStepActive.load(std::memory_order_acquire)) {
        LogInfoMsg("Step in progress: %s refused", GetJobTypeName(type));
        return -1;
    }
    if (type == JT_RESET || type == JT_HALT || type == JT_CONTINUE || IsStepJobType(type)) {
        CancelPendingJobs(this, 2, JT_ANY);
        CancelPendingJobs(this, 1, JT_ANY);
    }
    if (type == JT_START_KVB)
        CancelPendingJobs(this, 1, JT_READ_KVB);
    if (type == JT_START_POWER_TRACE)
        CancelPendingJobs(this, 1, JT_READ_POWER_TRACE);
    return 0;
}

void CDevice::CompleteJob(DEVICE_JOB* job, int rc)
{
    job->Status = rc == -1 ? JOB_STATUS_FAILED : rc >= 0 ? JOB_STATUS_DONE : JOB_STATUS_DISCARDED;
    if (job->Status == JOB_STATUS_DISCARDED) {
        ReleaseJob(this, job);
        return;
    }
    const int type = job->Type;
    if (type == JT_RESET || IsStepJobType(type))
        job->Result[0] = GetProcessorPC();
    // Halts are reported by the halt handling, and a step that continues as
    // a run is completed when it halts.
    if (type == JT_HALT || type == JT_RUN_TO
        || ((type == JT_STEP_INTO || type == JT_STEP_OVER || type == JT_STEP_OUT) && rc == 1)) {
        // A run-to that could not start leaves the target halted where it
        // was; that halt is what the listeners are waiting for.
        if (type == JT_RUN_TO && rc == -1 && IsSessionReady() && IsTargetHaltedCopy())
            PostHaltNotification(GetProcessorPC(), HR_HALTED);
        ReleaseJob(this, job);
        return;
    }
    const bool muted = IsJobEventMuted(type);
    if (type == JT_WRITE_REGS && !muted)
        OnStepped();
    if (muted) {
        ReleaseJob(this, job);
        return;
    }
    HandOverReport(job);
}

void CDevice::HandOverReport(DEVICE_JOB* job)
{
    if (PostJobProcessed(job) != 0) {
        ReleaseJob(this, job);
        return;
    }
    // Hand the record over. The pending bit is cleared only now, so a waiter
    // that sees it clear finds the report in the event ring (or queued for
    // it); from here on the record is touched only by whichever side
    // finishes last.
    U32 flags = LoadJobFlags(job);
    while (!FlagsOf(job).compare_exchange_weak(flags, (flags | JOB_FLAG_DEVICE_DONE) & ~JOB_FLAG_PENDING,
                                               std::memory_order_acq_rel)) {
    }
    if (flags & JOB_FLAG_DISPATCHED)
        ReleaseJob(this, job);
}

void CDevice::OnInvalidHaltStatus()
{
    if (!IsConnected())
        return;
    LogWarnMsg("Invalid connection status received");
    if (m_connectionLost.exchange(true, std::memory_order_acq_rel))
        return;
    NoteLinkLost();
    m_haltedCopy.store(false, std::memory_order_release);
    CancelPendingJobs(this, -1, JT_ANY);
    PostConnectionLostEvent();
}
