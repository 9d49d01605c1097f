// Stepping over lines (the Step Over button, as F10) 200 times on the
// simulated target with every debug window open, and how long the
// user-interface thread could not serve its events meanwhile. A 1 ms timer
// on that thread notes each gap between its ticks; a gap is a stall. Prints
// per workload: the steps' time, the stalls over 50 ms, the longest, the
// 99th percentile of the gaps and the share of the time the thread was busy.
//
// Workloads: the sample program (cm3_O0.elf) with every window, the same
// with the default windows only, and the large generated program (300
// files; `cmake --build build-rel --target bench_large_program` builds it,
// or name another with QUELT_BENCH_LARGE_ELF) with every window, once as
// they open, once with the timeline window focused and once with the code
// profile focused.
//
//   bench_step_stall [--gtest_filter=StepStall*.*]   (steps: QUELT_BENCH_STEPS, 200)
//
// QUELT_BENCH_FOCUS=<dock name> gives that window the focus in any workload;
// QUELT_BENCH_HOLDS=<ms> prints what the user-interface thread did in each
// stall longer than that (bench/EventHoldLog.h).
#include "bench/StallMonitor.h"
#include "tests/app/AppRoadFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using namespace app_road;

class StepStall : public AppRoad {
protected:
    virtual bool EveryWindow() const { return true; }
    virtual const char* Workload() const { return "sample program, every window"; }
    // The dock window (object name) given the keyboard focus before the
    // steps; empty for the one that has it after the windows opened.
    virtual const char* FocusedWindow() const { return ""; }

    static QString FocusedDockName()
    {
        QWidget* w = QApplication::focusWidget();
        while (w && !qobject_cast<CDockWindow*>(w))
            w = w->parentWidget();
        return w ? w->objectName() : QStringLiteral("-");
    }

    void Run()
    {
        ShowAndWaitForTheProgram();
        ASSERT_FALSE(HasFatalFailure());
        main->resize(1600, 1000);
        // The instruction trace from the trace pins, so that the trace,
        // profile and timeline windows have data after each step.
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetTraceSource (\"Trace Pins\")"),
                                                QStringLiteral("Project.SetTraceSource")));
        StartWithTheButton();
        ASSERT_FALSE(HasFatalFailure());
        if (EveryWindow()) {
            for (auto it = main->ViewActions().begin(); it != main->ViewActions().end(); ++it) {
                CWindow* window = it.value();
                if (it.key()->isEnabled() && (!window || !window->GetDock() || !window->GetDock()->isVisible()))
                    it.key()->trigger();
            }
        }
        // The windows fill themselves before the measure starts.
        QElapsedTimer settle;
        settle.start();
        SpinUntil([&] { return settle.elapsed() > 2000; }, 5000);
        int open = 0;
        for (const CDockWindow* dock : main->DockWindows())
            open += dock->isVisible() ? 1 : 0;
        std::printf("%s: %d windows open\n", Workload(), open);
        // The window with the keyboard focus changes what a step sets off
        // (a focused timeline selects its cursor's trace position after each
        // halt); without a choice it is whichever window opened last.
        const QString focused = qEnvironmentVariableIsSet("QUELT_BENCH_FOCUS")
            ? qEnvironmentVariable("QUELT_BENCH_FOCUS")
            : QString::fromLatin1(FocusedWindow());
        if (!focused.isEmpty()) {
            const QList<CDockWindow*>& docks = main->DockWindows();
            const auto dock = std::find_if(docks.begin(), docks.end(), [&](const CDockWindow* d) {
                return d->objectName() == focused && d->isVisible() && d->widget();
            });
            ASSERT_NE(dock, docks.end()) << "no open window " << focused.toStdString();
            (*dock)->widget()->setFocus();
            SpinUntil([&] { return false; }, 300);
        }
        std::printf("focus in: %s\n", qPrintable(FocusedDockName()));
        if (!qEnvironmentVariableIsEmpty("QUELT_BENCH_SHOT"))
            main->grab().save(qEnvironmentVariable("QUELT_BENCH_SHOT"));

        const int steps = qEnvironmentVariableIsSet("QUELT_BENCH_STEPS")
            ? qEnvironmentVariableIntValue("QUELT_BENCH_STEPS")
            : 200;
        QAction* stepOver = main->ui.actionDebugStepOver;
        StallMonitor monitor;
        // For a profiler's time filter (perf record -k CLOCK_MONOTONIC).
        timespec begin{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        monitor.Start();
        for (int i = 0; i < steps; ++i) {
            const qsizetype halts = Halts();
            ASSERT_TRUE(SpinUntil([&] { return stepOver->isEnabled(); }, kRoadLimitMs)) << "step " << i;
            stepOver->trigger();
            ASSERT_TRUE(SpinUntil([&] { return Halts() > halts && !device->IsSourceStepActive(); }, kRoadLimitMs))
                << "step " << i;
            // A key held down repeats about 30 times a second.
            QElapsedTimer pause;
            pause.start();
            SpinUntil([&] { return pause.elapsed() >= 30; }, 1000);
        }
        // What the last halt set off finishes inside the measure.
        QElapsedTimer tail;
        tail.start();
        SpinUntil([&] { return tail.elapsed() >= 500; }, 1000);
        monitor.Stop();
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        std::printf("measured from %ld.%06ld to %ld.%06ld (monotonic clock)\n", long(begin.tv_sec),
                    long(begin.tv_nsec / 1000), long(end.tv_sec), long(end.tv_nsec / 1000));
        monitor.Print(Workload(), steps);
    }
};

TEST_F(StepStall, SampleProgram)
{
    Run();
}

class StepStallDefaultWindows : public StepStall {
protected:
    bool EveryWindow() const override { return false; }
    const char* Workload() const override { return "sample program, default windows"; }
};

TEST_F(StepStallDefaultWindows, SampleProgram)
{
    Run();
}

class StepStallLarge : public StepStall {
protected:
    QString FirmwareName() const override
    {
        const QString named = qEnvironmentVariable("QUELT_BENCH_LARGE_ELF");
        return named.isEmpty() ? QStringLiteral(QUELT_BENCH_DIR "/large_program/large_program.elf") : named;
    }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString MissingPrerequisite() override
    {
        return QFileInfo::exists(FirmwareName()) ? QString()
                                                 : QStringLiteral("no large program: build bench_large_program");
    }
    const char* Workload() const override { return "large program, every window"; }
};

TEST_F(StepStallLarge, LargeProgram)
{
    Run();
}

class StepStallLargeTimelineFocused : public StepStallLarge {
protected:
    const char* Workload() const override { return "large program, timeline focused"; }
    const char* FocusedWindow() const override { return "Timeline"; }
};

TEST_F(StepStallLargeTimelineFocused, LargeProgram)
{
    Run();
}

// The code profile focused: its tree of thousands of functions takes the
// keyboard's attention, and its rows' counts change with every step.
class StepStallLargeCodeProfileFocused : public StepStallLarge {
protected:
    const char* Workload() const override { return "large program, code profile focused"; }
    const char* FocusedWindow() const override { return "Code Profile"; }
};

TEST_F(StepStallLargeCodeProfileFocused, LargeProgram)
{
    Run();
}

} // namespace
