// Waits on the device's state sleep until they are woken: by a notification
// from the thread that made the change, by an event their own thread handles
// (when they process events), or by their limit. None of them polls.
#include "target/DeviceStateWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

struct StateWaitCase {
    const char* name;
    DeviceWaitEvents events;
};

const StateWaitCase kStateWaitCases[] = {
    {"sleeping on the condition", DeviceWaitEvents::None},
    {"processing every event", DeviceWaitEvents::All},
    {"processing all but user input", DeviceWaitEvents::ExcludeUserInput},
};

} // namespace

TEST(DeviceStateWait, NotificationFromAnotherThreadEndsTheWait)
{
    for (const StateWaitCase& c : kStateWaitCases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> looks{0};
        std::atomic<bool> changed{false};
        // The change comes only after the waiter has looked once: it must be
        // asleep by then or about to sleep, and the notification wakes it
        // either way.
        std::thread changer([&] {
            while (looks.load() == 0)
                std::this_thread::yield();
            changed.store(true);
            NotifyDeviceStateWaiters();
        });
        const bool done = WaitForDeviceState(
            [&] {
                looks.fetch_add(1);
                return changed.load();
            },
            c.events, 60000);
        changer.join();
        EXPECT_TRUE(done);
    }
}

TEST(DeviceStateWait, ChangeWithoutNotificationIsSeenOnlyAtTheLimit)
{
    // Sleeping on the condition, nothing else wakes the waiter: a wait that
    // polled would see the change long before its limit.
    constexpr int kLimitMs = 300;
    std::atomic<int> looks{0};
    std::atomic<bool> changed{false};
    std::thread changer([&] {
        while (looks.load() == 0)
            std::this_thread::yield();
        changed.store(true);
    });
    QElapsedTimer timer;
    timer.start();
    const bool done = WaitForDeviceState(
        [&] {
            looks.fetch_add(1);
            return changed.load();
        },
        DeviceWaitEvents::None, kLimitMs);
    const qint64 elapsed = timer.elapsed();
    changer.join();
    // The look after the limit finds the change.
    EXPECT_TRUE(done);
    EXPECT_GE(elapsed, kLimitMs);
    EXPECT_EQ(looks.load(), 2);
}

TEST(DeviceStateWait, LimitEndsTheWaitInEveryMode)
{
    for (const StateWaitCase& c : kStateWaitCases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(WaitForDeviceState([] { return false; }, c.events, 50));
        EXPECT_GE(timer.elapsed(), 50);
    }
    // A limit of 0 (or below) still looks once.
    EXPECT_TRUE(WaitForDeviceState([] { return true; }, DeviceWaitEvents::None, -5));
    EXPECT_FALSE(WaitForDeviceState([] { return false; }, DeviceWaitEvents::All, 0));
}

TEST(DeviceStateWait, EventHandledByTheWaitingThreadEndsAWaitThatProcessesEvents)
{
    // The session's and the main window's flags change in event handlers of
    // the user-interface thread: those need no notification.
    for (const StateWaitCase& c : kStateWaitCases) {
        if (c.events == DeviceWaitEvents::None)
            continue;
        SCOPED_TRACE(c.name);
        bool changed = false;
        QTimer::singleShot(10, [&changed] { changed = true; });
        EXPECT_TRUE(WaitForDeviceState([&changed] { return changed; }, c.events, 60000));
    }
}
