// Expanding a byte array in the watched data window on the simulated
// Cortex-M3, with the member display limit at its largest: the time from
// the expansion until every element's value has been asked for and every
// answer delivered, the target reads it took, and the process's peak memory.
// Arrays of 1,024 to 100,000 elements (the limit's range), in flash.
//
//   bench_watch_expand [--gtest_filter=...]
#include "foundation/SysVars.h"
#include "target/CDeviceDataManager.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "tests/symbols/HaltedExpressions.h"
#include "ui/CTreeView.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <climits>
#include <cstdio>
#include <string>

#include "bench/Figures.h"
#include "bench/ProcessMemory.h"
#include "bench/ThreadCpuTime.h"

using namespace symbols_test;

namespace {

class WatchExpandBench : public HaltedExpressions {};

TEST_F(WatchExpandBench, ExpansionTimeAndMemory)
{
    if (!Open("cm3_O0.elf") || !StartTarget())
        GTEST_SKIP() << "firmware or probe library not built";
    Halt(LineAddress(QStringLiteral("fact"), -1));
    SysVarSetValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS), 100000, false);
    SysVarSetValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS), 0, false);
    CDeviceDataManager* dm = CDeviceDataManager::Instance();
    for (const int scope : {0, 1})
    for (const int elements : {1024, 16384, 65535, 65536, 100000}) {
        CWatchWindow window(nullptr);
        window.SetUpdateScope(scope);
        window.resize(800, 900);
        window.show();
        dm->InvalidateCaches();
        window.AddItem(QStringLiteral("*(unsigned char[%1]*)0x100").arg(elements));
        QCoreApplication::processEvents();
        const QModelIndex array = window.GetWatchModel()->index(0, 0);
        ASSERT_TRUE(array.isValid());
        const U64 readsBefore = NextJobSeqNo(device);
        QElapsedTimer clock;
        clock.start();
        const double cpu = ThreadCpuMs();
        window.GetView()->expand(window.MapFromSource(array));
        // Until the reads are answered and the window has nothing left to ask.
        bool settled = false;
        for (int i = 0; i < 2000000 && clock.elapsed() < 300000; ++i) {
            DrainDeviceEvents(INT_MAX);
            QCoreApplication::processEvents();
            if (window.GetWatchModel()->rowCount(array) == elements && dm->PendingRequestCount() == 0
                && PendingDeviceEventCount() == 0 && AreJobsBeforeFinished(device, NextJobSeqNo(device))
                && !window.IsEvaluating()) {
                settled = true;
                break;
            }
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpuMs = ThreadCpuMs() - cpu;
        const double jobs = double(NextJobSeqNo(device) - readsBefore);
        const double peakMiB = double(bench::ProcessStatusKiB("VmHWM:")) / 1024.0;
        std::printf("watch window (%s): expanding unsigned char[%d] %s in %.1f ms (%.1f ms of the window thread's "
                    "processor time), %.0f device jobs, peak memory %.1f MiB\n",
                    scope ? "every row" : "shown rows", elements, settled ? "settled" : "did NOT settle", ms, cpuMs, jobs, peakMiB);
        PrintFigures("watch_expand", std::to_string(elements) + (scope ? " elements, every row" : " elements, shown rows"),
                     {{"settled", settled ? 1.0 : 0.0},
                      {"expand_ms", ms},
                      {"expand_cpu_ms", cpuMs},
                      {"device_jobs", jobs},
                      {"peak_mib", peakMiB}});
        EXPECT_TRUE(settled) << elements;
    }
    SysVarSetValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS), 512, false);
    SysVarSetValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS), 1, false);
}

} // namespace
