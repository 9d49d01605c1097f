// Fills the instruction trace store with 10 million executed instructions
// of the Cortex-M3 profile firmware's loop (prof_loop and prof_leaf taking
// turns, so there are many blocks), takes them into the trace window batch
// by batch and then scrolls the window from the newest to the oldest end,
// printing the time of each batch and of the repaints (longest and mean).
//
//   bench_inst_trace_scroll [cm3_profile.elf] [instructions]
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CorePluginHost.h"
#include "target/trace/InstTraceStore.h"
#include "views/trace/itrace/CInstTraceWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
    const U64 loop = GetAddrOfExpression(QStringLiteral("prof_loop"));
    const U64 leaf = GetAddrOfExpression(QStringLiteral("prof_leaf"));
    if (loop == ~U64(0) || leaf == ~U64(0)) {
        std::fprintf(stderr, "no prof_loop or prof_leaf in %s\n", qPrintable(elf));
        return 1;
    }
    // Twelve instructions of one function, then twelve of the other.
    std::vector<U64> pattern;
    for (U64 i = 0; i < 12; ++i)
        pattern.push_back(loop + 2 * i);
    for (U64 i = 0; i < 12; ++i)
        pattern.push_back(leaf + 2 * (i % 6));
    // The window sets the store up when it is made: first the window.
    CInstTraceWindow* window = CInstTraceWindow::Instance(nullptr);
    window->resize(700, 800);
    window->show();
    // A repaint paints nothing until the window is exposed.
    QElapsedTimer exposeClock;
    exposeClock.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && exposeClock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::vector<U64> batch(500000);
    U64 n = 0;
    SetInstTraceMaxCount(total);
    while (n < total) {
        const U64 take = std::min<U64>(batch.size(), total - n);
        for (U64 i = 0; i < take; ++i)
            batch[i] = pattern[(n + i) % pattern.size()];
        AppendInstTraceItems(I64(take), batch.data());
        n += take;
    }
    QElapsedTimer clock;
    double longestBatch = 0;
    double longestBatchCpu = 0;
    int batches = 0;
    for (;;) {
        clock.start();
        const double cpu = ThreadCpuMs();
        const U64 taken = window->FetchFromStore();
        if (taken == 0)
            break;
        longestBatch = std::max(longestBatch, clock.nsecsElapsed() / 1e6);
        longestBatchCpu = std::max(longestBatchCpu, ThreadCpuMs() - cpu);
        ++batches;
    }
    std::printf("instructions %llu, blocks %d, batches %d, longest batch %.1f ms (%.1f ms of processor time)\n",
                static_cast<unsigned long long>(window->ShownCount()), window->BlockCount(), batches, longestBatch,
                longestBatchCpu);

    QScrollBar* bar = window->VerticalBar();
    window->Canvas()->repaint();
    const int steps = 200;
    double longest = 0;
    double longestCpu = 0;
    double sum = 0;
    for (int s = 0; s <= steps; ++s) {
        bar->setValue(int(qint64(bar->maximum()) * s / steps));
        clock.start();
        const double cpu = ThreadCpuMs();
        window->Canvas()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        longestCpu = std::max(longestCpu, ThreadCpuMs() - cpu);
        longest = std::max(longest, ms);
        sum += ms;
    }
    std::printf("repaint over %d positions from newest to oldest: longest %.2f ms (%.2f ms of processor time), "
                "mean %.2f ms\n",
                steps + 1, longest, longestCpu, sum / (steps + 1));
    PrintFigures("inst_trace", std::to_string(window->ShownCount()) + " instructions",
                 {{"instructions", double(window->ShownCount())},
                  {"batches", double(batches)},
                  {"batch_wall_ms", longestBatch},
                  {"batch_cpu_ms", longestBatchCpu},
                  {"repaint_wall_ms", longest},
                  {"repaint_cpu_ms", longestCpu}});
    delete window;
    return 0;
}
