#include "target/DeviceEventRing.h"

#include "foundation/UiThread.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/CDeviceEventWorker.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"

#include <QMetaObject>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

struct EventSlot {
    // Non-zero once the values are in place: the taker reads nothing else
    // before it sees the type.
    std::atomic<U64> type;
    U64 value1;
    U64 value2;
};

EventSlot g_events[DEVICE_EVENT_RING_SIZE];
std::mutex g_postLock;
std::mutex g_takeLock;
std::atomic<U32> g_writeIndex{0};
std::atomic<U32> g_readIndex{0};

// Reports of finished jobs that found the ring full, oldest first, under
// the post lock. They are never dropped: a job whose report were lost would
// look done to whoever waits for it (a download, a write, a window's read).
// Each holds a ring slot of its job until delivered, so the job rings bound
// it. While it holds anything, later reports queue behind it, and every
// slot the taker frees goes to it first.
struct QueuedReport {
    U64 type;
    U64 value1;
    U64 value2;
};
std::deque<QueuedReport> g_reportBacklog;
std::atomic<U32> g_reportBacklogSize{0};

std::mutex g_messageLock;
char g_messages[DEVICE_MESSAGE_SLOTS][DEVICE_MESSAGE_LENGTH + 1];
U32 g_messageIndex = 0;

std::mutex g_workerLock;
CDeviceEventWorker* g_worker = nullptr;
// Set by the first post after a worker tick; later posts do not queue
// another start until the worker has run, so a burst of posts from the
// device thread costs one queued call, not one per event.
std::atomic<bool> g_startRequested{false};

void StartWorker()
{
    if (g_startRequested.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard<std::mutex> lock(g_workerLock);
    if (g_worker)
        QMetaObject::invokeMethod(g_worker, "start", Qt::AutoConnection);
}

U64 SignExtend(int value)
{
    return U64(I64(value));
}

// Events 7, 8 and 9 posted on the user-interface thread reach the listeners
// at once, ahead of anything still waiting in the ring.
int PostOrDeliver(int type, U64 value1)
{
    if (IsUiThread()) {
        const DEVICE_EVENT event{U64(U32(type)), value1, 0};
        DispatchDeviceEvent(event);
        return 0;
    }
    return PostDeviceEvent(type, value1, 0);
}

// Texts (log, status and progress messages) take at most the message slots
// less one of the ring: a target that floods output can neither push out
// the reports of finished jobs nor overwrite a text still waiting in its
// slot. Plain texts (the target's output among them) stop at three quarters
// of that, so that warnings and errors (the reason a connection was lost)
// still get through a flood. What does not fit is counted and told as one
// line once room returns.
constexpr U32 kMaxQueuedMessages = DEVICE_MESSAGE_SLOTS - 1;
constexpr U32 kMaxQueuedPlainMessages = kMaxQueuedMessages * 3 / 4;
std::atomic<U32> g_messagesQueued{0};
std::atomic<U32> g_messagesLeftOut{0};

bool IsMessageEvent(U64 type)
{
    return type == DE_LOG_MSG || type == DE_STATUS_MSG || type == DE_PROGRESS_MSG;
}

bool ClaimMessagePlace(U32 limit)
{
    U32 queued = g_messagesQueued.load(std::memory_order_relaxed);
    do {
        if (queued >= limit)
            return false;
    } while (!g_messagesQueued.compare_exchange_weak(queued, queued + 1, std::memory_order_acq_rel));
    return true;
}

// Posts a text whose place is claimed; the place is given back when the
// ring refuses it.
int PostClaimedMessage(int type, const char* text, U64 value2)
{
    const int slot = StoreEventMessage(text);
    const int rc = PostDeviceEvent(type, U64(slot), value2);
    if (rc != 0)
        g_messagesQueued.fetch_sub(1, std::memory_order_acq_rel);
    return rc;
}

int PostMessageEvent(int type, const char* text, U64 value2)
{
    const bool plain = type != DE_LOG_MSG || (value2 & (MSG_WARNING | MSG_ERROR)) == 0;
    const U32 limit = plain ? kMaxQueuedPlainMessages : kMaxQueuedMessages;
    if (!ClaimMessagePlace(limit)) {
        g_messagesLeftOut.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    if (const U32 leftOut = g_messagesLeftOut.exchange(0, std::memory_order_acq_rel)) {
        char notice[96];
        std::snprintf(notice, sizeof notice, "%u messages left out: they came faster than they could be shown",
                      unsigned(leftOut));
        PostClaimedMessage(DE_LOG_MSG, notice, MSG_WARNING);
        if (!ClaimMessagePlace(limit)) {
            g_messagesLeftOut.fetch_add(1, std::memory_order_relaxed);
            return -1;
        }
    }
    return PostClaimedMessage(type, text, value2);
}

// Into the slot at the write index when it is free. Under the post lock.
bool PlaceEvent(U64 type, U64 value1, U64 value2)
{
    const U32 w = g_writeIndex.load(std::memory_order_relaxed);
    EventSlot& slot = g_events[w];
    if (slot.type.load(std::memory_order_acquire) != 0)
        return false;
    g_writeIndex.store((w + 1) % DEVICE_EVENT_RING_SIZE, std::memory_order_relaxed);
    slot.value1 = value1;
    slot.value2 = value2;
    slot.type.store(type, std::memory_order_release);
    return true;
}

// Under the post lock.
void QueueReport(U64 type, U64 value1, U64 value2)
{
    g_reportBacklog.push_back({type, value1, value2});
    g_reportBacklogSize.store(U32(g_reportBacklog.size()), std::memory_order_release);
}

// The waiting reports into the slots the taker has freed, in their order.
void MoveBacklogIntoRing()
{
    if (g_reportBacklogSize.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> lock(g_postLock);
    while (!g_reportBacklog.empty()) {
        const QueuedReport& next = g_reportBacklog.front();
        if (!PlaceEvent(next.type, next.value1, next.value2))
            break;
        g_reportBacklog.pop_front();
    }
    g_reportBacklogSize.store(U32(g_reportBacklog.size()), std::memory_order_release);
}

} // namespace

int PostDeviceEvent(int type, U64 value1, U64 value2)
{
    if (type == 0)
        return -1;
    // A window that hears of the event reads the tables as they are now.
    if (CDevice* device = CDevice::Current())
        device->PublishTablesInBatch();
    {
        std::lock_guard<std::mutex> lock(g_postLock);
        const bool report = type == DE_JOB_PROCESSED;
        if (report && !g_reportBacklog.empty()) {
            QueueReport(U64(U32(type)), value1, value2);
        } else if (!PlaceEvent(U64(U32(type)), value1, value2)) {
            if (!report) {
                qWarning("Target event queue full. job not inserted");
                return -1;
            }
            QueueReport(U64(U32(type)), value1, value2);
        }
    }
    StartWorker();
    // A thread that drains the ring itself sleeps until something comes.
    NotifyDeviceStateWaiters();
    return 0;
}

int StoreEventMessage(const char* text)
{
    std::lock_guard<std::mutex> lock(g_messageLock);
    const U32 i = g_messageIndex;
    g_messageIndex = (i + 1) % DEVICE_MESSAGE_SLOTS;
    if (text) {
        const size_t length = strnlen(text, DEVICE_MESSAGE_LENGTH);
        std::memcpy(g_messages[i], text, length);
        g_messages[i][length] = '\0';
    }
    return int(i);
}

void CopyEventMessage(U32 slot, char* out)
{
    if (!out)
        return;
    if (slot >= DEVICE_MESSAGE_SLOTS) {
        out[0] = '\0';
        return;
    }
    std::lock_guard<std::mutex> lock(g_messageLock);
    std::memcpy(out, g_messages[slot], DEVICE_MESSAGE_LENGTH + 1);
}

void PopDeviceEvent(DEVICE_EVENT* out)
{
    if (!out)
        return;
    {
        std::lock_guard<std::mutex> lock(g_takeLock);
        const U32 r = g_readIndex.load(std::memory_order_relaxed);
        EventSlot& slot = g_events[r];
        const U64 type = slot.type.load(std::memory_order_acquire);
        if (type == 0) {
            *out = DEVICE_EVENT{0, 0, 0};
            return;
        }
        *out = DEVICE_EVENT{type, slot.value1, slot.value2};
        slot.value1 = 0;
        slot.value2 = 0;
        slot.type.store(0, std::memory_order_release);
        g_readIndex.store((r + 1) % DEVICE_EVENT_RING_SIZE, std::memory_order_relaxed);
        // The text is copied out when the event is delivered, which follows
        // on this thread before the next take: its slot is free from now on.
        if (IsMessageEvent(U32(type)))
            g_messagesQueued.fetch_sub(1, std::memory_order_acq_rel);
    }
    MoveBacklogIntoRing();
}

bool IsRunControlEventQueued()
{
    std::lock_guard<std::mutex> lock(g_takeLock);
    const U32 r = g_readIndex.load(std::memory_order_relaxed);
    for (U32 i = 0; i < 10; ++i) {
        const EventSlot& slot = g_events[(r + i) % DEVICE_EVENT_RING_SIZE];
        if (slot.type.load(std::memory_order_acquire) != DE_JOB_PROCESSED)
            continue;
        const auto* job = reinterpret_cast<const DEVICE_JOB*>(slot.value1);
        if (!job)
            continue;
        const int jobType = LoadJobType(job);
        if (jobType == JT_ANY_STEP || IsStepJobType(jobType))
            return true;
    }
    return false;
}

U32 PendingDeviceEventCount()
{
    const U32 waiting = g_reportBacklogSize.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(g_takeLock);
    const U32 r = g_readIndex.load(std::memory_order_relaxed);
    if (g_events[r].type.load(std::memory_order_acquire) == 0)
        return waiting;
    const U32 w = g_writeIndex.load(std::memory_order_relaxed);
    const U32 count = (w + DEVICE_EVENT_RING_SIZE - r) % DEVICE_EVENT_RING_SIZE;
    return (count == 0 ? DEVICE_EVENT_RING_SIZE : count) + waiting;
}

U32 QueuedJobReportCount()
{
    return g_reportBacklogSize.load(std::memory_order_acquire);
}

int PostJobScheduledEvent(int jobType)
{
    // Scheduled on the user-interface thread (a window's reads, a
    // download's read-back), the job is told at once: thousands of them in
    // a row would otherwise fill the ring that thread alone empties.
    return PostOrDeliver(DE_JOB_SCHEDULED, SignExtend(jobType));
}

int PostJobProcessed(DEVICE_JOB* job)
{
    CDevice* device = CDevice::Current();
    if (!device || !IsJobParamValid(device, job))
        return -1;
    // Never refused: a full ring keeps the report until there is room.
    PostDeviceEvent(DE_JOB_PROCESSED, U64(reinterpret_cast<uintptr_t>(job)), 0);
    return 0;
}

int PostEvalBPConditionEvent(U64 address)
{
    return PostDeviceEvent(DE_EVAL_BP_CONDITION, address, 0);
}

int PostConfigParamChangedEvent(int id, int value)
{
    return PostDeviceEvent(DE_CONFIG_PARAM_CHANGED, SignExtend(id), SignExtend(value));
}

int PostInstTraceFailedEvent(int a, int b)
{
    return PostDeviceEvent(DE_INST_TRACE_FAILED, SignExtend(a), SignExtend(b));
}

int PostConnectionLostEvent()
{
    return PostDeviceEvent(DE_CONNECTION_LOST, 0, 0);
}

int PostAboutToDisconnectEvent()
{
    return PostOrDeliver(DE_ABOUT_TO_DISCONNECT, 0);
}

int PostAboutToResumeEvent(RESUME_MODES mode)
{
    return PostOrDeliver(DE_ABOUT_TO_RESUME, SignExtend(mode));
}

int PostAboutToStepEvent()
{
    return PostOrDeliver(DE_ABOUT_TO_STEP, 0);
}

int PostEndianessChangedEvent(int previousData, int previousSecond)
{
    return PostDeviceEvent(DE_ENDIANESS_CHANGED, SignExtend(previousData), SignExtend(previousSecond));
}

int PostLogMsgEvent(const char* text, MSG_FLAGS flags)
{
    return PostMessageEvent(DE_LOG_MSG, text, flags);
}

int PostStatusMsgEvent(const char* text)
{
    return PostMessageEvent(DE_STATUS_MSG, text, 0);
}

int PostProgressMsgEvent(const char* text)
{
    return PostMessageEvent(DE_PROGRESS_MSG, text, 0);
}

int PostStartProgressEvent(int first, int last)
{
    return PostDeviceEvent(DE_START_PROGRESS, SignExtend(first), SignExtend(last));
}

int PostEndProgressEvent()
{
    return PostDeviceEvent(DE_END_PROGRESS, 0, 0);
}

int PostProgressValueEvent(int value)
{
    return PostDeviceEvent(DE_PROGRESS_VALUE, SignExtend(value), 0);
}

int PostSemihostingRequestEvent(U64 operation, U64 parameter)
{
    return PostDeviceEvent(DE_SEMIHOSTING_REQUEST, operation, parameter);
}

const DEVICE_EVENT_CALLBACKS& GetDeviceEventCallbacks()
{
    static const DEVICE_EVENT_CALLBACKS callbacks = {
        PostJobScheduledEvent,
        PostJobProcessed,
        PostEvalBPConditionEvent,
        PostConfigParamChangedEvent,
        PostInstTraceFailedEvent,
        PostConnectionLostEvent,
        PostAboutToDisconnectEvent,
        PostAboutToResumeEvent,
        PostAboutToStepEvent,
        PostEndianessChangedEvent,
        nullptr,
        PostLogMsgEvent,
        PostStatusMsgEvent,
        PostProgressMsgEvent,
        PostStartProgressEvent,
        PostEndProgressEvent,
        PostProgressValueEvent,
        PostSemihostingRequestEvent,
    };
    return callbacks;
}

void SetDeviceEventWorker(CDeviceEventWorker* worker)
{
    std::lock_guard<std::mutex> lock(g_workerLock);
    g_worker = worker;
}

void OnDeviceEventWorkerTick()
{
    // An exchange, not a store: it reads what the last poster wrote, so that
    // poster's event is visible to the draining that follows.
    g_startRequested.exchange(false, std::memory_order_acq_rel);
}

void DetachQueuedJobEvents(DeviceJobOwnerTest owns, void* context)
{
    if (!owns)
        return;
    std::lock_guard<std::mutex> lock(g_takeLock);
    const U32 r = g_readIndex.load(std::memory_order_relaxed);
    for (U32 i = 0; i < DEVICE_EVENT_RING_SIZE; ++i) {
        EventSlot& slot = g_events[(r + i) % DEVICE_EVENT_RING_SIZE];
        const U64 type = slot.type.load(std::memory_order_acquire);
        if (type == 0)
            break;
        if (type != DE_JOB_PROCESSED || slot.value1 == 0)
            continue;
        if (owns(reinterpret_cast<DEVICE_JOB*>(slot.value1), context))
            slot.value1 = 0;
    }
    std::lock_guard<std::mutex> postLock(g_postLock);
    for (QueuedReport& report : g_reportBacklog) {
        if (report.value1 != 0 && owns(reinterpret_cast<DEVICE_JOB*>(report.value1), context))
            report.value1 = 0;
    }
}
