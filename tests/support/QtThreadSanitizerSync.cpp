// Thread-sanitizer builds only: tells the sanitizer about the hand-overs
// QtGui's painting makes through Qt's thread pool.
//
// The raster paint engine and QImage's conversions and smooth scaling split
// a large fill into segments, start each on QThreadPool::globalInstance()
// with QThreadPool::start(std::function) and wait for them on a QSemaphore.
// Qt is not built with the sanitizer and its locks are futexes of its own,
// so the sanitizer sees the lambda's storage made on one thread and freed on
// a pooled one, and the pixel rows written by both, with nothing between
// them. QtGui calls those three functions of QtCore through its procedure
// linkage table, so the definitions below, in the executable, take the calls
// first: each adds the ordering Qt really gives (a task starts after it was
// handed over, a semaphore's acquire returns after the releases it took) and
// then calls QtCore's own. Nothing is suppressed: our code's accesses stay
// recorded, and a race of ours in such a task is still reported.
//
// Every test executable and every program the tests start under the
// sanitizer links this file (cmake/QueltHelpers.cmake, quelt_tsan_qt_sync).
#include <QSemaphore>
#include <QThreadPool>

#include <dlfcn.h>

#include <functional>
#include <memory>

#if defined(__SANITIZE_THREAD__)

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// QtCore's definition of a function the executable also defines.
template <typename Function>
Function QtCoreDefinition(const char* mangledName)
{
    void* found = dlvsym(RTLD_NEXT, mangledName, "Qt_6");
    if (!found)
        found = dlsym(RTLD_NEXT, mangledName);
    if (!found)
        qFatal("thread sanitizer build: %s not found in QtCore", mangledName);
    return reinterpret_cast<Function>(found);
}

// One per started task: its address is the task's hand-over. The task reads
// it only after the acquire, so the sanitizer sees the task's function
// written before the start and read after it.
struct PooledTask {
    std::function<void()> function;
};

} // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Start = void (*)(QThreadPool*, std::function<void()>, int);
    static const Start qtStart = QtCoreDefinition<Start>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    PooledTask* task = new PooledTask{std::move(functionToRun)};
    __tsan_release(task);
    // The lambda holds one pointer, so the std::function keeps it inline:
    // nothing of it is on the heap for the pooled thread to read unordered.
    qtStart(
        this,
        [task] {
            __tsan_acquire(task);
            const std::unique_ptr<PooledTask> owned(task);
            owned->function();
        },
        priority);
}

// The sanitizer joins every release of a semaphore into what its next
// acquire sees, more ordering than a semaphore shared by several waiters
// gives; each of QtGui's segment semaphores has one waiter, and our code
// uses none.
void QSemaphore::acquire(int n)
{
    using Acquire = void (*)(QSemaphore*, int);
    static const Acquire qtAcquire = QtCoreDefinition<Acquire>("_ZN10QSemaphore7acquireEi");
    qtAcquire(this, n);
    __tsan_acquire(this);
}

void QSemaphore::release(int n)
{
    using Release = void (*)(QSemaphore*, int);
    static const Release qtRelease = QtCoreDefinition<Release>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    qtRelease(this, n);
}

#endif
