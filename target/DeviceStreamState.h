#pragma once
// What the device knows of its instruction trace, SWO and streaming
// channels (VDX, KVB, power trace): written by the device thread, read by
// any thread.
#include "foundation/Types.h"

#include <atomic>

class DeviceStreamState {
public:
    std::atomic<bool> instTraceStarted{false};
    std::atomic<bool> instTraceUsed{false};
    std::atomic<bool> swoStarted{false};
    std::atomic<bool> traceCacheUsed{false};
    std::atomic<bool> vdxStarted{false};
    std::atomic<bool> kvbStarted{false};
    std::atomic<bool> powerTraceStarted{false};
    // Single steps since the instruction trace was last read.
    std::atomic<bool> steppedSinceTraceRead{false};
    // Hz; 0 until measured.
    std::atomic<U32> measuredCoreClock{0};
    // Hz of a simulated core's clock, which its trace stamps and samplers
    // count alike; 0 for a real core (or before a connection).
    std::atomic<U32> simulatedCoreClock{0};
    // Power samples per time unit.
    std::atomic<U32> powerTraceTimeBase{1000};
    // Whether the last trace configuration used the default line delays.
    // Device thread only.
    bool traceTimingsWereDefault = false;

    // The connection is gone: nothing is started or in use any more.
    void Reset()
    {
        for (std::atomic<bool>* flag :
             {&instTraceStarted, &instTraceUsed, &swoStarted, &traceCacheUsed, &vdxStarted, &kvbStarted,
              &powerTraceStarted})
            flag->store(false, std::memory_order_release);
    }
};
