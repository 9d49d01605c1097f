// Loading a large SVD file into the register tree: the file read, parsed,
// expanded, linked and indexed, as the register model loads it. Without an
// argument a file of about 10 MB is generated first with gen_large_svd.py.
// With --names, small files of 16,384 and 65,536 registers of one name
// (nested arrays of one cluster) against as many of distinct names: the two
// should load in about the same time. With --peripherals, 1,000, 2,000 and
// 20,000 peripherals of one name (each replacing the one before) against as
// many of distinct names: again about the same time.
//
//   bench_register_files [file.svd] [--runs N]
//   bench_register_files --names
//   bench_register_files --peripherals
#include "bench/Figures.h"
#include "symbols/registers/CRegisterTree.h"

#include <QFile>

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

namespace {

// A device of one peripheral: count registers named REG in nested arrays
// of clusters (count = 64 x 16 x count/1024), or count registers R0, R1...
QByteArray NamesDevice(int count, bool sameName)
{
    QByteArray registers;
    if (sameName) {
        registers = "<cluster><name>A[%s]</name><dim>64</dim><dimIncrement>0x100000</dimIncrement>"
                    "<addressOffset>0</addressOffset>"
                    "<cluster><name>B[%s]</name><dim>16</dim><dimIncrement>0x10000</dimIncrement>"
                    "<addressOffset>0</addressOffset>"
                    "<cluster><name>C[%s]</name><dim>"
                    + QByteArray::number(count / 1024)
                    + "</dim><dimIncrement>0x10</dimIncrement><addressOffset>0</addressOffset>"
                      "<register><name>REG</name><addressOffset>0</addressOffset></register>"
                      "</cluster></cluster></cluster>";
    } else {
        registers = "<register><name>R%s</name><dim>" + QByteArray::number(count)
                    + "</dim><dimIncrement>4</dimIncrement><addressOffset>0</addressOffset></register>";
    }
    return "<device><name>NAMES</name><peripherals><peripheral><name>P</name><baseAddress>0x40000000</baseAddress>"
           "<registers>"
           + registers + "</registers></peripheral></peripherals></device>";
}

// Writes the file and reads it into tree; the read's time in ms, or -1 when
// the file could not be written.
double TimedRead(const QTemporaryDir& dir, const QString& name, const QByteArray& text, CRegisterTree& tree)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    file.write(text);
    file.close();
    QElapsedTimer timer;
    timer.start();
    tree.ReadFiles({path});
    return double(timer.nsecsElapsed()) / 1e6;
}

int RunNames(const QTemporaryDir& dir)
{
    for (const int count : {16384, 65536}) {
        double ms[2] = {0, 0};
        for (const bool sameName : {true, false}) {
            CRegisterTree tree;
            ms[sameName ? 0 : 1] = TimedRead(dir, QStringLiteral("names.svd"), NamesDevice(count, sameName), tree);
            if (ms[sameName ? 0 : 1] < 0)
                return 1;
            U32 registers = 0;
            for (const CRegItem* top : tree.groups)
                registers += top->registerCount;
            std::printf("%d registers of %s: %u read in %.1f ms\n", count, sameName ? "one name" : "distinct names",
                        registers, ms[sameName ? 0 : 1]);
        }
        PrintFigures("register_files", std::to_string(count) + " registers of one name or distinct",
                     {{"same_name_ms", ms[0]}, {"distinct_ms", ms[1]}, {"ratio", ms[1] > 0 ? ms[0] / ms[1] : 0}});
    }
    return 0;
}

// count peripherals of one register each, all named P or P0, P1...
QByteArray PeripheralsDevice(int count, bool sameName)
{
    QByteArray peripherals;
    for (int i = 0; i < count; ++i) {
        peripherals += "<peripheral><name>P" + (sameName ? QByteArray() : QByteArray::number(i))
                       + "</name><baseAddress>" + QByteArray::number(0x40000000 + i * 0x100)
                       + "</baseAddress><registers><register><name>R</name><addressOffset>0</addressOffset>"
                         "</register></registers></peripheral>\n";
    }
    return "<device><name>SAME</name><peripherals>" + peripherals + "</peripherals></device>";
}

int RunPeripherals(const QTemporaryDir& dir)
{
    for (const int count : {1000, 2000, 20000}) {
        double ms[2] = {0, 0};
        for (const bool sameName : {true, false}) {
            CRegisterTree tree;
            ms[sameName ? 0 : 1] =
                TimedRead(dir, QStringLiteral("peripherals.svd"), PeripheralsDevice(count, sameName), tree);
            if (ms[sameName ? 0 : 1] < 0)
                return 1;
            std::printf("%d peripherals of %s: %lld kept in %.1f ms\n", count, sameName ? "one name" : "distinct names",
                        static_cast<long long>(tree.itemsByKind.value(RIK_PERIPHERAL).size()), ms[sameName ? 0 : 1]);
        }
        PrintFigures("register_files", std::to_string(count) + " peripherals of one name or distinct",
                     {{"same_name_ms", ms[0]}, {"distinct_ms", ms[1]}, {"ratio", ms[1] > 0 ? ms[0] / ms[1] : 0}});
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--names"))) {
        QTemporaryDir names;
        return RunNames(names);
    }
    if (args.contains(QStringLiteral("--peripherals"))) {
        QTemporaryDir peripherals;
        return RunPeripherals(peripherals);
    }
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
