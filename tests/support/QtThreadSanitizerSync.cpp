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
// then does what QtCore's own does, through QtCore. Nothing is suppressed: our code's accesses stay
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
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);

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
    if (!functionToRun)
        return;
    PooledTask* task = new PooledTask{std::move(functionToRun)};
    // QtCore's own start wraps the function in a runnable of QRunnable::create
    // and starts that. Made here, before the hand-over, the runnable's making
    // is ordered before its deletion, which the pooled thread does after the
    // task ran (and so after the acquire).
    QRunnable* runnable = QRunnable::create([task] {
        // The pointer itself is read from the runnable before the acquire;
        // the runnable was made before the release, which the sanitizer
        // cannot know until the acquire below.
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        PooledTask* const handedOver = task;
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        __tsan_acquire(handedOver);
        const std::unique_ptr<PooledTask> owned(handedOver);
        owned->function();
    });
    __tsan_release(task);
    start(runnable, priority);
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
