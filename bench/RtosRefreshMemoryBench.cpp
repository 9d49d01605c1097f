// The RTOS window refreshed 10,000 times over the kernel firmware halted on
// the simulated Cortex-M3, with the kernel's RTOS script: the process's
// resident memory, the script context's pool records in use and the names
// in the engine's table, every 1,000 refreshes. Flat figures mean that
// what one refresh makes (task texts, arrays, call records) is given back.
//
//   bench_rtos_refresh_memory   (refreshes: QUELT_BENCH_REFRESHES, 10000)
#include "bench/ProcessMemory.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/SysVars.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"

#include <QtTest/qtestsystem.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Milliseconds allowed to each single wait (connect, open, stop), not to the whole run.
constexpr int kLimitMs = 60000;

using bench::ResidentKiB;

// Counts by walking both lists of the context, so its cost grows with the pool. The free records
// are taken to be on the allObjects list as well: 500 linked and 120 free give 380. A free record
// outside that list would make the unsigned difference too small, or wrap it.
size_t PoolRecordsInUse(const ESContext* cx)
{
    size_t all = 0, free = 0;
    for (const ESObject* o = cx->allObjects; o; o = o->nextAllocated)
        ++all;
    for (const ESObject* o = cx->freeObjects; o; o = o->nextFree)
        ++free;
    return all - free;
}

class RtosRefreshMemoryBench : public ::testing::Test {
protected:
    // Runs after a skip or a failed assertion in the test body too, when device and session may
    // still be null. The debug session is stopped before the world it runs in is torn down; a
    // timeout of that wait is ignored so that the rest is still released.
    void TearDown() override
    {
        if (device && device->IsConnected()) {
            ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Stop")));
            (void)QTest::qWaitFor([&] { return !device->IsConnected(); }, kLimitMs);
        }
        if (session)
            session_test::TearDownSessionWorld(device, session);
        CJavaScriptManager::Instance()->UnloadAll();
    }

    QTemporaryDir folder;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(RtosRefreshMemoryBench, TenThousandRefreshesOfTheKernelTaskList)
{
    QString elf;
    const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_kernel.elf"), &elf);
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const QString script = qtest_support::binDir() + QStringLiteral("/RTOS/QueltKernel.js");
    if (!QFile::exists(script))
        GTEST_SKIP() << "RTOS script QueltKernel.js not in the build";
    session_test::SetUpSessionWorld(device, main, session);
    ASSERT_FALSE(HasFatalFailure());
    const QString project = folder.filePath(QStringLiteral("rtos.tqproj"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The stream is a temporary: its destruction at the end of the statement flushes the text into
    // the file, before the close below.
    QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                       << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                       << "  Project.SetHostIF (\"USB\", \"\");\r\n"
                       << "  Project.SetTargetIF (\"SWD\");\r\n"
                       << "  File.Open (\"" << elf << "\");\r\n"
                       << "  Project.SetOSPlugin (\"" << script << "\");\r\n"
                       << "}\r\n";
    file.close();
    session->OpenProjectAsync(project);
    // The open is asynchronous, so both the program path and the core plug-in are awaited before
    // symbols are looked up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); }, kLimitMs));
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "qk_switched");
    session->UpdateBreakAtSymbolAddress(QStringLiteral("qk_switched"));
    // Bit 0 of a Cortex-M function address marks Thumb state and is no part of the instruction's
    // address: 0x101 becomes 0x100.
    const U64 stop = GetAddrOfExpression(QStringLiteral("qk_switched")) & ~U64(1);
    ASSERT_TRUE(session_test::StartAndWaitAt(device, main, stop, kLimitMs));

    CRTOSWindow* window = CRTOSWindow::Instance();
    ASSERT_TRUE(window);
    const ESContext* cx = CJavaScriptManager::Instance()->GetContext(CJavaScriptManager::RTOS_SCRIPT);
    ASSERT_TRUE(cx);
    // A variable that is set but not a number reads as 0, which leaves one row of figures and no
    // refresh.
    const int refreshes = qEnvironmentVariableIsSet("QUELT_BENCH_REFRESHES")
                              ? qEnvironmentVariableIntValue("QUELT_BENCH_REFRESHES")
                              : 10000;
    std::printf("%9s %12s %14s %12s %6s\n", "refreshes", "RSS KiB", "pool in use", "names", "rows");
    // The bound is inclusive so that a last row follows the final refresh: 10000 gives 11 rows,
    // while 2500 ends with the row at 2000.
    for (int i = 0; i <= refreshes; ++i) {
        if (i % 1000 == 0) {
            const CPluginDataModel* tasks = window->GetModel(QStringLiteral("Task List"));
            std::printf("%9d %12lld %14zu %12u %6d\n", i, static_cast<long long>(ResidentKiB()), PoolRecordsInUse(cx), ESNameCount(),
                        tasks ? tasks->rowCount() : -1);
            std::fflush(stdout);
        }
        // Events are processed after refreshes 0, 100, 200 and so on. The row at 1000 is printed
        // before that turn's events, so what refreshes 901 to 999 posted may still be queued in
        // its figures.
        if (i < refreshes) {
            window->Refresh(true);
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
    }
    const CPluginDataModel* tasks = window->GetModel(QStringLiteral("Task List"));
    ASSERT_TRUE(tasks);
    // The memory figures are only printed; the test itself checks just that the task list still
    // has its four rows.
    EXPECT_EQ(tasks->rowCount(), 4);
}

} // namespace
