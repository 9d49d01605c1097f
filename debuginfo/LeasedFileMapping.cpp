#include "debuginfo/LeasedFileMapping.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// The thread sanitizer runs a signal's handler only when the receiving
// thread next enters a function it watches: a writer would wait for the
// kernel's lease-break time and then cut the file under the mapping. Such
// builds read the file instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool SignalsDeferred = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool SignalsDeferred = true;
#else
constexpr bool SignalsDeferred = false;
#endif
#else
constexpr bool SignalsDeferred = false;
#endif

// The mappings the lease signal's handler may have to copy out. The handler
// finds them by file descriptor; a slot's state tells whether its mapping
// may be touched, so that a mapping being released is never copied and one
// being copied is never released.
enum : int { SlotFree = 0, SlotClaimed = 1, SlotActive = 2, SlotCopying = 3, SlotClosing = 4 };

struct LeaseSlot {
    std::atomic<int> state{SlotFree};
    std::atomic<int> fd{-1};
    std::atomic<LeasedFileMapping*> owner{nullptr};
};

constexpr int LeaseSlotCount = 64;
LeaseSlot g_leaseSlots[LeaseSlotCount];

std::once_flag g_leaseSignalOnce;
int g_leaseSignal = 0; // 0 when no signal could be had

void onLeaseSignal(int, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (info)
        LeasedFileMapping::OnLeaseBreak(info->si_fd);
    errno = savedErrno;
}

// A real-time signal nobody else handles, so that the kernel's word carries
// the file descriptor (F_SETSIG).
void installLeaseSignal()
{
    for (int sig = SIGRTMIN + 4; sig <= SIGRTMAX - 4; ++sig) {
        struct sigaction previous = {};
        if (sigaction(sig, nullptr, &previous) != 0)
            continue;
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = onLeaseSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(sig, &action, nullptr) == 0)
            g_leaseSignal = sig;
        return;
    }
}

U64 pageRounded(U64 size)
{
    const long page = sysconf(_SC_PAGESIZE);
    const U64 p = page > 0 ? static_cast<U64>(page) : 4096;
    return (size + p - 1) / p * p;
}
} // namespace

LeasedFileMapping::~LeasedFileMapping()
{
    Release();
}

bool LeasedFileMapping::Map(int fd, U64 size)
{
    if (m_base || fd < 0 || size == 0 || SignalsDeferred)
        return false;
    std::call_once(g_leaseSignalOnce, installLeaseSignal);
    if (g_leaseSignal == 0)
        return false;
    int slot = -1;
    for (int i = 0; i < LeaseSlotCount && slot < 0; ++i) {
        int expected = SlotFree;
        if (g_leaseSlots[i].state.compare_exchange_strong(expected, SlotClaimed))
            slot = i;
    }
    if (slot < 0)
        return false;
    LeaseSlot& s = g_leaseSlots[slot];
    const U64 length = pageRounded(size);
    void* base = length ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (base == MAP_FAILED) {
        s.state.store(SlotFree);
        return false;
    }
    m_base = static_cast<U8*>(base);
    m_length = length;
    m_fd = fd;
    m_slot = slot;
    m_broken.store(Intact);
    // Known to the handler before the lease exists, so that a break right
    // after it is answered.
    s.fd.store(fd);
    s.owner.store(this);
    s.state.store(SlotActive, std::memory_order_release);
    if (fcntl(fd, F_SETSIG, g_leaseSignal) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        Release();
        return false;
    }
    return true;
}

void LeasedFileMapping::Release()
{
    if (m_slot < 0)
        return;
    LeaseSlot& s = g_leaseSlots[m_slot];
    // A copy under way on another thread finishes first.
    for (;;) {
        int expected = SlotActive;
        if (s.state.compare_exchange_weak(expected, SlotClosing, std::memory_order_acq_rel))
            break;
        sched_yield();
    }
    fcntl(m_fd, F_SETLEASE, F_UNLCK);
    munmap(m_base, m_length);
    s.owner.store(nullptr);
    s.fd.store(-1);
    s.state.store(SlotFree, std::memory_order_release);
    m_base = nullptr;
    m_length = 0;
    m_fd = -1;
    m_slot = -1;
}

void LeasedFileMapping::OnLeaseBreak(int fd)
{
    // Runs in a signal handler: system calls and plain copies only.
    for (LeaseSlot& s : g_leaseSlots) {
        if (s.fd.load(std::memory_order_acquire) != fd)
            continue;
        int expected = SlotActive;
        if (!s.state.compare_exchange_strong(expected, SlotCopying, std::memory_order_acq_rel))
            continue;
        LeasedFileMapping* m = s.owner.load(std::memory_order_acquire);
        if (m && m->m_base && m->m_broken.load(std::memory_order_acquire) == Intact) {
            // The writer waits until the lease is given back, so the file
            // still holds the bytes the mapping shows. The copy takes the
            // mapping's place in one step: a thread reading it meanwhile
            // sees the same bytes before and after.
            int outcome = BrokenUncopied;
            void* copy = mmap(nullptr, m->m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (copy != MAP_FAILED) {
                std::memcpy(copy, m->m_base, m->m_length);
                mprotect(copy, m->m_length, PROT_READ);
                if (mremap(copy, m->m_length, m->m_length, MREMAP_MAYMOVE | MREMAP_FIXED, m->m_base) != MAP_FAILED)
                    outcome = BrokenCopied;
                else
                    munmap(copy, m->m_length);
            }
            m->m_broken.store(outcome, std::memory_order_release);
        }
        if (m)
            fcntl(m->m_fd, F_SETLEASE, F_UNLCK);
        s.state.store(SlotActive, std::memory_order_release);
    }
}
