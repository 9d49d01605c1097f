#pragma once
// The process-wide device event ring: what the device thread (and any other
// thread) tells the user-interface thread, drained there by the
// CDeviceEventWorker and handed to every CDeviceEventListener. Log, status
// and progress texts travel in a separate ring of message slots.
#include "foundation/MessageLog.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

struct DEVICE_JOB;
class CDeviceEventWorker;

struct DEVICE_EVENT {
    U64 Type;    // low 32 bits: DEVICE_EVENT_TYPES; 0 marks a free slot
    U64 Value1;  // a number, an address, a message slot or a DEVICE_JOB pointer
    U64 Value2;
};

enum DEVICE_EVENT_TYPES : int {
    DE_NONE = 0,
    DE_JOB_SCHEDULED = 1,
    DE_JOB_PROCESSED = 2,
    DE_EVAL_BP_CONDITION = 3,
    DE_CONFIG_PARAM_CHANGED = 4,
    DE_INST_TRACE_FAILED = 5,
    DE_CONNECTION_LOST = 6,
    DE_ABOUT_TO_DISCONNECT = 7,
    DE_ABOUT_TO_RESUME = 8,
    DE_ABOUT_TO_STEP = 9,
    DE_ENDIANESS_CHANGED = 10,
    DE_LOG_MSG = 12,
    DE_STATUS_MSG = 13,
    DE_PROGRESS_MSG = 14,
    DE_START_PROGRESS = 15,
    DE_END_PROGRESS = 16,
    DE_PROGRESS_VALUE = 17,
    DE_SEMIHOSTING_REQUEST = 18,
};

constexpr U32 DEVICE_EVENT_RING_SIZE = 10000;
constexpr U32 DEVICE_MESSAGE_SLOTS = 1000;
constexpr U32 DEVICE_MESSAGE_LENGTH = 1000;

// Posts an event: 0, or -1 with the Qt warning "Target event queue full. job
// not inserted" when the ring is full. Any thread. The worker, once it
// exists, is started to deliver it.
int PostDeviceEvent(int type, U64 value1, U64 value2);
// Copies a text (at most 1000 characters) into the next message slot and
// returns the slot. A null text leaves the slot as it was.
int StoreEventMessage(const char* text);
// The text of a message slot, copied into out (DEVICE_MESSAGE_LENGTH + 1
// bytes). Taken under the message lock, so a slot reused meanwhile never
// hands out a half-written text.
void CopyEventMessage(U32 slot, char* out);
// Takes the next event, or answers one of type 0 when the ring is empty.
// User-interface thread.
void PopDeviceEvent(DEVICE_EVENT* out);
// True when one of the next 10 events is a processed step job.
bool IsRunControlEventQueued();
// Number of events waiting to be taken.
U32 PendingDeviceEventCount();

// The posting operations, one per event type.
int PostJobScheduledEvent(int jobType);
// Only for a record inside the device's rings. When the ring is full the job
// is released at once and -1 returned: it never reaches a listener.
int PostJobProcessed(DEVICE_JOB* job);
int PostEvalBPConditionEvent(U64 address);
int PostConfigParamChangedEvent(int id, int value);
int PostInstTraceFailedEvent(int a, int b);
int PostConnectionLostEvent();
// The three "about to" events reach the listeners before the call returns
// when posted on the user-interface thread, ahead of anything still in the
// ring; from other threads they are queued like the rest.
int PostAboutToDisconnectEvent();
int PostAboutToResumeEvent(RESUME_MODES mode);
int PostAboutToStepEvent();
int PostEndianessChangedEvent(int previousData, int previousSecond);
int PostLogMsgEvent(const char* text, MSG_FLAGS flags);
int PostStatusMsgEvent(const char* text);
int PostProgressMsgEvent(const char* text);
int PostStartProgressEvent(int first, int last);
int PostEndProgressEvent();
int PostProgressValueEvent(int value);
int PostSemihostingRequestEvent(U64 operation, U64 parameter);

// The posting operations in event-type order (type - 1); type 11 has none.
struct DEVICE_EVENT_CALLBACKS {
    int (*PostJobScheduledEvent)(int);
    int (*PostJobProcessed)(DEVICE_JOB*);
    int (*PostEvalBPConditionEvent)(U64);
    int (*PostConfigParamChangedEvent)(int, int);
    int (*PostInstTraceFailedEvent)(int, int);
    int (*PostConnectionLostEvent)();
    int (*PostAboutToDisconnectEvent)();
    int (*PostAboutToResumeEvent)(RESUME_MODES);
    int (*PostAboutToStepEvent)();
    int (*PostEndianessChangedEvent)(int, int);
    void* Unused11;
    int (*PostLogMsgEvent)(const char*, MSG_FLAGS);
    int (*PostStatusMsgEvent)(const char*);
    int (*PostProgressMsgEvent)(const char*);
    int (*PostStartProgressEvent)(int, int);
    int (*PostEndProgressEvent)();
    int (*PostProgressValueEvent)(int);
    int (*PostSemihostingRequestEvent)(U64, U64);
};
static_assert(sizeof(DEVICE_EVENT_CALLBACKS) == 18 * sizeof(void*));
const DEVICE_EVENT_CALLBACKS& GetDeviceEventCallbacks();

// The worker that posting starts; null before the main window made one.
void SetDeviceEventWorker(CDeviceEventWorker* worker);
// Called by the worker at the start of each tick: posts from now on start
// it again.
void OnDeviceEventWorkerTick();

// Takes every processed-job event whose record the predicate claims out of
// the ring's reach (its job pointer becomes null, so its dispatch delivers
// nothing) and hands the record to the predicate's owner. Used when a
// device goes away with events still queued. User-interface thread.
using DeviceJobOwnerTest = bool (*)(DEVICE_JOB* job, void* context);
void DetachQueuedJobEvents(DeviceJobOwnerTest owns, void* context);
