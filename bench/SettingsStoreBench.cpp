// The per-user settings store with large settings files: the processor time
// and the memory of loading a file of 1,000, 100,000 and 1,000,000 keys at
// start, and of writing the store back at the end. Two shapes: the keys in
// groups of 100 (as dialogs and windows keep them), and all in one group
// (a history or list that grew without end).
//
//   bench_settings_store [largest key count]   (1,000,000)
#include "bench/Figures.h"
#include "bench/ProcessMemory.h"
#include "bench/ThreadCpuTime.h"
#include "foundation/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A settings file as the program writes it: INI sections named by the key's
// first group, the rest of the path in the key ("\" for "/").
bool WriteSettingsFile(const QString& path, int keys, bool grouped)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    text.reserve(64 * 1024);
    QByteArray section;
    for (int i = 0; i < keys; ++i) {
        const QByteArray group = grouped ? "Window" + QByteArray::number(i / 100) : QByteArray("AppData");
        if (group != section) {
            text += "\n[" + group + "]\n";
            section = group;
        }
        text += (grouped ? QByteArray() : QByteArray("History\\")) + "Item" + QByteArray::number(i) + "=C:/Projects/board_" + QByteArray::number(i * 7919)
                + "/firmware.elf\n";
        if (text.size() > 60 * 1024) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text);
    return file.flush();
}

// The kernel's peak resident figure starts again from the present one, so
// that each workload's peak is its own.
void ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString path = AppSettingsFilePath();

    std::printf("%-10s %10s %12s %12s %10s %12s\n", "shape", "keys", "load ms", "save ms", "peak MiB",
                "file MiB");
    for (const bool grouped : {true, false}) {
        for (const int keys : {1000, 100000, 1000000}) {
            if (keys > largest)
                continue;
            ClearAppSettings();
            if (!WriteSettingsFile(path, keys, grouped)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
            // The memory of the workload before is given back, so that this
            // one's peak is not hidden in pages the allocator kept.
            malloc_trim(0);
            const qint64 before = bench::ResidentKiB();
            ResetPeakResident();
            double start = ThreadCpuMs();
            LoadAppSettings();
            const double loadMs = ThreadCpuMs() - start;
            const int stored = GetAppSettingKeys({}).size();
            start = ThreadCpuMs();
            SaveAppSettings();
            const double saveMs = ThreadCpuMs() - start;
            const double peakMiB = double(bench::ProcessStatusKiB("VmHWM:") - before) / 1024.0;
            const char* shape = grouped ? "grouped" : "one-group";
            std::printf("%-10s %10d %12.1f %12.1f %10.1f %12.1f%s\n", shape, keys, loadMs, saveMs, peakMiB, fileMiB,
                        stored == keys ? "" : "  (keys lost!)");
            PrintFigures("settings_store", std::string(shape) + " " + std::to_string(keys) + " keys",
                         {{"load_ms", loadMs}, {"save_ms", saveMs}, {"peak_growth_mib", peakMiB}});
            ClearAppSettings();
        }
    }
    return 0;
}
