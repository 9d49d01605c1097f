// The terminal window's other two sources in a debug session on the
// simulated Cortex-M3: a program with a VDX control block switches capture
// on by itself, its lines appear while it runs and a line typed in the
// terminal reaches it (it echoes it back); ITM text of the test firmware
// arrives through SWO once the trace source is SWO.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "views/console/CConsoleWindow.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "target/CDeviceDataManager.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FoundationOverrides.h"
#include "commands/ScriptHost.h"
#include "views/terminal/CTerminalWindow.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QKeyEvent>
#include <QScopeGuard>

#include <functional>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

constexpr int kChannelLimitMs = qtest_support::WaitLimitMs(60000);

class TerminalChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        terminal = CTerminalWindow::ExistingInstance();
        ASSERT_NE(terminal, nullptr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kChannelLimitMs)) << "the session did not end";
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    bool StartAndContinue(const QString& elf, const std::function<void()>& atMain = {})
    {
        if (!session_test::ShowMainWindow(main))
            return false;
        main->ActivateDebugWindow(terminal, false);
        const QString project = dir.filePath(QStringLiteral("channels.tqproj"));
        if (!session_test::WriteSimulatedProject(project, elf))
            return false;
        session->OpenProjectAsync(project);
        if (!QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                             kChannelLimitMs))
            return false;
        if (!session_test::StartAndWaitAtMain(device, main, kChannelLimitMs))
            return false;
        if (atMain)
            atMain();
        ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Continue")));
        return true;
    }

    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CTerminalWindow* terminal = nullptr;
};

TEST_F(TerminalChannels, VdxOutputAndInput)
{
    ASSERT_FALSE(HasFatalFailure());
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_vdx.elf");
    ASSERT_TRUE(StartAndContinue(elf));
    EXPECT_TRUE(terminal->IsCapturingVDX()) << "the control block switched capture on";
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->GetText().contains(QLatin1String("line 099\n")); },
                                kChannelLimitMs))
        << terminal->GetText().toStdString();
    EXPECT_TRUE(terminal->GetText().contains(QLatin1String("VDX up\nline 000\nline 001\n")));

    // A typed line goes to the program, which echoes it.
    terminal->ui.lineEdit->setText(QStringLiteral("ping"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(terminal->ui.lineEdit, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->GetText().endsWith(QLatin1String("line 099\nping\n")); },
                                kChannelLimitMs))
        << terminal->GetText().right(40).toStdString();
    terminal->resize(520, 220);
    qtest_support::saveScreenshot(terminal, QStringLiteral("terminal"), QStringLiteral("vdx"));
}

TEST_F(TerminalChannels, SwoOutput)
{
    ASSERT_FALSE(HasFatalFailure());
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    ASSERT_TRUE(StartAndContinue(elf, [] {
        ExecuteCommandWithList(FindCommandIdByName(QStringLiteral("Project.SetSWO")),
                               {QStringLiteral("on"), QStringLiteral("2 MHz"), QStringLiteral("72 MHz")});
    }));
    EXPECT_TRUE(terminal->IsCapturingSWO());
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->GetText().contains(QLatin1String("hellohello")); },
                                kChannelLimitMs))
        << terminal->GetText().toStdString();
    terminal->resize(520, 220);
    qtest_support::saveScreenshot(terminal, QStringLiteral("terminal"), QStringLiteral("swo"));
}

TEST_F(TerminalChannels, TraceAndSwoSwitchedOnDuringASession)
{
    ASSERT_FALSE(HasFatalFailure());
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    // Trace pins chosen while halted at main: the capture starts now, not
    // at the next session start.
    ASSERT_TRUE(StartAndContinue(elf, [] {
        ExecuteCommand(FindCommandIdByName(QStringLiteral("Project.SetTraceSource")), QStringLiteral("Trace Pins"));
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->IsSimpleInstTraceStarted(); }, kChannelLimitMs));

    // An SWO start the device refuses (the instruction trace runs): the
    // console names the device's reason.
    auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
    ASSERT_NE(console, nullptr);
    const QString said = QStringLiteral(
        "failed to activate SWO data capture: SWO trace cannot be used in conjunction with instruction trace");
    ASSERT_EQ(device->StartSWOTraceAsync(72000000, 2000000), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            console->OnUpdateTimerTimeout();
            return console->GetText().contains(said, Qt::CaseInsensitive);
        },
        kChannelLimitMs))
        << console->GetText().right(600).toStdString();
}

} // namespace

// Project.SetTerminalLogFile names its file as File.Open names one: path
// macros expanded, relative to the project's folder; a file that cannot be
// opened is the command's error, not a log that silently writes nowhere.
TEST_F(TerminalChannels, LogFileNamedWithPathMacros)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    // The project's folder as the program gives it to the path macros.
    FileFinderServices finder;
    finder.projectFilePath = [] { return CurrentProjectFilePath(); };
    SetFileFinderServices(finder);
    const auto restore = qScopeGuard([] { SetFileFinderServices({}); });
    ASSERT_TRUE(session_test::ShowMainWindow(main));
    const QString project = dir.filePath(QStringLiteral("log.tqproj"));
    ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, kChannelLimitMs));
    const int command = FindCommandIdByName(QStringLiteral("Project.SetTerminalLogFile"));
    const struct {
        QString argument;
        QString file;
    } named[] = {
        {QStringLiteral("$(ProjectDir)/by-macro.log"), dir.filePath(QStringLiteral("by-macro.log"))},
        {QStringLiteral("relative.log"), dir.filePath(QStringLiteral("relative.log"))},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.argument.toStdString());
        EXPECT_NE(ExecuteCommand(command, n.argument), -1);
        terminal->AddText(QStringLiteral("logged line\n"));
        QFile file(n.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << n.file.toStdString();
        EXPECT_TRUE(file.readAll().contains("logged line"));
    }
    EXPECT_EQ(ExecuteCommand(command, QStringLiteral("$(ProjectDir)/no such folder/x.log")), -1);
    const QString said = session_test::ConsoleOutputOf(
        main, QStringLiteral("Project.SetTerminalLogFile (\"$(ProjectDir)/no such folder/x.log\")"));
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot open the terminal log file ")
                              + dir.filePath(QStringLiteral("no such folder/x.log"))))
        << said.toStdString();
    EXPECT_NE(ExecuteCommand(command, QString()), -1);
}
