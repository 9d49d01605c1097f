// Fills the instruction trace store with 10 million executed instructions of
// the Cortex-M3 profile firmware (main calling prof_loop, which calls
// prof_leaf twice per pass, so there are millions of call blocks), lets the
// timeline window take them into its code pane batch by batch, and then
// zooms from the whole trace down to the finest scale and scrolls across
// the trace at a fine scale, printing the longest update tick and the paint
// time of every zoom step and of the scroll steps (longest and mean). The
// event passes while the trace is taken show how long the user interface
// waits at most.
//
//   bench_timeline [cm3_profile.elf] [instructions]
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CorePluginHost.h"
#include "views/timeline/CTimelineWindow.h"
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "target/trace/InstTraceStore.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <string>

#include <time.h>
#include <vector>

namespace {

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void ProcessTimelineEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The paint time of the code pane after the events of a view change; the
// last paint's processor time in g_paintCpuMs.
double g_paintCpuMs = 0;
double PaintCodePaneMs(CTimelineWindow* window)
{
    ProcessTimelineEvents();
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadCpuMs();
    window->ui.timelinePainter->repaint();
    g_paintCpuMs = ThreadCpuMs() - cpu;
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString elf =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_profile.elf");
    const U64 total = argc > 2 ? QString::fromLocal8Bit(argv[2]).toULongLong() : 10000000;
    SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
    if (SetupCorePlugin(0x0E0300FFu) != 0 || OpenProgramSymbols(elf) != 0) {
        std::fprintf(stderr, "cannot set up %s\n", qPrintable(elf));
        return 1;
    }
    const U64 main = GetAddrOfExpression(QStringLiteral("main"));
    const U64 loop = GetAddrOfExpression(QStringLiteral("prof_loop"));
    const U64 leaf = GetAddrOfExpression(QStringLiteral("prof_leaf"));
    if (main == ~U64(0) || loop == ~U64(0) || leaf == ~U64(0)) {
        std::fprintf(stderr, "no main, prof_loop or prof_leaf in %s\n", qPrintable(elf));
        return 1;
    }
    // One pass, oldest first: main, into prof_loop, prof_leaf twice with
    // prof_loop between, back to main. The store holds it newest first.
    std::vector<U64> pass;
    auto run = [&pass](U64 start, U64 count) {
        for (U64 i = 0; i < count; ++i)
            pass.push_back(start + 2 * i);
    };
    run(main, 4);
    run(loop, 6);
    run(leaf, 8);
    run(loop + 12, 5);
    run(leaf, 8);
    run(loop + 22, 4);
    run(main + 8, 3);
    std::reverse(pass.begin(), pass.end());

    InitInstTraceStore(total, INST_TRACE_DEFAULT_CLOCK);
    SetInstTraceMaxCount(total);
    std::vector<U64> batch(500000);
    for (U64 n = 0; n < total;) {
        const U64 take = std::min<U64>(batch.size(), total - n);
        for (U64 i = 0; i < take; ++i)
            batch[i] = pass[(n + i) % pass.size()];
        AppendInstTraceItems(I64(take), batch.data());
        n += take;
    }

    CTimelineWindow* window = CTimelineWindow::Instance(nullptr);
    window->resize(1200, 700);
    window->show();
    QElapsedTimer clock;
    clock.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && clock.elapsed() < 5000)
        ProcessTimelineEvents();

    // The window takes the trace in its 25 ms ticks.
    QElapsedTimer tick;
    std::vector<double> ticks;
    double longestTickCpu = 0;
    // When the longest pass in processor time ran, for a profile of it
    // (perf record -k CLOCK_MONOTONIC, then perf report --time).
    double longestTickFrom = 0;
    double longestTickTo = 0;
    clock.start();
    while (window->ProcessedInstructions() < U64(InstTraceCount()) && clock.elapsed() < 600000) {
        tick.start();
        const double from = MonotonicSeconds();
        const double cpu = ThreadCpuMs();
        ProcessTimelineEvents();
        if (ThreadCpuMs() - cpu > longestTickCpu) {
            longestTickCpu = ThreadCpuMs() - cpu;
            longestTickFrom = from;
            longestTickTo = MonotonicSeconds();
        }
        ticks.push_back(double(tick.nsecsElapsed()) / 1e6);
    }
    std::sort(ticks.begin(), ticks.end());
    const auto share = [&ticks](double q) { return ticks.empty() ? 0.0 : ticks[size_t(q * double(ticks.size() - 1))]; };
    const auto over = [&ticks](double ms) { return long(ticks.end() - std::upper_bound(ticks.begin(), ticks.end(), ms)); };
    std::printf("instructions %llu taken in %.1f s, levels %d..%d\n",
                static_cast<unsigned long long>(CallModelInstructionCount()), double(clock.elapsed()) / 1000.0,
                CallLevelLow(), CallLevelHigh());
    std::printf("event passes %zu: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms, over 50 ms %ld, "
                "over 100 ms %ld\n",
                ticks.size(), share(0.5), share(0.99), ticks.empty() ? 0.0 : ticks.back(), over(50), over(100));
    std::printf("event passes: longest %.1f ms of processor time, from %.6f to %.6f s (monotonic clock)\n",
                longestTickCpu, longestTickFrom, longestTickTo);

    window->ui.timelinePainter->setFocus();
    QComboBox* scale = window->ui.comboBoxTimeScale;
    double longestZoom = 0;
    double longestZoomCpu = 0;
    for (int index = 34; index >= 0; --index) {
        scale->setCurrentIndex(index);
        const double ms = PaintCodePaneMs(window);
        longestZoom = std::max(longestZoom, ms);
        longestZoomCpu = std::max(longestZoomCpu, g_paintCpuMs);
        std::printf("zoom %-14s paint %7.2f ms (%.2f ms of processor time)\n", qPrintable(scale->currentText()), ms,
                    g_paintCpuMs);
    }

    // Across the whole trace at 10 us per division.
    scale->setCurrentIndex(12);
    CLongRangeScrollBar* bar = window->ui.scrollBarX;
    const int steps = 200;
    double longest = 0;
    double longestCpu = 0;
    double sum = 0;
    for (int s = 0; s <= steps; ++s) {
        bar->SetValue64(U64(double(bar->maximum64) * s / steps));
        const double ms = PaintCodePaneMs(window);
        longest = std::max(longest, ms);
        longestCpu = std::max(longestCpu, g_paintCpuMs);
        sum += ms;
    }
    std::printf("scroll at %s over %d positions: paint longest %.2f ms (%.2f ms of processor time), mean %.2f ms\n",
                qPrintable(scale->currentText()), steps + 1, longest, longestCpu, sum / (steps + 1));
    PrintFigures("timeline", std::to_string(CallModelInstructionCount()) + " instructions",
                 {{"instructions", double(CallModelInstructionCount())},
                  {"pass_wall_ms", ticks.empty() ? 0.0 : ticks.back()},
                  {"pass_cpu_ms", longestTickCpu},
                  {"zoom_wall_ms", longestZoom},
                  {"zoom_cpu_ms", longestZoomCpu},
                  {"scroll_wall_ms", longest},
                  {"scroll_cpu_ms", longestCpu}});
    delete window;
    return 0;
}
