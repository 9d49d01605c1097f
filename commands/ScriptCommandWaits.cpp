#include "commands/ScriptCommandWaits.h"

#include "commands/CommandLayerServices.h"
#include "commands/ScriptCommandServices.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <thread>

namespace {

constexpr int kMaxDeliveredEvents = 100;
constexpr int kDeviceIdleMs = 100;
constexpr int kBreakpointWindowMs = 5000;
constexpr int kQueueEmptyMs = 120000;
constexpr int kResetMs = 60000;

int g_timeCap = 0;

// Polls until done() holds or the limit passes, processing events other
// than user input (at most 1 ms a pass) and yielding between passes.
bool PollUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        if (timer.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
        std::this_thread::yield();
    }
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
    return PollUntil(
        [] {
            const CDevice* device = CDevice::Current();
            return !device || !device->IsConnected() || device->IsTargetHaltedCopy();
        },
        ScriptWaitLimit(kDeviceIdleMs));
}

bool WaitForBreakpointWindowIdle()
{
    return PollUntil([] { return !CommandLayer().BreakpointWindowUpdating(); }, ScriptWaitLimit(kBreakpointWindowMs));
}

int WaitForDeviceQueueEmpty()
{
    // A refused or lost link ends the wait at once: the session it waits
    // for will not come.
    bool linkFailed = false;
    const bool done = PollUntil(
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
    const bool done = PollUntil(
        [&closing] {
            closing = IsMainWindowClosing();
            const CDevice* device = CDevice::Current();
            return closing || !device || device->IsStartupComplete();
        },
        ScriptWaitLimit(kResetMs));
    return done && !closing ? 0 : -1;
}
