// Find all over 2,000 generated source files: the time until the results
// are listed, the longest the user-interface thread went without running
// its event loop meanwhile (a timer ticks every 5 ms), and how soon a
// cancelled search ends.
//
//   bench_find_in_files [--gtest_filter=...]
#include "views/data/CFindReplaceDialog.h"
#include "views/data/CFindResultsWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "bench/Figures.h"
#include "bench/ThreadCpuTime.h"

namespace {

QStringList FindBenchFiles(const QTemporaryDir& dir, int count, int lines)
{
    QByteArray text;
    for (int line = 0; line < lines; ++line)
        text += "static int value_" + QByteArray::number(line) + " = compute(value_" + QByteArray::number(line / 2)
                + ", 42); /* counter needle " + QByteArray::number(line % 7) + " */\n";
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // A hundred files share a folder: number 250 becomes src2/file250.c. The folder has to
        // exist first, since opening a QFile for writing does not create it.
        const QString path = dir.filePath(QStringLiteral("src%1/file%2.c").arg(i / 100).arg(i));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        files.append(path);
    }
    return files;
}

// The two stall figures are separate maxima, so they may come from different gaps between ticks. A
// matches value of -1 means that no finish signal arrived.
struct FindBenchRun {
    double totalMs = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    int matches = 0;
    bool cancelled = false;
};

// Runs one search to its end on the shared dialog, setting files, scope and text anew each time. A
// negative cancelAfterMs lets the search run through.
FindBenchRun RunFindBench(const QStringList& files, const QString& text, int cancelAfterMs)
{
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->SetProjectFilePaths(files);
    dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
    dialog->SetFindWhatText(text);
    FindBenchRun run;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    double tickCpu = ThreadCpuMs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A gap includes the timer's own interval, so even an idle thread shows about 5 ms of wall
        // time, but hardly any processor time.
        run.longestStallMs = std::max(run.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        const double cpu = ThreadCpuMs();
        run.longestStallCpuMs = std::max(run.longestStallCpuMs, cpu - tickCpu);
        tickCpu = cpu;
    });
    // The spy has to listen before the search starts, or a finish signalled from inside FindAll
    // would be lost.
    QSignalSpy finished(dialog, &CFindReplaceDialog::FindAllFinished);
    clock.start();
    sinceTick.start();
    ticker.start();
    dialog->FindAll();
    // No tick can fire while FindAll holds the thread, so its time is taken by hand. Restarting
    // both measures keeps the first tick from counting it again.
    run.longestStallMs = std::max(run.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
    run.longestStallCpuMs = std::max(run.longestStallCpuMs, ThreadCpuMs() - tickCpu);
    tickCpu = ThreadCpuMs();
    if (cancelAfterMs >= 0)
        QTimer::singleShot(cancelAfterMs, [] { CFindResultsWindow::Instance()->CancelOperation(); });
    // wait() returns only for a new signal, so after a search that has already finished it would
    // sit out the full ten minutes. It also runs the event loop that the ticks and the cancel
    // need.
    if (finished.isEmpty())
        finished.wait(600000);
    ticker.stop();
    run.totalMs = clock.nsecsElapsed() / 1e6;
    run.matches = finished.isEmpty() ? -1 : finished.at(0).at(0).toInt();
    run.cancelled = !finished.isEmpty() && finished.at(0).at(1).toBool();
    return run;
}

TEST(FindInFilesBench, TwoThousandFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QUELT_BENCH_FILES makes the run shorter (a smoke run of the benchmarks).
    const int fileCount = qEnvironmentVariableIsSet("QUELT_BENCH_FILES")
        ? std::max(1, qEnvironmentVariableIntValue("QUELT_BENCH_FILES"))
        : 2000;
    const int lineCount = 400;
    QElapsedTimer clock;
    clock.start();
    const QStringList files = FindBenchFiles(dir, fileCount, lineCount);
    std::printf("generated %d files of %d lines in %.0f ms\n", fileCount, lineCount, clock.nsecsElapsed() / 1e6);

    // The texts cover a match on every line, a few matches per file and none at all.
    for (const char* text : {"needle", "value_17", "nothing_here"}) {
        const FindBenchRun run = RunFindBench(files, QString::fromLatin1(text), -1);
        std::printf("find all '%s': %d matches in %.0f ms; longest user-interface stall %.1f ms (%.1f ms of the "
                    "thread's processor time)\n",
                    text, run.matches, run.totalMs, run.longestStallMs, run.longestStallCpuMs);
        PrintFigures("find", text, {{"matches", double(run.matches)},
                                    {"total_ms", run.totalMs},
                                    {"longest_wall_ms", run.longestStallMs},
                                    {"longest_cpu_ms", run.longestStallCpuMs}});
    }
    const FindBenchRun cancelled = RunFindBench(files, QStringLiteral("needle"), 50);
    std::printf("find all 'needle' cancelled after 50 ms: ended after %.0f ms with %d matches (%s)\n",
                cancelled.totalMs, cancelled.matches, cancelled.cancelled ? "cancelled" : "not cancelled");
    delete CFindReplaceDialog::ExistingInstance();
    delete CFindResultsWindow::ExistingInstance();
}

} // namespace
