#pragma once
// The calling thread's own processor time, for the benchmarks' figures: on a
// loaded machine a step's wall time includes waits for a processor, which is
// no work of the program.
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

inline double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The same in nanoseconds, for sums of many short spans.
inline long long ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The calling thread's page faults that found no page (the kernel made and
// zeroed one, or read it in), for the figures of memory first touched.
inline long long ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// How long one thread has waited for a processor while runnable, in
// nanoseconds: the second figure of its /proc/thread-self/schedstat, opened
// on that thread and read again at each call (-1 where the kernel keeps no
// such figure). A stall's wall time less its processor time and this wait
// is the time the thread slept: blocked on a lock, a condition or a reply.
class ThreadRunQueueWait {
public:
    ThreadRunQueueWait() : m_fd(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadRunQueueWait()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ThreadRunQueueWait(const ThreadRunQueueWait&) = delete;
    ThreadRunQueueWait& operator=(const ThreadRunQueueWait&) = delete;

    long long Ns() const
    {
        char text[96];
        const ssize_t n = m_fd >= 0 ? pread(m_fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return -1;
        text[n] = 0;
        char* end = nullptr;
        std::strtoull(text, &end, 10); // time on a processor
        return end && *end == ' ' ? static_cast<long long>(std::strtoull(end, nullptr, 10)) : -1;
    }

private:
    int m_fd;
};
