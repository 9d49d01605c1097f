// Loading a large SVD file into the register tree: the file read, parsed,
// expanded, linked and indexed, as the register model loads it. Without an
// argument a file of about 10 MB is generated first with gen_large_svd.py.
//
//   bench_register_files [file.svd] [--runs N]
#include "symbols/registers/CRegisterTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at >= 0 && at + 1 < args.size()) {
        runs = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
    }
    QTemporaryDir dir;
    QString path = args.value(0);
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("large.svd"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QProcess gen;
        gen.start(python, {QStringLiteral(QUELT_SOURCE_DIR "/bench/gen_large_svd.py"), QStringLiteral("--out"), path,
                           QStringLiteral("--peripherals"), QStringLiteral("165"), QStringLiteral("--registers"),
                           QStringLiteral("60")});
        if (python.isEmpty() || !gen.waitForFinished(300000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "cannot generate the SVD file (python3 and bench/gen_large_svd.py)\n");
            return 1;
        }
    }
    std::vector<double> times;
    std::vector<double> cpuTimes;
    U32 registers = 0;
    for (int run = 0; run < runs; ++run) {
        CRegisterTree tree;
        QElapsedTimer timer;
        const std::clock_t cpuStart = std::clock();
        timer.start();
        tree.ReadFiles({path});
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpuTimes.push_back(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
        registers = 0;
        for (const CRegItem* top : tree.groups)
            registers += top->registerCount;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("%s: %.1f MB, %u registers\n", qPrintable(QFileInfo(path).fileName()),
                double(QFileInfo(path).size()) / 1e6, registers);
    std::printf("load: median %.1f ms, best %.1f ms, worst %.1f ms over %d runs (processor: median %.1f ms)\n",
                times[times.size() / 2], times.front(), times.back(), runs, cpuTimes[cpuTimes.size() / 2]);
    return 0;
}
