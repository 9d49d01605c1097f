// Projects opened one after another in one run of the program: two projects
// (each opening its own test firmware on the simulated Cortex-M3, without a
// connection) taken in turn, so that every open closes the other. The
// process's resident memory every 50 opens: what one project held must be
// given back when the next one opens, so the figures must stay flat after
// the first few.
//
//   bench_project_reopen   (opens: QUELT_BENCH_REOPENS, 400)
#include "StallMonitor.h"
#include "bench/ProcessMemory.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "target/CorePluginHost.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kLimitMs = 60000;

using bench::ResidentKiB;

class ProjectReopenBench : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    QTemporaryDir folder;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(ProjectReopenBench, TwoProjectsOpenedInTurn)
{
    QString elfs[2];
    for (int i = 0; i < 2; ++i) {
        const QString name = i == 0 ? QStringLiteral("cm3_O0.elf") : QStringLiteral("cm3_O2.elf");
        const std::string missing = session_test::SimulatedFirmwareMissing(name, &elfs[i]);
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
    session_test::SetUpSessionWorld(device, main, session);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session_test::ShowMainWindow(main));
    QString projects[2];
    for (int i = 0; i < 2; ++i) {
        projects[i] = folder.filePath(QStringLiteral("p%1.tqproj").arg(i));
        ASSERT_TRUE(session_test::WriteSimulatedProject(projects[i], elfs[i]));
    }
    const int opens = qEnvironmentVariableIsSet("QUELT_BENCH_REOPENS")
                          ? qEnvironmentVariableIntValue("QUELT_BENCH_REOPENS")
                          : 400;
    std::printf("%7s %12s\n", "opens", "RSS KiB");
    for (int i = 0; i <= opens; ++i) {
        if (i % 50 == 0) {
            std::printf("%7d %12lld\n", i, static_cast<long long>(ResidentKiB()));
            std::fflush(stdout);
        }
        if (i == opens)
            break;
        const int which = i % 2;
        session->OpenProjectAsync(projects[which]);
        ASSERT_TRUE(SpinUntil([&] { return session->ProgramFilePath() == elfs[which] && IsCorePluginLoaded(); },
                              kLimitMs))
            << "open " << i;
    }
}

} // namespace
