#pragma once
// Delivers the device's events until a condition holds, looking again every
// fraction of a millisecond: for conditions that other threads than the
// device thread make true, which would not wake a wait on device reports.
#include "target/CDeviceEventListener.h"
#include "tests/support/WaitLimit.h"

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

namespace qtest_support {

inline bool PollDeviceEventsUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit(std::chrono::seconds(60));
    for (;;) {
        DrainDeviceEvents(INT_MAX);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace qtest_support
