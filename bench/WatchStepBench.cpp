// The watched data window holding 1,000 expressions while the test firmware
// is stepped on the simulated Cortex-M3: after each instruction step, the
// time from the halt until every expression is evaluated again and every
// shown row holds its value. Prints the time the 1,000 expressions took to
// add, then the median and the slowest step, and the longest time the
// user-interface thread was held in one go meanwhile.
//
//   bench_watch_step [--gtest_filter=...]   (steps: QUELT_BENCH_STEPS, 30)
#include "tests/symbols/HaltedExpressions.h"
#include "ui/CTreeView.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"

using namespace symbols_test;

namespace {

class WatchStepBench : public HaltedExpressions {};

QStringList WatchBenchExpressions()
{
    const QStringList bases = {QStringLiteral("g_counter"),       QStringLiteral("g_state.id"),
                               QStringLiteral("g_state.origin.x"), QStringLiteral("g_state_ptr->checksum"),
                               QStringLiteral("g_word.u16[1]"),   QStringLiteral("g_flags.count"),
                               QStringLiteral("g_mode"),          QStringLiteral("n")};
    QStringList expressions;
    for (int i = 0; expressions.size() < 1000; ++i) {
        const QString base = bases[i % bases.size()];
        expressions << (i < bases.size() ? base : QStringLiteral("%1 + %2").arg(base).arg(i));
        if (i % 5 == 0)
            expressions << QStringLiteral("g_array[%1]").arg(i % 16);
    }
    expressions = expressions.mid(0, 1000);
    return expressions;
}

TEST_F(WatchStepBench, UpdateTimePerStep)
{
    if (!Open("cm3_O0.elf") || !StartTarget())
        GTEST_SKIP() << "firmware or probe library not built";
    Halt(LineAddress(QStringLiteral("fact"), -1));
    CWatchWindow window(nullptr);
    window.resize(800, 900);
    window.show();
    QElapsedTimer adding;
    adding.start();
    for (const QString& text : WatchBenchExpressions())
        window.AddItem(text);
    QCoreApplication::processEvents();
    std::printf("watch window: adding 1000 expressions took %.1f ms\n", double(adding.nsecsElapsed()) / 1e6);
    const int steps = qEnvironmentVariableIsSet("QUELT_BENCH_STEPS") ? qEnvironmentVariableIntValue("QUELT_BENCH_STEPS") : 30;
    std::vector<double> times;
    // The longest the user-interface thread was held in one go: one call of
    // the window's update, one pass of the event loop.
    // Also in the thread's own processor time: on a loaded machine the wall
    // time includes waits for a processor.
    double longest = 0;
    double longestCpu = 0;
    // Which kind of work held it longest, in processor time: the halt's
    // first call, a pass of the event loop (evaluation slices, reads
    // arriving), or a request for the shown rows' values.
    double longestCpuOf[3] = {0, 0, 0};
    const auto held = [&](int kind, auto&& work) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = ThreadCpuMs();
        work();
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        longestCpu = std::max(longestCpu, ThreadCpuMs() - cpu);
        longestCpuOf[kind] = std::max(longestCpuOf[kind], ThreadCpuMs() - cpu);
    };
    for (int step = 0; step < steps; ++step) {
        const size_t steps = listener->steps.size();
        ASSERT_EQ(device->StepInstAsync(), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener->steps.size() > steps; }));
        QElapsedTimer clock;
        clock.start();
        // As in the program after every halt: the call stack's news that
        // frame 0 is evaluated has the window evaluate every expression
        // again (this session runs no call stack that would send it).
        held(0, [&] { window.OnCallFrameEvaluated(0, 0, nullptr, nullptr); });
        // The expressions are evaluated a slice at a time.
        for (int i = 0; i < 100000 && window.IsEvaluating(); ++i) {
            held(1, [] {
                DrainDeviceEvents(INT_MAX);
                QCoreApplication::processEvents();
            });
        }
        for (int i = 0; i < 1000; ++i) {
            held(1, [] {
                DrainDeviceEvents(INT_MAX);
                QCoreApplication::processEvents();
            });
            bool pending = false;
            for (const QModelIndex& row : window.GetVisibleItems())
                pending = pending || (window.GetWatchModel()->SymbolOf(row) && row.data(UpdateStateRole).toInt() != 1);
            if (!pending)
                break;
            held(2, [&] { window.UpdateVisibleItems(); });
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("watch window, 1000 expressions, %d steps: median %.1f ms, slowest %.1f ms per step; "
                "longest hold of the user-interface thread %.1f ms (%.1f ms of its processor time)\n",
                steps, times[times.size() / 2], times.back(), longest, longestCpu);
    std::printf("  longest in processor time: the halt's first call %.1f ms, an event-loop pass %.1f ms, "
                "a request for the shown rows %.1f ms\n",
                longestCpuOf[0], longestCpuOf[1], longestCpuOf[2]);
    PrintFigures("watch", "1,000 watches", {{"steps", double(steps)},
                                             {"median_step_ms", times[times.size() / 2]},
                                             {"slowest_step_ms", times.back()},
                                             {"longest_wall_ms", longest},
                                             {"longest_cpu_ms", longestCpu}});
}

} // namespace
