#pragma once
// Waits on what the device thread (or any other thread) changes: the jobs in
// the rings, the device's connection, halt and session flags, the events it
// posts. A waiter sleeps until it is woken; it never polls. Whoever changes
// something a waiter may look at calls NotifyDeviceStateWaiters afterwards:
// the device thread after each job and each batch, the job ring after a
// cancel, the device at a stop request and when its thread ends, and every
// posted device event.
#include "foundation/Types.h"

#include <functional>

// What a waiting thread does with its own events meanwhile.
enum class DeviceWaitEvents {
    None,             // sleeps on a condition variable, processes nothing
    All,              // processes every event
    ExcludeUserInput, // processes every event but user input
};

// Sleeps until done() holds (true) or more than timeoutMs pass (false; a
// negative limit counts as 0). done() runs on the waiting thread at once and
// again after each wake-up: a notification, or, with events, whenever the
// thread's event dispatcher has handled something, so a change made by an
// event handler of that thread needs no notification. A waiter that
// processes events sleeps in its thread's event dispatcher, woken through
// it, with a timer for the limit; on a thread without a dispatcher it
// sleeps on the condition variable like DeviceWaitEvents::None.
bool WaitForDeviceState(const std::function<bool()>& done, DeviceWaitEvents events, I64 timeoutMs);

// Wakes every wait above. Any thread; cheap when nobody waits.
void NotifyDeviceStateWaiters();
