#pragma once
// The simulated target's pause, for the files that make up SimTarget.
#include "platform/probe/SimTarget.h"

#include <chrono>

namespace traxo {

// Stops a running slice and keeps the worker out of the CPU for its
// lifetime.
class SimTarget::Pause {
public:
    explicit Pause(SimTarget& target)
        : m_target(target)
        , m_lock(target.m_mutex)
    {
        // A running core gets at least one slice between two pauses, so
        // that a caller polling memory cannot starve it.
        if (m_target.CanRun() && m_target.m_slicesStarted == m_target.m_slicesAtPause)
            m_target.m_cv.wait_for(m_lock, std::chrono::milliseconds(5),
                [this] { return !m_target.CanRun() || m_target.m_slicesStarted != m_target.m_slicesAtPause; });
        ++m_target.m_pauseRequests;
        m_target.RequestStop();
        m_target.m_cv.wait(m_lock, [this] { return !m_target.m_inSlice; });
    }
    ~Pause()
    {
        m_target.m_slicesAtPause = m_target.m_slicesStarted;
        --m_target.m_pauseRequests;
        m_target.m_cv.notify_all();
    }

private:
    SimTarget& m_target;
    std::unique_lock<std::mutex> m_lock;
};

} // namespace traxo
