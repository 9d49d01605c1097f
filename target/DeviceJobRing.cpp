#include "target/DeviceJobRing.h"

#include "foundation/UiThread.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

std::atomic_ref<I32> TypeOf(DEVICE_JOB* job)
{
    return std::atomic_ref<I32>(job->Type);
}

std::atomic_ref<U64> SeqNoOf(DEVICE_JOB* job)
{
    return std::atomic_ref<U64>(job->SeqNo);
}

bool IsValidType(int type)
{
    return U32(type) - 1u < 63u;
}

bool IsInArray(const DEVICE_JOB* job, const DEVICE_JOB* first, size_t count)
{
    const auto p = reinterpret_cast<uintptr_t>(job);
    const auto begin = reinterpret_cast<uintptr_t>(first);
    const auto end = begin + count * sizeof(DEVICE_JOB);
    return p >= begin && p < end && (p - begin) % sizeof(DEVICE_JOB) == 0;
}

// Copies everything but the published words, which the caller stores
// atomically afterwards.
void CopyBody(DEVICE_JOB* to, const DEVICE_JOB* from)
{
    to->Ring = from->Ring;
    to->Status = from->Status;
    std::memcpy(to->Result, from->Result, sizeof to->Result);
    std::memcpy(to->Arg, from->Arg, sizeof to->Arg);
    std::memcpy(to->DynParam, from->DynParam, sizeof to->DynParam);
    std::memcpy(to->DynParamSize, from->DynParamSize, sizeof to->DynParamSize);
    to->Reserved = from->Reserved;
}

void FreeParams(DEVICE_JOB* job)
{
    for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
        if (job->DynParam[i])
            std::free(job->DynParam[i]);
        job->DynParam[i] = nullptr;
        job->DynParamSize[i] = 0;
    }
}

// The number of queued, not yet taken, jobs of a ring, as seen without a
// lock. Equal indexes mean an empty ring, or a full one when the slot at the
// read index holds a job not yet taken.
U32 QueuedCount(DeviceJobRings& rings, int r)
{
    const U32 read = rings.readIndex[r].load(std::memory_order_acquire);
    const U32 write = rings.writeIndex[r].load(std::memory_order_acquire);
    const U32 count = (write + JOB_RING_SIZE - read) % JOB_RING_SIZE;
    if (count != 0)
        return count;
    DEVICE_JOB* slot = &rings.jobs[r][read];
    if (TypeOf(slot).load(std::memory_order_acquire) != 0 && !(FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_TAKEN))
        return JOB_RING_SIZE;
    return 0;
}

enum class JobWaitEnd { Done, Stopped, TimedOut };

// Device events a poster waiting for room delivers per look at the ring.
constexpr int kRoomDrainBatch = 100;

// Sleeps until finished() holds, the device thread stops or more than
// timeoutMs pass.
JobWaitEnd WaitForJobState(CDevice* device, const std::function<bool()>& finished, bool pumpEvents, I64 timeoutMs)
{
    JobWaitEnd end = JobWaitEnd::TimedOut;
    WaitForDeviceState(
        [&] {
            if (finished())
                end = JobWaitEnd::Done;
            else if (!device->IsThreadRunning() || device->IsStopRequested())
                end = JobWaitEnd::Stopped;
            return end != JobWaitEnd::TimedOut;
        },
        pumpEvents ? DeviceWaitEvents::All : DeviceWaitEvents::None, timeoutMs);
    return end;
}

} // namespace

int LoadJobType(const DEVICE_JOB* job)
{
    return std::atomic_ref<I32>(const_cast<DEVICE_JOB*>(job)->Type).load(std::memory_order_acquire);
}

U32 LoadJobFlags(const DEVICE_JOB* job)
{
    return std::atomic_ref<U32>(const_cast<DEVICE_JOB*>(job)->Flags).load(std::memory_order_acquire);
}

U64 LoadJobSeqNo(const DEVICE_JOB* job)
{
    return std::atomic_ref<U64>(const_cast<DEVICE_JOB*>(job)->SeqNo).load(std::memory_order_relaxed);
}

int ScheduleJob(CDevice* device, DEVICE_JOB* job)
{
    if (!job)
        return -1;
    if (!device || !IsValidType(job->Type)) {
        FreeOfferedJobParams(job);
        return -1;
    }
    const int type = job->Type;
    // A job without its required parameter would never be taken and would
    // block its ring for good.
    if (JobNeedsFirstParam(type) && (!job->DynParam[0] || job->DynParamSize[0] == 0)) {
        CDevice::LogWarnMsg("Job %s not scheduled. Missing parameter.", GetJobTypeName(type));
        FreeOfferedJobParams(job);
        return -1;
    }

    DeviceJobRings& rings = device->Rings();
    const U32 r = GetJobQueueClass(type);
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(rings.scheduleLock);
        const U32 w = rings.writeIndex[r].load(std::memory_order_relaxed);
        DEVICE_JOB* slot = &rings.jobs[r][w];
        full = TypeOf(slot).load(std::memory_order_acquire) != 0;
        if (!full) {
            rings.writeIndex[r].store((w + 1) % JOB_RING_SIZE, std::memory_order_release);
            const U64 seqNo = rings.jobCounter.fetch_add(1, std::memory_order_relaxed);
            CopyBody(slot, job);
            slot->Ring = r;
            SeqNoOf(slot).store(seqNo, std::memory_order_relaxed);
            FlagsOf(slot).store((job->Flags & ~(JOB_FLAGS_INTERNAL)) | JOB_FLAG_PENDING, std::memory_order_relaxed);
            TypeOf(slot).store(type, std::memory_order_release);

            job->SeqNo = seqNo;
            job->Ring = r;
            for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
                job->DynParam[i] = nullptr;
                job->DynParamSize[i] = 0;
            }
        }
    }
    if (full) {
        CDevice::LogWarnMsg("Job %s not scheduled. Queue is full.", GetJobTypeName(type));
        FreeOfferedJobParams(job);
        return -1;
    }
    PostJobScheduledEvent(type);
    device->SignalWakeUp();
    return 0;
}

int ScheduleJobWhenRoom(CDevice* device, DEVICE_JOB* job)
{
    if (!device || !job || !IsValidType(job->Type))
        return ScheduleJob(device, job);
    DeviceJobRings& rings = device->Rings();
    const U32 r = GetJobQueueClass(job->Type);
    const auto room = [&] {
        const U32 w = rings.writeIndex[r].load(std::memory_order_acquire);
        return TypeOf(&rings.jobs[r][w]).load(std::memory_order_acquire) == 0;
    };
    const bool ui = IsUiThread();
    // The time-out counts from the last job the device thread finished: a
    // long job ahead (a download of many segments) is waited out.
    U64 finished = rings.finishedCount.load(std::memory_order_acquire);
    while (!room() && device->IsThreadRunning() && !device->IsStopRequested()) {
        const JobWaitEnd end = WaitForJobState(
            device,
            [&] {
                // The reports this thread alone can deliver free the slots.
                while (ui && !room() && DrainDeviceEvents(kRoomDrainBatch) > 0) {
                }
                return room();
            },
            false, GetJobTimeout(job->Type));
        const U64 now = rings.finishedCount.load(std::memory_order_acquire);
        const bool busy = rings.activeSeqNo.load(std::memory_order_acquire) != 0;
        if (end != JobWaitEnd::TimedOut || (now == finished && !busy))
            break;
        finished = now;
    }
    return ScheduleJob(device, job);
}

I64 WaitForJob(CDevice* device, U32 ring, U32 index, bool pumpEvents, I64 timeoutMs)
{
    if (!device || ring >= U32(JOB_RING_COUNT) || index >= JOB_RING_SIZE) {
        CDevice::LogWarnMsg("Job not scheduled. Queue is full.");
        return 0;
    }
    DEVICE_JOB* slot = &device->Rings().jobs[ring][index];
    const int type = TypeOf(slot).load(std::memory_order_acquire);
    const U64 seqNo = SeqNoOf(slot).load(std::memory_order_relaxed);
    if (timeoutMs == -1)
        timeoutMs = GetJobTimeout(type);
    const auto finished = [&] {
        if (!(FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_PENDING))
            return true;
        // Released and reused by a later job: ours has finished.
        if (SeqNoOf(slot).load(std::memory_order_relaxed) != seqNo || TypeOf(slot).load(std::memory_order_acquire) != type)
            return true;
        // A step ends the wait once its source step is over, but only after
        // the device thread has taken it: a step still queued has not begun.
        return IsStepJobType(type) && (FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_TAKEN)
            && device->Rings().activeSeqNo.load(std::memory_order_acquire) != seqNo + 1 && !device->IsSourceStepActive();
    };
    switch (WaitForJobState(device, finished, pumpEvents, timeoutMs)) {
    case JobWaitEnd::Done:
        return I64(seqNo);
    case JobWaitEnd::TimedOut:
        CDevice::LogWarnMsg("Timeout while waiting for Job %s", GetJobTypeName(type));
        return -1;
    case JobWaitEnd::Stopped:
        break;
    }
    return -1;
}

bool IsRunControlJobUnfinished(CDevice* device)
{
    if (!device)
        return false;
    const auto runControl = [](int type) { return IsStepJobType(type) || type == JT_RUN_TO || type == JT_CONTINUE; };
    DeviceJobRings& rings = device->Rings();
    const U32 r = GetJobQueueClass(JT_STEP_OVER);
    const U32 read = rings.readIndex[r].load(std::memory_order_acquire);
    const U32 count = QueuedCount(rings, r);
    for (U32 i = 0; i < count; ++i) {
        DEVICE_JOB* slot = &rings.jobs[r][(read + i) % JOB_RING_SIZE];
        if (runControl(TypeOf(slot).load(std::memory_order_acquire))
            && (FlagsOf(slot).load(std::memory_order_acquire) & (JOB_FLAG_PENDING | JOB_FLAG_TAKEN)) == JOB_FLAG_PENDING)
            return true;
    }
    // The one the device thread runs sits just behind the read index.
    const U64 active = rings.activeSeqNo.load(std::memory_order_acquire);
    DEVICE_JOB* last = &rings.jobs[r][(read + JOB_RING_SIZE - 1) % JOB_RING_SIZE];
    return active != 0 && SeqNoOf(last).load(std::memory_order_relaxed) + 1 == active
        && runControl(TypeOf(last).load(std::memory_order_acquire));
}

I64 WaitForJobOfType(CDevice* device, int type, bool pumpEvents, I64 timeoutMs)
{
    if (!device || !IsValidType(type))
        return 1;
    DeviceJobRings& rings = device->Rings();
    const U32 r = GetJobQueueClass(type);
    // The newest queued job of the type: it finishes after the older ones
    // of its ring.
    int found = -1;
    const U32 read = rings.readIndex[r].load(std::memory_order_acquire);
    const U32 count = QueuedCount(rings, r);
    for (U32 i = 0; i < count; ++i) {
        const U32 index = (read + i) % JOB_RING_SIZE;
        DEVICE_JOB* slot = &rings.jobs[r][index];
        if (TypeOf(slot).load(std::memory_order_acquire) == type
            && (FlagsOf(slot).load(std::memory_order_acquire) & (JOB_FLAG_PENDING | JOB_FLAG_TAKEN)) == JOB_FLAG_PENDING)
            found = int(index);
    }
    if (found < 0) {
        // None queued: the device thread may be running it. It sits just
        // behind the read index of its ring.
        const U64 active = rings.activeSeqNo.load(std::memory_order_acquire);
        const U32 last = (rings.readIndex[r].load(std::memory_order_acquire) + JOB_RING_SIZE - 1) % JOB_RING_SIZE;
        DEVICE_JOB* slot = &rings.jobs[r][last];
        if (active != 0 && SeqNoOf(slot).load(std::memory_order_relaxed) + 1 == active
            && TypeOf(slot).load(std::memory_order_acquire) == type)
            found = int(last);
    }
    if (found < 0)
        return 1;
    DEVICE_JOB* slot = &rings.jobs[r][found];
    if (!IsJobParamValid(device, slot) || !(FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_PENDING))
        return 1;
    return WaitForJob(device, r, U32(found), pumpEvents, timeoutMs);
}

U64 NextJobSeqNo(CDevice* device)
{
    if (!device)
        return 0;
    DeviceJobRings& rings = device->Rings();
    // Jobs are numbered and filled under this lock: once it is ours, every
    // lower number is a complete job in its ring.
    std::lock_guard<std::mutex> lock(rings.scheduleLock);
    return rings.jobCounter.load(std::memory_order_relaxed);
}

bool AreJobsBeforeFinished(CDevice* device, U64 mark)
{
    if (!device)
        return true;
    DeviceJobRings& rings = device->Rings();
    for (int r = 0; r < JOB_RING_COUNT; ++r) {
        // A job taken after these loads keeps its pending bit until it has
        // finished, so it is still seen below.
        const U32 read = rings.readIndex[r].load(std::memory_order_acquire);
        const U32 count = QueuedCount(rings, r);
        for (U32 i = 0; i < count; ++i) {
            DEVICE_JOB* slot = &rings.jobs[r][(read + i) % JOB_RING_SIZE];
            // Type 0: a job being filled, numbered at or above the mark.
            if (TypeOf(slot).load(std::memory_order_acquire) != 0
                && (FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_PENDING)
                && SeqNoOf(slot).load(std::memory_order_relaxed) < mark)
                return false;
        }
    }
    // Read after the rings: a job that had left its ring when they were read
    // is either still running here or finished.
    const U64 active = rings.activeSeqNo.load(std::memory_order_acquire);
    return active == 0 || active - 1 >= mark;
}

int WaitForJobsBefore(CDevice* device, U64 mark, bool pumpEvents, I64 timeoutMs)
{
    if (!device)
        return 0;
    const auto finished = [&] { return AreJobsBeforeFinished(device, mark); };
    return WaitForJobState(device, finished, pumpEvents, timeoutMs) == JobWaitEnd::Done ? 0 : -1;
}

int WaitForPostedJobs(CDevice* device, bool pumpEvents, I64 timeoutMs)
{
    return WaitForJobsBefore(device, NextJobSeqNo(device), pumpEvents, timeoutMs);
}

int FindJob(CDevice* device, int type, U32* ringSelector)
{
    if (!device)
        return -1;
    U32 selector = ringSelector ? *ringSelector : 4;
    if (selector == 3)
        selector = GetJobQueueClass(type);
    DeviceJobRings& rings = device->Rings();
    for (int r = 0; r < JOB_RING_COUNT; ++r) {
        if (selector != 4 && selector != U32(r))
            continue;
        const U32 read = rings.readIndex[r].load(std::memory_order_acquire);
        const U32 count = QueuedCount(rings, r);
        for (U32 i = 0; i < count; ++i) {
            const U32 index = (read + i) % JOB_RING_SIZE;
            DEVICE_JOB* slot = &rings.jobs[r][index];
            const int slotType = TypeOf(slot).load(std::memory_order_acquire);
            if (slotType == 0 || (FlagsOf(slot).load(std::memory_order_acquire) & JOB_FLAG_TAKEN))
                continue;
            if (slotType == type || type == JT_ANY) {
                if (ringSelector)
                    *ringSelector = U32(r);
                return int(index);
            }
        }
    }
    return -1;
}

bool IsJobPending(CDevice* device, int type)
{
    if (type != JT_ANY_STEP) {
        U32 selector = 3;
        return FindJob(device, type, &selector) >= 0;
    }
    for (int step = JT_STEP_INST; step <= JT_STEP_OUT; ++step) {
        U32 selector = 0;
        if (FindJob(device, step, &selector) >= 0)
            return true;
    }
    return false;
}

int AllocJobParam(DEVICE_JOB* job, int index, U64 length)
{
    if (!job || !IsValidType(job->Type) || index < 0 || index >= JOB_PARAM_COUNT)
        return -1;
    if (job->DynParam[index]) {
        CDevice::LogWarnMsg("Job %s has unallocated parameter.", GetJobTypeName(job->Type));
        return -1;
    }
    if (length == 0 || length > JOB_PARAM_MAX_LENGTH) {
        CDevice::LogErrorMsg("Size limit exceeded for dynamic parameter of job %s.", GetJobTypeName(job->Type));
        return -1;
    }
    // One byte more than asked, so a copied text is always terminated.
    void* buffer = std::calloc(size_t(length) + 1, 1);
    if (!buffer) {
        CDevice::LogErrorMsg("Out of memory for dynamic parameter of job %s.", GetJobTypeName(job->Type));
        return -1;
    }
    job->DynParam[index] = buffer;
    job->DynParamSize[index] = U32(length + 1);
    return 0;
}

int CopyJobParam(DEVICE_JOB* job, int index, U64 length, const void* source)
{
    if (AllocJobParam(job, index, length) != 0)
        return -1;
    if (source)
        std::memcpy(job->DynParam[index], source, size_t(length));
    return 0;
}

void FreeJobParams(CDevice* device, DEVICE_JOB* job)
{
    if (!IsJobInRings(device, job))
        return;
    for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
        if (job->DynParam[i] && job->DynParamSize[i]) {
            std::free(job->DynParam[i]);
            job->DynParam[i] = nullptr;
            job->DynParamSize[i] = 0;
        }
    }
}

void FreeOfferedJobParams(DEVICE_JOB* job)
{
    if (job)
        FreeParams(job);
}

void ReleaseJob(CDevice* device, DEVICE_JOB* job)
{
    if (!IsJobInRings(device, job))
        return;
    FreeParams(job);
    job->Ring = 0;
    job->Status = 0;
    std::memset(job->Result, 0, sizeof job->Result);
    std::memset(job->Arg, 0, sizeof job->Arg);
    job->Reserved = 0;
    SeqNoOf(job).store(0, std::memory_order_relaxed);
    FlagsOf(job).store(0, std::memory_order_relaxed);
    // Last: a scheduler that sees the free slot sees all of the above.
    TypeOf(job).store(0, std::memory_order_release);
}

void ReleaseDispatchedJob(CDevice* device, DEVICE_JOB* job)
{
    if (!IsJobInRings(device, job))
        return;
    const U32 old = FlagsOf(job).fetch_or(JOB_FLAG_DISPATCHED, std::memory_order_acq_rel);
    if (!(old & JOB_FLAG_TAKEN) || (old & JOB_FLAG_DEVICE_DONE))
        ReleaseJob(device, job);
}

bool IsJobInRings(CDevice* device, const DEVICE_JOB* job)
{
    if (!device || !job)
        return false;
    DeviceJobRings& rings = device->Rings();
    return IsInArray(job, &rings.jobs[0][0], size_t(JOB_RING_COUNT) * JOB_RING_SIZE)
        || IsInArray(job, rings.notifications, JOB_RING_SIZE);
}

bool IsJobParamValid(CDevice* device, const DEVICE_JOB* job)
{
    if (!IsJobInRings(device, job))
        return false;
    const int type = LoadJobType(job);
    if (type == 0)
        return false;
    return !JobNeedsFirstParam(type) || job->DynParam[0] != nullptr;
}

int CancelPendingJobs(CDevice* device, int ring, int type)
{
    if (!device)
        return 0;
    DeviceJobRings& rings = device->Rings();
    int count = 0;
    for (int r = 0; r < JOB_RING_COUNT; ++r) {
        if (ring >= 0 && ring != r)
            continue;
        for (U32 i = 0; i < JOB_RING_SIZE; ++i) {
            DEVICE_JOB* slot = &rings.jobs[r][i];
            U32 flags = FlagsOf(slot).load(std::memory_order_acquire);
            // A job the device thread has taken is running or reporting: it
            // completes as usual. The exchange below fails when the thread
            // takes the job meanwhile, so a job is either dropped unseen or
            // run and reported, never both.
            if (!(flags & JOB_FLAG_PENDING) || (flags & (JOB_FLAG_NO_CANCEL | JOB_FLAG_TAKEN)))
                continue;
            if (type != JT_ANY && TypeOf(slot).load(std::memory_order_acquire) != type)
                continue;
            // Only the flags word we looked at: a slot released and reused
            // meanwhile has other flags and keeps its pending bit.
            if (FlagsOf(slot).compare_exchange_strong(flags, flags & ~JOB_FLAG_PENDING, std::memory_order_acq_rel))
                ++count;
        }
    }
    // Waiters on the cancelled jobs are done.
    if (count > 0)
        NotifyDeviceStateWaiters();
    return count;
}

int PostNotificationJob(CDevice* device, const DEVICE_JOB* job)
{
    if (!device || !job || !IsValidType(job->Type))
        return -1;
    DeviceJobRings& rings = device->Rings();
    if (rings.muted[job->Type].load(std::memory_order_acquire))
        return -1;
    DEVICE_JOB* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(rings.notificationLock);
        const U32 i = rings.notificationWriteIndex;
        DEVICE_JOB* candidate = &rings.notifications[i];
        // A slot whose report is still queued is never overwritten; the
        // event ring is then full as well and the report would be lost
        // anyway.
        if (TypeOf(candidate).load(std::memory_order_acquire) != 0) {
            qWarning("Target event queue full. job not inserted");
            return -1;
        }
        rings.notificationWriteIndex = (i + 1) % JOB_RING_SIZE;
        CopyBody(candidate, job);
        SeqNoOf(candidate).store(job->SeqNo, std::memory_order_relaxed);
        FlagsOf(candidate).store(job->Flags & ~(JOB_FLAGS_INTERNAL | JOB_FLAG_PENDING), std::memory_order_relaxed);
        TypeOf(candidate).store(job->Type, std::memory_order_release);
        slot = candidate;
    }
    return PostJobProcessed(slot);
}

int PostNotificationJobValues(CDevice* device, int type, int status, I64 argument, I64 result0, I64 result1,
                              I64 result2)
{
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = type;
    job.Status = status;
    job.Arg[0] = U64(argument);
    job.Result[0] = result0;
    job.Result[1] = result1;
    job.Result[2] = result2;
    return PostNotificationJob(device, &job);
}

qint64 SteadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
