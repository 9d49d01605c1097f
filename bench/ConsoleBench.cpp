// The console under 100,000 lines of output: lines drawn per second through
// the drain (time stamps on), and, with the whole output in place, the
// time of one more drain pass, a full repaint and a jump to the top and
// back, which are what a person waits for. The console's output comes through
// the foundation's services, so the program's own are installed first.
//
//   bench_console [lines]   (100,000)
#include "app/ProgramHooks.h"
#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"
#include "views/console/CConsoleWindow.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Lines sent between two measured drains. The line count is made a multiple of it, so the loop in
// main sends exactly that count.
constexpr int kBatch = 1000;

void Fill(int first, int count)
{
    for (int i = first; i < first + count; ++i)
        ConsolePrint(QStringLiteral("Line %1: Target.ReadU32 (0x%2); // returns 0x%3")
                         .arg(i)
                         .arg(0x20000000 + 4 * i, 8, 16, QLatin1Char('0'))
                         .arg(i * 2654435761u, 8, 16, QLatin1Char('0')),
                     RgbaColor(0, 0, 0), i % 10 == 0);
}

// Calls the timer's slot directly, so no time passes waiting for the timer. A pass is reckoned at
// 100 lines and the division rounds up: 1000 lines take 10 passes, 1001 would take 11.
void DrainAll(CConsoleWindow* console, int count)
{
    for (int pass = 0; pass < (count + 99) / 100; ++pass)
        console->OnUpdateTimerTimeout();
}

// Works from nanoseconds because elapsed() gives whole milliseconds, too coarse for a single pass
// or repaint.
double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is made, so this must come first. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and data go to a temporary folder, so a run neither reads nor changes the user's
    // own. Declared before the application, it is removed after it.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    // Rounds down to whole batches, with one batch as the least: 2500 gives 2000, and 10 or a word
    // that is no number gives 1000.
    const int lineCount =
        argc > 1 ? std::max(kBatch, QString::fromLocal8Bit(argv[1]).toInt() / kBatch * kBatch) : 100000;
    // As the program entry does: without the services the lines go nowhere.
    auto* device = new CDevice;
    InstallProgramHooks(*device);

    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    CConsoleWindow* console = CConsoleWindow::Instance();
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 1);
    console->resize(900, 500);
    console->show();
    // Handles the events of the first show now, so that they do not fall into the first figures.
    QApplication::processEvents();

    // Sums the drains alone: sending the lines and the event handling after each batch lie outside
    // the timer.
    qint64 drainNs = 0;
    for (int first = 0; first < lineCount; first += kBatch) {
        Fill(first, kBatch);
        QElapsedTimer t;
        t.start();
        DrainAll(console, kBatch);
        drainNs += t.nsecsElapsed();
        QApplication::processEvents();
    }
    // The document's blocks stand for the lines that arrived, and the rates below are worked out
    // from them, not from the number sent.
    const int blocks = console->textEditor->document()->blockCount();
    if (blocks < lineCount)
        std::printf("console: only %d of %d lines arrived: the figures below measure too little\n", blocks, lineCount);
    std::printf("console: %d lines drawn in %.0f ms: %.0f lines appended per second\n", blocks, drainNs / 1e6,
                blocks / (drainNs / 1e9));

    // Queued before the clock starts, so the figure holds the drain pass without the sending.
    Fill(lineCount, 100);
    QElapsedTimer t;
    t.start();
    // Processor time is taken beside wall time, since on a busy machine the wall time also holds
    // waits for a processor.
    const double drainCpu = ThreadCpuMs();
    console->OnUpdateTimerTimeout();
    const double drainPassMs = Ms(t);
    const double drainPassCpuMs = ThreadCpuMs() - drainCpu;
    std::printf("console: one drain pass of 100 lines at %d lines: %.2f ms (%.2f ms of processor time)\n", blocks,
                drainPassMs, drainPassCpuMs);

    t.restart();
    const double repaintCpu = ThreadCpuMs();
    // repaint() paints before it returns, where update() would only post a request and leave
    // nothing to time.
    console->repaint();
    const double repaintMs = Ms(t);
    const double repaintCpuMs = ThreadCpuMs() - repaintCpu;
    std::printf("console: full repaint at %d lines: %.2f ms (%.2f ms of processor time)\n", blocks, repaintMs,
                repaintCpuMs);

    t.restart();
    QScrollBar* bar = console->textEditor->verticalScrollBar();
    bar->setValue(0);
    // Painting here keeps the jump up and the jump back from ending in a single paint at the
    // bottom.
    console->repaint();
    bar->setValue(bar->maximum());
    console->repaint();
    std::printf("console: to the top and back with repaints: %.2f ms\n", Ms(t));

    t.restart();
    const double clearCpu = ThreadCpuMs();
    console->Clear();
    const double clearMs = Ms(t);
    const double clearCpuMs = ThreadCpuMs() - clearCpu;
    std::printf("console: clear of %d lines: %.2f ms (%.2f ms of processor time)\n", blocks + 100, clearMs,
                clearCpuMs);
    PrintFigures("console", std::to_string(lineCount) + " lines",
                 {{"lines_sent", double(lineCount)},
                  {"lines_drawn", double(blocks)},
                  {"lines_per_s", blocks / (drainNs / 1e9)},
                  {"drain_pass_wall_ms", drainPassMs},
                  {"drain_pass_cpu_ms", drainPassCpuMs},
                  {"repaint_wall_ms", repaintMs},
                  {"repaint_cpu_ms", repaintCpuMs},
                  {"clear_wall_ms", clearMs},
                  {"clear_cpu_ms", clearCpuMs}});
    // A widget has to go while the QApplication still exists, so the window is deleted here and
    // not left to the end of the process.
    CConsoleWindow::DeleteInstance();
    delete device;
    return 0;
}
