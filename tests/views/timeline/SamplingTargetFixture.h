#pragma once
// The simulated Cortex-M3 running the test firmware for the sampling and
// timeline target tests: device events and the windows' timers pumped until
// a condition holds, and a halt that waits for the device's answer.
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "tests/symbols/TargetSession.h"
#include "tests/support/WaitLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <climits>
#include <functional>

namespace sampling_test {

class SamplingTargetBase : public symbols_test::TargetValues {
protected:
    // Device events and the windows' timers, until the condition holds.
    bool Pump(const std::function<bool()>& done, int limitMs = qtest_support::WaitLimitMs(60000))
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            DrainDeviceEvents(INT_MAX);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (done())
                return true;
        }
        return false;
    }

    void Halt()
    {
        const size_t before = listener->halts.size();
        device->HaltAsync();
        Pump([&] { return listener->halts.size() > before; });
    }
};

} // namespace sampling_test
