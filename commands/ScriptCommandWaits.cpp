#include "commands/ScriptCommandWaits.h"

#include "commands/CommandLayerServices.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptInterrupt.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"

#include <functional>

namespace {

constexpr int kMaxDeliveredEvents = 100;
constexpr int kDeviceIdleMs = 100;
constexpr int kBreakpointWindowMs = 5000;
constexpr int kQueueEmptyMs = 120000;
constexpr int kResetMs = 60000;

int g_timeCap = 0;

// Waits until done() holds or the limit passes, processing events other
// than user input meanwhile. It sleeps until the device reports a change
// (DeviceStateWait.h) or an event of this thread has been handled, which is
// where the main window's and the session's flags change. Inside a project
// script the user's input goes to the script's filter instead, and Escape
// ends the wait (false) as it ends the script.
bool WaitUntil(const std::function<bool()>& done, int limitMs)
{
    const ScriptWaitInput input;
    if (!input.Active())
        return WaitForDeviceState(done, DeviceWaitEvents::ExcludeUserInput, limitMs);
    const bool ended =
        WaitForDeviceState([&done] { return IsScriptInterruptAsked() || done(); }, DeviceWaitEvents::All, limitMs);
    return ended && !IsScriptInterruptAsked();
}

} // namespace

void SetScriptWaitTimeCap(int milliseconds)
{
    g_timeCap = milliseconds > 0 ? milliseconds : 0;
}

int ScriptWaitLimit(int designedMilliseconds)
{
    return g_timeCap > 0 && g_timeCap < designedMilliseconds ? g_timeCap : designedMilliseconds;
}

I64 PostCommandAndWait(int jobType, bool pumpEvents)
{
    CDevice* device = CDevice::Current();
    const I64 waited = device ? WaitForJobOfType(device, jobType, pumpEvents, ScriptWaitLimit(GetJobTimeout(jobType)))
                              : 1;
    // Delivered here rather than by the event worker's timer, so that the
    // handlers of the job's completion have run before the script goes on.
    for (int i = 0; i < kMaxDeliveredEvents; ++i) {
        DEVICE_EVENT event{};
        PopDeviceEvent(&event);
        const int type = int(U32(event.Type));
        if (type == DE_NONE)
            break;
        bool last = false;
        if (type == DE_JOB_PROCESSED && event.Value1 != 0) {
            const auto* job = reinterpret_cast<const DEVICE_JOB*>(event.Value1);
            last = waited > 0 && I64(LoadJobSeqNo(job)) == waited && LoadJobType(job) == jobType;
        }
        DispatchDeviceEvent(event);
        if (last)
            break;
    }
    return waited;
}

bool WaitForDeviceIdle()
{
    return WaitUntil(
        [] {
            const CDevice* device = CDevice::Current();
            return !device || !device->IsConnected() || device->IsTargetHaltedCopy();
        },
        ScriptWaitLimit(kDeviceIdleMs));
}

bool WaitForBreakpointWindowIdle()
{
    return WaitUntil([] { return !CommandLayer().BreakpointWindowUpdating(); }, ScriptWaitLimit(kBreakpointWindowMs));
}

int WaitForDeviceQueueEmpty()
{
    // A refused or lost link ends the wait at once: the session it waits
    // for will not come.
    bool linkFailed = false;
    const bool done = WaitUntil(
        [&linkFailed] {
            CDevice* device = CDevice::Current();
            if (!device || !device->IsThreadRunning() || IsMainWindowClosing())
                return true;
            linkFailed = device->HasLinkFailed();
            if (linkFailed)
                return true;
            U32 controlRing = 0;
            return device->IsSessionReady() && FindJob(device, JT_CONNECT, &controlRing) < 0;
        },
        ScriptWaitLimit(kQueueEmptyMs));
    return done && !linkFailed ? 0 : -1;
}

int WaitForResetComplete()
{
    bool closing = false;
    const bool done = WaitUntil(
        [&closing] {
            closing = IsMainWindowClosing();
            CDevice* device = CDevice::Current();
            // The run to the break symbol ends once the windows have heard
            // of its halt: only then does the next command find it ended.
            return closing || !device || (device->IsStartupComplete() && !device->IsRunToUnderway());
        },
        ScriptWaitLimit(kResetMs));
    return done && !closing ? 0 : -1;
}
