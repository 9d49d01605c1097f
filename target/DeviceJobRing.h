#pragma once
// The job rings of the device: three rings of 10000 slots (control, reads,
// measurement) and the notification ring, with scheduling, finding, waiting,
// cancelling and releasing of jobs and their dynamic parameters.
//
// A slot is free while its Type is 0. ScheduleJob fills a free slot while
// its Type is still 0 and publishes the Type last, so the device thread
// never sees a half-written job. Type, Flags and SeqNo of a ring slot are
// read by other threads without a lock and are therefore only accessed
// atomically once a record sits in a ring.
#include "target/DeviceJob.h"

#include <atomic>
#include <mutex>

class CDevice;

struct DeviceJobRings {
    DEVICE_JOB jobs[JOB_RING_COUNT][JOB_RING_SIZE];
    // Read indexes are advanced by the device thread only; write indexes
    // under the scheduling lock.
    std::atomic<U32> readIndex[JOB_RING_COUNT];
    std::atomic<U32> writeIndex[JOB_RING_COUNT];
    std::mutex scheduleLock;

    // Synthetic jobs reported by the device thread without a poster.
    DEVICE_JOB notifications[JOB_RING_SIZE];
    U32 notificationWriteIndex;
    std::mutex notificationLock;

    std::atomic<U64> jobCounter;
    // SeqNo + 1 of the job the device thread is running, 0 between jobs.
    // Set before the read index moves past the job, so a waiter that no
    // longer finds the job queued finds it here until it has finished.
    std::atomic<U64> activeSeqNo;
    std::atomic<U64> cancelledCount;
    // Jobs the device thread has finished, for waiters that tell a busy
    // device from a stuck one.
    std::atomic<U64> finishedCount;
    // One byte per job type: finished jobs of a muted type are released
    // without being reported.
    std::atomic<U8> muted[64];
};

// A ring slot's flags, read and changed by several threads at once.
inline std::atomic_ref<U32> FlagsOf(DEVICE_JOB* job)
{
    return std::atomic_ref<U32>(job->Flags);
}

// Atomic views of the fields other threads read.
int LoadJobType(const DEVICE_JOB* job);
U32 LoadJobFlags(const DEVICE_JOB* job);
U64 LoadJobSeqNo(const DEVICE_JOB* job);

// Copies the record into the ring of its type, numbers it, marks it pending,
// posts the job-scheduled event and wakes the device thread: 0. -1 for a
// null record, a type outside 1 to 63, a job whose required first dynamic
// parameter is missing, or a full ring ("Job %s not scheduled. Queue is
// full."). Refused records have their parameters freed. On success the
// buffers belong to the ring slot: the offered record's DynParam entries are
// cleared and its SeqNo and Ring tell where the job went. Any thread.
int ScheduleJob(CDevice* device, DEVICE_JOB* job);

// ScheduleJob for the program's own posters (a window's reads, a
// download's read-back, an expansion): a full ring is waited out instead of
// refusing the job. On the user-interface thread the wait delivers the
// device events itself, since the ring's slots are freed only when the
// reports of their jobs have been delivered; elsewhere it sleeps until the
// device thread has moved on. Refused as ScheduleJob refuses when the device
// thread does not run, is stopping, or the ring stays full for the type's
// time-out.
int ScheduleJobWhenRoom(CDevice* device, DEVICE_JOB* job);

// Waits until the job in the slot is no longer pending: its SeqNo. -1 on
// time-out ("Timeout while waiting for Job %s") or when the device thread
// does not run or is stopping; 0 for an index out of range. A time-out of
// -1 takes the type's default. With pumpEvents the application's events
// are processed while waiting. The waits sleep until the device thread
// reports a change (DeviceStateWait.h); they never poll.
I64 WaitForJob(CDevice* device, U32 ring, U32 index, bool pumpEvents, I64 timeoutMs);
// Waits for the newest unfinished job of the type: a queued one, or else
// the one the device thread is running (a poster that waits right after
// posting must not miss its job because the thread took it already).
// 1 when there is none, else what WaitForJob returns.
I64 WaitForJobOfType(CDevice* device, int type, bool pumpEvents, I64 timeoutMs);
// Whether a step, run-to or resume is queued or running on the device
// thread: a step asked for now would start from where that one ends, not
// from the PC the windows show.
bool IsRunControlJobUnfinished(CDevice* device);
// The number the next posted job gets: every job posted before the call has
// a lower one and is completely in its ring.
U64 NextJobSeqNo(CDevice* device);
// True when every job numbered below mark has finished: run and reported,
// released, or cancelled.
bool AreJobsBeforeFinished(CDevice* device, U64 mark);
// Waits until AreJobsBeforeFinished(mark): 0, or -1 on time-out or when the
// device thread does not run or is stopping.
int WaitForJobsBefore(CDevice* device, U64 mark, bool pumpEvents, I64 timeoutMs);
// WaitForJobsBefore(NextJobSeqNo()): waits for everything posted so far.
int WaitForPostedJobs(CDevice* device, bool pumpEvents, I64 timeoutMs);
// Slot index of the first queued (not yet taken) job of the type, or -1.
// JT_ANY matches every job. The selector is 0-2 (that ring), 3 (the type's
// own ring) or 4 / null (every ring); on success it receives the ring.
int FindJob(CDevice* device, int type, U32* ringSelector = nullptr);
// True while a job of the type is queued; JT_ANY_STEP stands for the four
// step jobs.
bool IsJobPending(CDevice* device, int type);

// A zero-filled buffer of length + 1 bytes as dynamic parameter index: 0,
// or -1 with a message for a record without a valid type, a bad index, a
// parameter already present or a length of 0 or above 1,000,000,000.
int AllocJobParam(DEVICE_JOB* job, int index, U64 length);
// AllocJobParam, then the length bytes of source when given.
int CopyJobParam(DEVICE_JOB* job, int index, U64 length, const void* source);
// Frees the parameters of a record inside the device's rings.
void FreeJobParams(CDevice* device, DEVICE_JOB* job);
// Frees the parameters of a record a poster is holding (not in a ring).
void FreeOfferedJobParams(DEVICE_JOB* job);
// Frees the parameters of a ring record and zeroes it, which frees its slot.
void ReleaseJob(CDevice* device, DEVICE_JOB* job);
// A ring record the event dispatch has delivered: released now, or by the
// device thread once it has let go of the record.
void ReleaseDispatchedJob(CDevice* device, DEVICE_JOB* job);
// True for an occupied record of the rings (or the notification ring) at a
// record boundary whose required first parameter is present.
bool IsJobParamValid(CDevice* device, const DEVICE_JOB* job);
// True when the pointer is a record of the device's rings.
bool IsJobInRings(CDevice* device, const DEVICE_JOB* job);

// Clears the pending bit of queued jobs that are not exempt and not yet
// taken by the device thread, in one ring (0-2) or every ring (-1), of one
// type or JT_ANY; returns how many. Safe while the device thread runs.
int CancelPendingJobs(CDevice* device, int ring, int type);

// Reports a synthetic job without a poster (device thread): copied into the
// notification ring and posted as processed. Nothing for an invalid or
// muted type.
int PostNotificationJob(CDevice* device, const DEVICE_JOB* job);
int PostNotificationJobValues(CDevice* device, int type, int status, I64 argument, I64 result0, I64 result1,
                              I64 result2 = 0);

// Milliseconds of the steady clock: the time base of waits and time-outs.
qint64 SteadyClockMs();
