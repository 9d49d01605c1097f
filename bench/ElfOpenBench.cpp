// Opens a large program with its debug information and prints how long the
// open and the close take, how long the whole program open takes once the
// symbol database is built on top, the database's share of it, and how much
// memory the process peaked at.
//
//   bench_elf_open [program.elf] [repeats]
//   bench_elf_open --first [program.elf]   (the open and the first name lookup)
//   bench_elf_open --dump out.txt [program.elf]
//   ... --phases (print the reader's step times of each open)
//   ... --threads N (the load's thread count; 0, the default, one per
//   processor the process may run on, at most four)
//
// The first program open of the process comes first: it is what a user
// waits for (fresh memory: page faults and allocations the repeats no longer
// pay). With --first the program stops after it, so that the whole process
// can be timed beside another reader (compare_gdb.py). With --dump it writes
// the database (lists, line tables, file bounds and ranges, handles as
// numbers) to a text file and stops, so that two builds can be compared.
//
// Without a path it opens the program that gen_large_program.py built into
// the bench folder of the build tree (target bench_large_program).
#include "bench/ProcessMemory.h"
#include "bench/ThreadCpuTime.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/DwarfLine.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DatabaseDump.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHashSeed>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <type_traits>
#include <cstdlib>
#include <cstring>

namespace {
// Peak and current resident size of the process in kB, from /proc.
int g_reports = 0;
bool g_phases = false;
void countReport(const ELF_ERROR_REPORT* report)
{
    ++g_reports;
    // The reader's own step times ("parsed ... in ms: N", "Total init time").
    if (g_phases && report && report->code == 0 && report->message
        && (std::strstr(report->message, " ms") || std::strstr(report->message, "ms:")))
        std::printf("  %s (resident %lld kB)\n", report->message, static_cast<long long>(bench::ProcessStatusKiB("VmRSS:")));
}

// The database build writes its step lines to the debug stream; the
// benchmark keeps the build's own total ("ms:us") and drops the rest.
double g_buildMs = 0;
void takeBuildTime(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    if (g_phases && text.startsWith(QLatin1String("\"Initialized")))
        std::printf("  %s (resident %lld kB)\n", qPrintable(text), static_cast<long long>(bench::ProcessStatusKiB("VmRSS:")));
    if (!text.startsWith(QLatin1String("ELF-API wrapper initialized in")))
        return;
    const QString time = text.section(QLatin1Char('"'), 1, 1).section(QLatin1Char(' '), 0, 0);
    g_buildMs = time.section(QLatin1Char(':'), 0, 0).toDouble() + time.section(QLatin1Char(':'), 1, 1).toDouble() / 1000;
}

// What the core module hands the reader for the program's machine: an Arm
// core rounds Thumb function addresses to halfwords (alignment 2, SP r13,
// PC r15), so each function is known once, as in the application. Other
// machines are read with the defaults.
ElfReaderSettings coreSettingsFor(const QString& path)
{
    constexpr U32 MachineArm = 40;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = f.read(20);
    if (header.size() < 20 || !header.startsWith("\x7f" "ELF"))
        return {};
    const bool bigEndian = header.at(5) == 2;
    const U32 machine = bigEndian ? (U8(header.at(18)) << 8 | U8(header.at(19)))
                                  : (U8(header.at(19)) << 8 | U8(header.at(18)));
    if (machine == MachineArm)
        return ElfReaderSettings{{2, 13, 15}};
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    // A dump is compared across runs and builds: the database's hash tables
    // must give their lists in the same order each time.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dump") == 0)
            QHashSeed::setDeterministicGlobalSeed();
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const bool firstOnly = args.removeAll(QStringLiteral("--first")) > 0;
    // The open needs no application object, and in the program one is
    // running long before a file is opened: the run that is timed beside
    // another reader does not make one (its set-up is not the open's).
    std::optional<QCoreApplication> app;
    if (!firstOnly)
        app.emplace(argc, argv);
    g_phases = args.removeAll(QStringLiteral("--phases")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--threads")); at >= 0 && at + 1 < args.size()) {
        ELF_SetLoadThreadCount(args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    QString dumpPath;
    if (const qsizetype at = args.indexOf(QStringLiteral("--dump")); at >= 0 && at + 1 < args.size()) {
        dumpPath = args.at(at + 1);
        args.remove(at, 2);
    }
    const QString path = !args.isEmpty() ? args.at(0)
                                         : QStringLiteral(QUELT_BENCH_DIR "/large_program/large_program.elf");
    const int repeats = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s not found; build the target bench_large_program or pass a path\n",
                     qPrintable(path));
        return 1;
    }
    ELF_SetErrorSink(countReport);
    const qint64 rssBefore = bench::ProcessStatusKiB("VmRSS:");
    std::printf("program: %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(QFileInfo(path).size()));

    const ElfReaderSettings settings = coreSettingsFor(path);
    std::printf("instruction alignment: %u, load threads: %d\n", settings.core.instructionAlignment,
                ELF_LoadThreadCount());
    {
        const QtMessageHandler previous = qInstallMessageHandler(takeBuildTime);
        QElapsedTimer timer;
        timer.start();
        const ThreadRunQueueWait runQueue;
        const long long queuedBefore = runQueue.Ns();
        const long long faultsBefore = ThreadPageFaults();
        const double cpuBefore = ThreadCpuMs();
        const int result = OpenProgramSymbols(path, settings);
        const qint64 openNs = timer.nsecsElapsed();
        const double loadingCpuMs = ThreadCpuMs() - cpuBefore;
        const long long faults = ThreadPageFaults() - faultsBefore;
        const long long queuedNs = runQueue.Ns() - queuedBefore;
        qInstallMessageHandler(previous);
        if (result != 0) {
            std::fprintf(stderr, "program open failed\n");
            return 1;
        }
        std::printf("first program open with symbol database: %.3f ms (symbol database %.3f ms), peak memory %lld kB\n",
                    openNs / 1e6, g_buildMs, static_cast<long long>(bench::ProcessStatusKiB("VmHWM:")));
        // The open waits on the loading thread: its own processor time is
        // the steadier figure on a busy machine.
        std::printf("loading thread processor time: %.3f ms\n", loadingCpuMs);
        // The rest of the wall time is spent waiting: for a processor (the
        // run queue), else on the load threads.
        if (queuedBefore >= 0)
            std::printf("loading thread waits: %.3f ms for a processor, %.3f ms on other threads\n", queuedNs / 1e6,
                        std::max(0.0, openNs / 1e6 - loadingCpuMs - queuedNs / 1e6));
        std::printf("loading thread page faults: %lld\n", faults);
        if (g_phases && Db().ProgramFile) {
            std::printf("file bytes read by the open: %llu of %llu\n",
                        static_cast<unsigned long long>(Db().ProgramFile->image.BytesRead()),
                        static_cast<unsigned long long>(Db().ProgramFile->fileSize));
            // Line rows are read by groups of units as queries need them.
            std::printf("line unit groups read by the open: %zu of %zu\n",
                        Db().LineUnits.groupUnits.size() - Db().LineUnits.groupsLeft, Db().LineUnits.groupUnits.size());
        }
        if (!dumpPath.isEmpty()) {
            QFile out(dumpPath);
            const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                 && out.write(DumpProgramDatabase()) >= 0 && out.flush();
            std::printf("database %s %s\n", written ? "written to" : "not written to", qPrintable(dumpPath));
            return written ? 0 : 1;
        }
        if (firstOnly) {
            // Until the first name lookup: what gdb's "info line main" does
            // beside it (the name index is built on first use).
            timer.restart();
            const SymbolHandleList found = FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false);
            const CAddrRange range = found.isEmpty() ? CAddrRange{} : GetSymAddrRange(found.first());
            const CSrcLoc line = GetSourceLocAtAddr(range.start);
            std::printf("first name lookup: main at 0x%llx, line %u, %.3f ms\n",
                        static_cast<unsigned long long>(range.start), line.line, timer.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            // What a user waits for ends here; the close is not measured.
            std::_Exit(0);
        }
        CloseProgramSymbols();
    }
    const QByteArray path8 = path.toUtf8();
    qint64 best = -1, total = 0;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        ElfFile* file = ELF_Open(path8.constData(), true, settings);
        const qint64 openNs = timer.nsecsElapsed();
        if (!file) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        if (i == 0) {
            std::printf("sections %u, segments %u, ELF symbols %u, functions indexed %u, units %llu, FDEs %u\n",
                        ELF_GetNumSections(file), ELF_GetNumSegments(file), ELF_GetSymCount(file),
                        file->funcIndexCount, static_cast<unsigned long long>(file->unitCount), file->fdeCount);
            std::printf("arena: %llu bytes in %zu blocks and %zu large areas\n",
                        static_cast<unsigned long long>(file->arena.bytesAllocated()), file->arena.blockCount(),
                        file->arena.largeAreaCount());
            std::printf("entries: %u registered, %u entry records of %zu bytes; line rows %llu of %zu bytes\n",
                        file->registeredEntries, file->entryInfoUsed, sizeof(EntryInfo),
                        static_cast<unsigned long long>(file->srcLineCount), sizeof(DwarfLineRow));
            const EntryStoreBytes store = ELF_EntryStoreBytes(file);
            std::printf("entry store: entries %llu bytes, records %llu, map %llu, lists %llu\n",
                        static_cast<unsigned long long>(store.entries), static_cast<unsigned long long>(store.records),
                        static_cast<unsigned long long>(store.map), static_cast<unsigned long long>(store.lists));
        }
        timer.restart();
        ELF_Close(file);
        const qint64 closeNs = timer.nsecsElapsed();
        std::printf("run %d: open %.3f ms, close %.3f ms\n", i + 1, openNs / 1e6, closeNs / 1e6);
        best = best < 0 ? openNs : std::min(best, openNs);
        total += openNs;
    }
    std::printf("open: best %.3f ms, mean %.3f ms over %d runs\n", best / 1e6, total / 1e6 / repeats, repeats);

    // The program open as the application does it: the reader's open, the
    // program image and the symbol database.
    const QtMessageHandler previous = qInstallMessageHandler(takeBuildTime);
    qint64 bestFull = -1, totalFull = 0;
    double buildTotalMs = 0;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int result = OpenProgramSymbols(path, settings);
        const qint64 openNs = timer.nsecsElapsed();
        if (result != 0) {
            std::fprintf(stderr, "program open failed\n");
            return 1;
        }
        if (i == 0)
            std::printf("database: functions %lld, global variables %lld, ELF symbols %lld\n",
                        static_cast<long long>(Db().FunctionList.size()), static_cast<long long>(Db().GlobalVariableList.size()),
                        static_cast<long long>(Db().ElfSymbolList.size()));
        timer.restart();
        CloseProgramSymbols();
        const qint64 closeNs = timer.nsecsElapsed();
        std::printf("run %d: program open %.3f ms (symbol database %.3f ms), close %.3f ms\n", i + 1, openNs / 1e6,
                    g_buildMs, closeNs / 1e6);
        buildTotalMs += g_buildMs;
        bestFull = bestFull < 0 ? openNs : std::min(bestFull, openNs);
        totalFull += openNs;
    }

    // Source-file queries a source view makes for every file: the code
    // outside functions and the next line with code.
    if (OpenProgramSymbols(path, settings) == 0) {
        const QList<SourceFileId> files = GetSourceFileList();
        QElapsedTimer timer;
        timer.start();
        qsizetype pieces = 0;
        for (const SourceFileId f : files)
            pieces += GetSourceFileNoFunctionRanges(f).size();
        const qint64 rangesNs = timer.nsecsElapsed();
        std::printf("code outside functions: %lld files in %.3f ms (%.3f us per file, %lld ranges)\n",
                    static_cast<long long>(files.size()), rangesNs / 1e6,
                    files.isEmpty() ? 0.0 : rangesNs / 1e3 / files.size(), static_cast<long long>(pieces));
        long long calls = 0;
        timer.restart();
        for (const SourceFileId f : files) {
            for (U32 line = 1; line < 200; line += 7, ++calls)
                GetNextSourceLine(CSrcLoc{f, line, 0, 0});
        }
        const qint64 nextNs = timer.nsecsElapsed();
        std::printf("next source line: %lld calls in %.3f ms (%.3f us per call)\n", calls, nextNs / 1e6,
                    calls ? nextNs / 1e3 / calls : 0.0);
        CloseProgramSymbols();
    }
    qInstallMessageHandler(previous);
    const double meanFullMs = totalFull / 1e6 / repeats;
    const double meanBuildMs = buildTotalMs / repeats;
    std::printf("program open with symbol database: best %.3f ms, mean %.3f ms over %d runs\n", bestFull / 1e6,
                meanFullMs, repeats);
    std::printf("symbol database share: mean %.3f ms of %.3f ms (%.1f %%)\n", meanBuildMs, meanFullMs,
                meanFullMs > 0 ? 100.0 * meanBuildMs / meanFullMs : 0.0);
    std::printf("peak memory: %lld kB (resident before the first open: %lld kB)\n",
                static_cast<long long>(bench::ProcessStatusKiB("VmHWM:")), static_cast<long long>(rssBefore));
    std::printf("reader reports: %d\n", g_reports);
    return 0;
}
