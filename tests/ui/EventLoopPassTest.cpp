// The processor time of the event loop's current pass, and work that waits
// while a pass is busy but never more than a few passes in a row.
#include "UiTestSupport.h"

#include "ui/EventLoopPass.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {

constexpr qint64 kMs = 1000000;

// Runs the event loop until a call queued now has run, as the program's loop
// does: the pass starts when the loop looks for events.
void RunOnePass(const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        work();
        loop.quit();
    });
    loop.exec();
}

TEST(EventLoopPass, BusyTimeCountsFromThePassStartAndWorkWaitsAtMostThreePassesInARow)
{
    qint64 cpu = 0;
    EventLoopPass::SetClockForTest([&] { return cpu; });
    const auto restore = qScopeGuard([] { EventLoopPass::SetClockForTest({}); });
    CPassDeferral deferral(20, 3);

    struct Pass {
        const char* what;
        qint64 spentMs; // by the pass's other work before the question
        bool moreDue;   // other work already due in the pass
        bool waits;
    };
    const Pass passes[] = {
        {"a light pass", 5, false, false},
        {"a busy pass", 25, false, true},
        {"busy again", 40, false, true},
        {"a third busy pass", 21, false, true},
        {"a fourth: the work is done all the same", 60, false, false},
        {"busy after it was done: waits again", 30, false, true},
        {"exactly the share", 20, false, false},
        {"busy, counted afresh after the light one", 30, false, true},
        {"a light pass with more work due", 1, true, true},
        {"light, and nothing more due", 1, false, false},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        // Time spent between passes is no pass's.
        cpu += 100 * kMs;
        double busy = -1;
        bool waited = false;
        RunOnePass([&] {
            cpu += pass.spentMs * kMs;
            busy = EventLoopPass::BusyMs();
            waited = deferral.Defer(pass.moreDue);
        });
        EXPECT_DOUBLE_EQ(busy, double(pass.spentMs));
        EXPECT_EQ(waited, pass.waits);
    }
}

TEST(EventLoopPass, NoPassIsBusyOnAnotherThreadOrBeforeTheLoopFirstLooksForEvents)
{
    qint64 cpu = 50 * kMs;
    EventLoopPass::SetClockForTest([&] { return cpu; });
    const auto restore = qScopeGuard([] { EventLoopPass::SetClockForTest({}); });
    cpu += 30 * kMs;
    EXPECT_EQ(EventLoopPass::BusyMs(), 0.0);
    CPassDeferral deferral(20, 3);
    EXPECT_FALSE(deferral.Defer());

    double elsewhere = -1;
    RunOnePass([&] {
        cpu += 30 * kMs;
        QThread* thread = QThread::create([&] { elsewhere = EventLoopPass::BusyMs(); });
        thread->start();
        thread->wait();
        delete thread;
        EXPECT_EQ(EventLoopPass::BusyMs(), 30.0);
    });
    EXPECT_EQ(elsewhere, 0.0);
}

} // namespace
