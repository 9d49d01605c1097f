#include "target/DeviceStateWait.h"

#include "target/DeviceJobRing.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A notifier changes its state first and then bumps the generation under
// the lock, so a waiter that read the generation before looking never
// misses the change.
struct DeviceStateWaiters {
    std::mutex lock;
    std::condition_variable condition;
    U64 generation = 0;
    // The dispatchers of waiters that process events, once per wait.
    std::vector<QAbstractEventDispatcher*> pumping;
};

DeviceStateWaiters& Waiters()
{
    // Never destroyed: the device thread may still notify while the
    // program's statics go away.
    static auto* waiters = new DeviceStateWaiters;
    return *waiters;
}

} // namespace

bool WaitForDeviceState(const std::function<bool()>& done, DeviceWaitEvents events, I64 timeoutMs)
{
    DeviceStateWaiters& waiters = Waiters();
    timeoutMs = std::max<I64>(timeoutMs, 0);
    QAbstractEventDispatcher* dispatcher =
        events != DeviceWaitEvents::None ? QAbstractEventDispatcher::instance() : nullptr;
    const QEventLoop::ProcessEventsFlags flags =
        QEventLoop::WaitForMoreEvents
        | (events == DeviceWaitEvents::ExcludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    const qint64 start = SteadyClockMs();
    const auto remainingMs = [&](qint64 now) { return std::max<qint64>(1, start + timeoutMs - now + 1); };

    std::optional<QTimer> deadline;
    if (dispatcher) {
        std::lock_guard<std::mutex> lock(waiters.lock);
        waiters.pumping.push_back(dispatcher);
        // The dispatcher sleeps until an event comes; this one comes at the
        // limit.
        deadline.emplace();
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        deadline->start(int(std::min<qint64>(remainingMs(start), INT_MAX)));
    }
    const auto unregister = qScopeGuard([&] {
        if (!dispatcher)
            return;
        std::lock_guard<std::mutex> lock(waiters.lock);
        waiters.pumping.erase(std::find(waiters.pumping.begin(), waiters.pumping.end(), dispatcher));
    });

    for (;;) {
        U64 generation = 0;
        {
            std::lock_guard<std::mutex> lock(waiters.lock);
            generation = waiters.generation;
        }
        if (done())
            return true;
        const qint64 now = SteadyClockMs();
        if (now - start > timeoutMs)
            return false;
        if (dispatcher) {
            // A wake-up given after the look above is kept by the dispatcher.
            QCoreApplication::processEvents(flags);
        } else {
            std::unique_lock<std::mutex> lock(waiters.lock);
            waiters.condition.wait_for(lock, std::chrono::milliseconds(remainingMs(now)),
                                       [&] { return waiters.generation != generation; });
        }
    }
}

void NotifyDeviceStateWaiters()
{
    DeviceStateWaiters& waiters = Waiters();
    std::lock_guard<std::mutex> lock(waiters.lock);
    ++waiters.generation;
    for (QAbstractEventDispatcher* dispatcher : waiters.pumping)
        dispatcher->wakeUp();
    waiters.condition.notify_all();
}
