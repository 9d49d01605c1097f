// The thread sanitizer's suppressions hide only Qt's own races: a race in
// the program's code under Qt's frames (a timer slot against a task of
// Qt's thread pool, or QtGui's or QtCore's copy of a buffer we write) is
// still reported and fails the run, and Qt's own pooled painting beside it
// is not. Only meaningful in a thread-sanitizer build; skipped in every
// other.
#include "tests/support/SanitizerOptions.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/NotApplicable.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>
#include <utility>


TEST(ThreadRaceReport, RaceInOurCodeStillFailsWithTheSuppressions)
{
    if (!QUELT_THREAD_SANITIZER)
        QUELT_SKIP_NOT_APPLICABLE("not a thread-sanitizer build");
    // One side in our code each time: a counter both sides bump, and a
    // buffer we fill while QtGui or QtCore copies it (the copy is a call
    // Qt's own code makes, which ignoring a Qt library's calls as a whole
    // would hide).
    const struct Case {
        const char* mode;
        const char* ourFunction;
        const char* ourVariable;
    } cases[] = {{"", "BumpUnguardedTicks", "g_unguardedTicks"},
                 {"image", "FillUnguardedBuffer", "g_unguardedBuffer"},
                 {"bytes", "FillUnguardedBuffer", "g_unguardedBuffer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ourFunction);
        const QStringList args = *c.mode ? QStringList{QLatin1String(c.mode)} : QStringList{};
        const qtest_support::ProgramRun child =
            qtest_support::runProgram(qtest_support::testBinDir() + QStringLiteral("/thread_race_child"), args);
        ASSERT_TRUE(child.started);
        ASSERT_FALSE(child.timedOut);
        const QString err = QString::fromUtf8(child.standardError);
        // The suppressions file was read: a missing one stops the program first.
        EXPECT_FALSE(err.contains(QLatin1String("suppressions"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("WARNING: ThreadSanitizer: data race"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.ourFunction))) << err.toStdString();
        // The suppressions name QtCore's functions, which have names only
        // with QtCore's debug symbols: the frame under our pool task or
        // under our timer slot, both internal to QtCore, shows it.
        EXPECT_TRUE(err.contains(QLatin1String("QThreadPoolThread::run")) || err.contains(QLatin1String("doActivate")))
            << "QtCore's frames have no names: install QtCore's debug symbols (docs/DEVELOPMENT.md)\n"
            << err.toStdString();
        // Only that race (it may come once per word it touched): the
        // gradient fills Qt splits over its pool are not reported. A report
        // whose older access the sanitizer no longer holds the stack of
        // ("failed to restore the stack", on a busy machine) still names our
        // variable as the place.
        const QString ourPlace = QStringLiteral("Location is global '%1'").arg(QLatin1String(c.ourVariable));
        const QStringList reports = err.split(QLatin1String("WARNING: ThreadSanitizer:")).mid(1);
        for (const QString& report : reports)
            EXPECT_TRUE(report.contains(QLatin1String(c.ourFunction)) || report.contains(ourPlace))
                << report.toStdString();
        EXPECT_EQ(child.signal, 0);
        EXPECT_EQ(child.exitCode, 66); // the sanitizer's exit code for a reported race
    }
}

// GLib has no entry in the suppressions: its event loop would hand memory
// between threads under GLib's own lock, unseen by the sanitizer. So in a
// thread-sanitizer build the tests' threads, the main one and Qt's others,
// run Qt's own event loop.
TEST(ThreadRaceReport, ThreadsRunQtsOwnEventLoopNotGLibs)
{
    if (!QUELT_THREAD_SANITIZER)
        QUELT_SKIP_NOT_APPLICABLE("not a thread-sanitizer build");
    const auto dispatcherName = [](const QAbstractEventDispatcher* dispatcher) {
        return dispatcher ? QString::fromLatin1(dispatcher->metaObject()->className()) : QStringLiteral("none");
    };
    const QString mainLoop = dispatcherName(QCoreApplication::eventDispatcher());
    // The name crosses under a lock of ours: the sanitizer does not see the
    // ordering QThread::wait gives.
    std::mutex lock;
    QString threadLoop;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QString name = dispatcherName(QAbstractEventDispatcher::instance());
        const std::lock_guard<std::mutex> hold(lock);
        threadLoop = std::move(name);
    }));
    thread->start();
    ASSERT_TRUE(thread->wait());
    const std::lock_guard<std::mutex> hold(lock);
    for (const QString& name : {mainLoop, threadLoop}) {
        EXPECT_NE(name, QLatin1String("none"));
        EXPECT_FALSE(name.contains(QLatin1String("Glib"), Qt::CaseInsensitive)) << name.toStdString();
    }
}
