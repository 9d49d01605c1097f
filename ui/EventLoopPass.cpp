// The user-interface thread's processor time in the current pass of its
// event loop.
#include "ui/EventLoopPass.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <time.h>

namespace {

struct PassState {
    std::function<qint64()> clock;
    QAbstractEventDispatcher* followed = nullptr;
    bool started = false;
    qint64 passStart = 0;
};

PassState& State()
{
    static PassState state;
    return state;
}

qint64 ThreadCpuNs()
{
    if (State().clock)
        return State().clock();
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Follows the thread's dispatcher from the first question on: a pass starts
// where the loop looks for events, whether it waits then (aboutToBlock) or
// not (awake, also sent when a wait ends).
void Follow()
{
    PassState& s = State();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == s.followed)
        return;
    s.followed = dispatcher;
    s.started = false;
    const auto startPass = [] {
        State().passStart = ThreadCpuNs();
        State().started = true;
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, startPass,
                     Qt::DirectConnection);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, startPass, Qt::DirectConnection);
    QObject::connect(dispatcher, &QObject::destroyed, [] { State().followed = nullptr; });
}

} // namespace

namespace EventLoopPass {

double BusyMs()
{
    if (!OnUserInterfaceThread())
        return 0;
    Follow();
    const PassState& s = State();
    return s.started ? double(ThreadCpuNs() - s.passStart) / 1e6 : 0;
}

void SetClockForTest(std::function<qint64()> clock)
{
    State().clock = std::move(clock);
    State().started = false;
    if (OnUserInterfaceThread())
        Follow();
}

} // namespace EventLoopPass

bool CPassDeferral::Defer(bool moreDue)
{
    if (m_inARow < m_mostInARow && (moreDue || EventLoopPass::BusyMs() > m_shareMs)) {
        ++m_inARow;
        return true;
    }
    m_inARow = 0;
    return false;
}
