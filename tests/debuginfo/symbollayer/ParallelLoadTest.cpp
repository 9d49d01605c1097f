// The load spread over several threads builds the database a single thread
// builds, and raises the same reports in the same order.
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/DatabaseDump.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The error hook is handed nothing but the report, so its texts are gathered here; openWithThreads
// empties the list before a load and copies it afterwards.
QStringList g_parallelLoadReports;

void keepParallelLoadReport(const ELF_ERROR_REPORT* r)
{
    // Information reports carry times; everything else must match.
    if (r->kind == ELF_KIND_INFO)
        return;
    // A null text becomes "-", so that it compares as different from an empty one.
    const auto text = [](const char* t) { return t ? QString::fromUtf8(t) : QStringLiteral("-"); };
    g_parallelLoadReports.append(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                     .arg(r->code)
                                     .arg(r->kind)
                                     .arg(r->site)
                                     .arg(text(r->functionName), text(r->message), text(r->text1),
                                          text(r->text2)));
}

// Results copied out of one load, since the program is closed again before two runs are compared.
struct ParallelLoadRun {
    QByteArray dump;
    QStringList reports;
    // What the walk counted of the entries it passed.
    QString walked;
};

ParallelLoadRun openWithThreads(const QString& path, int threads)
{
    ParallelLoadRun run;
    ELF_SetLoadThreadCount(threads);
    g_parallelLoadReports.clear();
    const ELF_ERROR_HOOK previous = ELF_ErrorSink;
    ELF_SetErrorSink(keepParallelLoadReport);
    const int opened = OpenProgramSymbols(path, ThumbCore);
    // Put back before the dump and the close, so the list holds just what opening raised.
    ELF_SetErrorSink(previous);
    // ASSERT_EQ cannot be used in a function that returns a value; after a failure the run still
    // goes on to the close.
    EXPECT_EQ(opened, 0) << path.toStdString();
    // The dump and the counters have to be read before CloseProgramSymbols drops the program.
    run.dump = DumpProgramDatabase();
    run.reports = g_parallelLoadReports;
    if (const ElfFile* file = ELF_GetCurrentFile())
        run.walked = QStringLiteral("locals %1 kept %2 dropped %3 nesting %4 kept nesting %5")
                         .arg(file->localCount)
                         .arg(file->entriesKept)
                         .arg(file->entriesDropped)
                         .arg(file->deepestNesting)
                         .arg(file->deepestKeptNesting);
    CloseProgramSymbols();
    return run;
}

// Sets the count back to 0 when the test is left, also through the early return of ASSERT_FALSE,
// so a hand-set 8 does not carry over into later tests.
struct ThreadCountRestore {
    ~ThreadCountRestore() { ELF_SetLoadThreadCount(0); }
};

} // namespace

TEST(ParallelLoad, EveryThreadCountBuildsTheSingleThreadedDatabase)
{
    const ThreadCountRestore restore;
    // Counts set by hand, so that the parallel path runs on a small machine
    // too (the default is one thread per processor, at most eight).
    const char* const programs[] = {"cm3_O0.elf", "cm3_O2.elf", "cm3_cpp.elf", "cm3_cpp_O2.elf", "cm3_dwarf5.elf",
                                    "cm3_g3.elf", "cm3_be.elf", "cm3_mixed.elf", "rv32_inline_O2.elf",
                                    "cm3_walk_links.elf"};
    QStringList unbuilt;
    for (const char* name : programs) {
        const QString path = qtest_support::firmwarePath(QString::fromLatin1(name));
        if (path.isEmpty()) {
            unbuilt << QString::fromLatin1(name);
            continue;
        }
        SCOPED_TRACE(name);
        const ParallelLoadRun single = openWithThreads(path, 1);
        // Two empty dumps would compare equal and prove nothing.
        ASSERT_FALSE(single.dump.isEmpty());
        for (const int threads : {2, 4, 8}) {
            const ParallelLoadRun spread = openWithThreads(path, threads);
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both dumps on a mismatch.
            EXPECT_TRUE(spread.dump == single.dump) << threads << " threads";
            EXPECT_EQ(spread.reports, single.reports) << threads << " threads";
            EXPECT_EQ(spread.walked, single.walked) << threads << " threads";
        }
    }
    // Reached after the loop, so one unbuilt program does not keep the built ones from being
    // compared.
    QUELT_SKIP_UNBUILT_FIRMWARE(unbuilt);
}
