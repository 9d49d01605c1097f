#pragma once
// Gaps between the ticks of a 1 ms timer on the user-interface thread: how
// long that thread could not serve its events. Shared by the benchmarks
// that drive the whole program. Each gap is also measured in the thread's
// own processor time: on a loaded machine a gap's wall time includes the
// time the thread waited for a processor, which is no work of the program.
#include "bench/EventHoldLog.h"
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include <time.h>

// Runs the event loop as the program does until the condition holds or the
// limit passes; whether it held. Once seen it counts: the events handled in
// the same pass of the loop may end it again (a target that stops and
// resumes by itself is halted only for a moment).
inline bool SpinUntil(const std::function<bool()>& done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!held && done()) {
            held = true;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(limitMs);
    loop.exec();
    return held || done();
}

class StallMonitor {
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.push_back(double(now - m_last) / 1e6);
            m_last = now;
            const qint64 cpu = ThreadCpuNs();
            m_cpuGaps.push_back(double(cpu - m_lastCpu) / 1e6);
            if (m_cpuGaps.back() > m_longestCpu) {
                m_longestCpu = m_cpuGaps.back();
                m_longestCpuEnd = MonotonicNs();
            }
            m_lastCpu = cpu;
            // A stall's wall time split into work, waiting for a processor
            // and sleep (the timer ticks on the user-interface thread, where
            // the schedule figures are opened).
            if (!m_runQueue)
                m_runQueue = std::make_unique<ThreadRunQueueWait>();
            const long long waited = m_runQueue->Ns();
            if (m_gaps.back() > 50.0 && waited >= 0 && m_lastWait >= 0) {
                const double waitMs = double(waited - m_lastWait) / 1e6;
                m_stallWaits.push_back(waitMs);
                m_stallSleeps.push_back(std::max(0.0, m_gaps.back() - m_cpuGaps.back() - waitMs));
            }
            m_lastWait = waited;
            if (m_holds)
                m_holds->Gap(m_cpuGaps.back(), double(MonotonicNs()) / 1e9);
        });
        if (qEnvironmentVariableIsSet("QUELT_BENCH_HOLDS"))
            m_holds = std::make_unique<EventHoldLog>(qEnvironmentVariableIntValue("QUELT_BENCH_HOLDS"));
    }

    void Start()
    {
        m_gaps.clear();
        m_cpuGaps.clear();
        m_longestCpu = 0;
        m_longestCpuEnd = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = ThreadCpuNs();
        m_lastWait = -1;
        m_stallWaits.clear();
        m_stallSleeps.clear();
        if (m_holds)
            m_holds->Start();
        m_timer.start();
    }

    void Stop()
    {
        m_timer.stop();
        if (m_holds)
            m_holds->Stop();
    }
    // The longest gap since Start, in milliseconds.
    double Longest() const { return m_gaps.empty() ? 0.0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }

    void Print(const char* workload, int steps) const
    {
        std::vector<double> gaps = m_gaps;
        if (gaps.empty())
            return;
        std::sort(gaps.begin(), gaps.end());
        const double total = double(m_last) / 1e6;
        const double busy = std::accumulate(gaps.begin(), gaps.end(), 0.0,
                                            [](double sum, double gap) { return sum + std::max(0.0, gap - 1.0); });
        const auto over = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 50.0; });
        const double p99 = gaps[std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.99))];
        std::printf("%-34s %d steps in %.0f ms (%.1f ms a step): stalls > 50 ms: %lld, longest %.1f ms, "
                    "99th percentile %.1f ms, busy %.0f %%\n",
                    workload, steps, total, total / steps, static_cast<long long>(over), gaps.back(), p99,
                    100.0 * busy / total);
        std::vector<double> cpuGaps = m_cpuGaps;
        std::sort(cpuGaps.begin(), cpuGaps.end());
        const auto cpuOver = std::count_if(cpuGaps.begin(), cpuGaps.end(), [](double gap) { return gap > 50.0; });
        const double cpuP99 = cpuGaps[std::min(cpuGaps.size() - 1, size_t(double(cpuGaps.size()) * 0.99))];
        std::printf("%-34s in the thread's processor time: stalls > 50 ms: %lld, longest %.1f ms, "
                    "99th percentile %.1f ms\n",
                    "", static_cast<long long>(cpuOver), cpuGaps.back(), cpuP99);
        if (!m_stallSleeps.empty()) {
            // Of the stalls over 50 ms: how many the thread mostly slept
            // through (more than half of the stall), and the sums.
            const auto slept = std::count_if(m_stallSleeps.begin(), m_stallSleeps.end(),
                                             [](double ms) { return ms > 25.0; });
            std::vector<double> sleeps = m_stallSleeps;
            std::sort(sleeps.begin(), sleeps.end());
            std::printf("%-34s of the %zu stalls: waiting for a processor %.0f ms, asleep %.0f ms in all; "
                        "asleep over 25 ms in %lld, the longest sleep %.1f ms\n",
                        "", m_stallSleeps.size(), std::accumulate(m_stallWaits.begin(), m_stallWaits.end(), 0.0),
                        std::accumulate(sleeps.begin(), sleeps.end(), 0.0), static_cast<long long>(slept),
                        sleeps.back());
        }
        // For a profile of that one stall (perf record -k CLOCK_MONOTONIC, then
        // perf script --time with the gap's start and end).
        std::printf("%-34s the longest in processor time ended at %.6f s (monotonic clock)\n", "",
                    double(m_longestCpuEnd) / 1e9);
        PrintFigures("stalls", workload,
                     {{"steps", double(steps)},
                      {"stalls_wall", double(over)},
                      {"longest_wall_ms", gaps.back()},
                      {"p99_wall_ms", p99},
                      {"busy_percent", 100.0 * busy / total},
                      {"stalls_cpu", double(cpuOver)},
                      {"longest_cpu_ms", cpuGaps.back()},
                      {"p99_cpu_ms", cpuP99}});
        if (m_holds)
            m_holds->PrintTotals(40);
        std::fflush(stdout);
    }

private:
    static qint64 MonotonicNs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gaps;
    qint64 m_lastCpu = 0;
    std::vector<double> m_cpuGaps; // the same gaps in the thread's processor time
    double m_longestCpu = 0;
    qint64 m_longestCpuEnd = 0;
    std::unique_ptr<EventHoldLog> m_holds; // QUELT_BENCH_HOLDS=<ms>
    std::unique_ptr<ThreadRunQueueWait> m_runQueue;
    long long m_lastWait = -1;
    std::vector<double> m_stallWaits;  // of each wall stall over 50 ms: waiting for a processor
    std::vector<double> m_stallSleeps; // and the rest of it not on a processor
};
