// Projects whose register description file holds 16,384, 65,536 and
// 100,000 peripherals (one register of two fields each), opened on the
// simulated Cortex-M3 with the register window shown, and the program
// closed while such a file is read. Each in two shapes: the core's CPU
// register file before the peripherals' file, as the project wizard writes
// them (the window opens the CPU root), and the peripherals' file alone
// (the window opens the peripherals root, all its rows).
//
// Open: the user-interface thread's stalls (a 1 ms timer on it, as
// bench_step_stall measures them) from the open until the file's tree is
// shown and the snapshot dialog has selected from it; the open's and the
// read's times. The longest stall must stay short whatever the file's size.
//
// Close: the same project opened from a copy of the file (read again), the
// main window closed once half the file is read: how long the close takes,
// how far the read had come when it stopped (in thousandths of the file) and
// how long the main window then takes to go.
//
//   bench_register_file_open [--gtest_filter=RegisterFileOpen.*]
#include "bench/StallMonitor.h"

#include "commands/CProject.h"
#include "symbols/registers/CRegisterTree.h"
#include "target/CorePluginHost.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/ManyPeripheralsSvd.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

namespace {

constexpr int kLimitMs = 600000;

class RegisterFileOpen : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    void SetUp() override
    {
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        ASSERT_FALSE(HasFatalFailure());
        SetProjectServices(session_test::ProgramProjectAnswers(*device));
        ASSERT_TRUE(session_test::ShowMainWindow(main));
        window = qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0));
        ASSERT_NE(window, nullptr);
        main->ActivateDebugWindow(window, false);
        model = window->GetRegisterModel();
    }
    void TearDown() override
    {
        SetProjectServices({});
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    // A project of the file (after the CPU register file when asked).
    QString WriteProject(const QString& name, const QString& svd, bool withCpuFile)
    {
        const QString path = folder.filePath(name + QStringLiteral(".tqproj"));
        QString lines;
        if (withCpuFile)
            lines = QStringLiteral("  Project.AddSvdFile (\"%1/Config/CPU/ARMv7-M.xml\");\r\n").arg(qtest_support::binDir());
        lines += QStringLiteral("  Project.AddSvdFile (\"%1\");\r\n").arg(svd);
        return session_test::WriteSimulatedProject(path, elf, lines) ? path : QString();
    }
    // The snapshot dialog selects from the tree in the same turn as it is
    // shown.
    bool TreeShown(const QString& last) const
    {
        return !model->IsLoading() && model->CRegisterTree::FindItem(last, true) != nullptr;
    }

    QTemporaryDir folder;
    QString elf;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CRegisterWindow* window = nullptr;
    CRegistersDataModel* model = nullptr;
};

TEST_P(RegisterFileOpen, OpenAndCloseWhileRead)
{
    const auto [peripherals, withCpuFile] = GetParam();
    const QString svd = folder.filePath(QStringLiteral("many.svd"));
    const QString copy = folder.filePath(QStringLiteral("copy.svd"));
    ASSERT_TRUE(qtest_support::WriteManyPeripheralsSvd(svd, peripherals));
    ASSERT_TRUE(QFile::copy(svd, copy));
    const QString project = WriteProject(QStringLiteral("many"), svd, withCpuFile);
    const QString again = WriteProject(QStringLiteral("copy"), copy, withCpuFile);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_FALSE(again.isEmpty());
    const QString last = QStringLiteral("P%1").arg(peripherals - 1);
    const std::string shape =
        std::to_string(peripherals) + (withCpuFile ? " peripherals after the CPU file" : " peripherals alone");

    // The open, until the tree is shown and the snapshot selection made.
    StallMonitor stalls;
    QElapsedTimer clock;
    qint64 opened = -1;
    const QMetaObject::Connection whenOpened =
        QObject::connect(CProject::Instance(), &CProject::Opened, [&] { opened = clock.elapsed(); });
    stalls.Start();
    clock.start();
    session->OpenProjectAsync(project);
    ASSERT_TRUE(SpinUntil([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded() && TreeShown(last); },
                          kLimitMs));
    const qint64 shown = clock.elapsed();
    stalls.Stop();
    QObject::disconnect(whenOpened);
    std::printf("%-44s open: project opened after %lld ms, tree shown and selected from after %lld ms\n",
                shape.c_str(), static_cast<long long>(opened), static_cast<long long>(shown));
    stalls.Print(("open, " + shape).c_str(), 1);
    PrintFigures("register_file_open", "open, " + shape,
                 {{"opened_ms", double(opened)}, {"shown_ms", double(shown)}, {"longest_stall_ms", stalls.Longest()}});

    // The copy opened and the program closed while it is read.
    session->OpenProjectAsync(again);
    ASSERT_TRUE(SpinUntil(
        [&] { return CRegisterTree::FileReadCount(copy) == 1 && model->IsLoading() && model->LoadPermille() >= 500; },
        kLimitMs));
    clock.restart();
    ASSERT_TRUE(main->close());
    const qint64 closed = clock.elapsed();
    const int reached = model->LoadPermille();
    const bool stopped = !model->IsLoading();
    clock.restart();
    session_test::TearDownSessionWorld(device, session);
    session = nullptr;
    const qint64 gone = clock.elapsed();
    std::printf("%-44s close while read: the close took %lld ms, the read %s at %d/1000, the main window "
                "went in %lld ms\n",
                shape.c_str(), static_cast<long long>(closed), stopped ? "stopped" : "still ran", reached,
                static_cast<long long>(gone));
    PrintFigures("register_file_open", "close while read, " + shape,
                 {{"close_ms", double(closed)},
                  {"read_permille_at_close", double(reached)},
                  {"main_window_gone_ms", double(gone)}});
}

INSTANTIATE_TEST_SUITE_P(Shapes, RegisterFileOpen,
                         ::testing::Combine(::testing::Values(16384, 65536, 100000), ::testing::Bool()));

} // namespace
