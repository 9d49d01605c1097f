// Programs built on the C libraries' semihosting layers (newlib's rdimon on
// the simulated Cortex-M3, picolibc on the simulated RV32) run in a debug
// session: their console output lands in the terminal window as QEMU prints
// it, the file they write lands in the project's folder with its bytes, a
// host file comes back through fread, time() is the host's, a path that
// climbs out of the folder is asked about and refused, and exit ends the
// session.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "foundation/ConsoleHooks.h"
#include "target/CDeviceDataManager.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/DialogTestSupport.h"
#include "views/terminal/CTerminalWindow.h"
#include "target/semihost/SemihostSettings.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int kSemihostRunLimitMs = qtest_support::WaitLimitMs(60000);
const QByteArray kHostText = "hello from the host";
const QByteArray kExpectedFileBytes("Quelt\0\1\2\xFE\xFF\nend", 14);

struct SemihostProgram {
    const char* elf;
    const char* device;
    const char* exitLine;      // the C library's exit(3) as the target reports it
    bool haltOnExit;           // ExitMode=1: the exit halts instead of ending the session
    const char* qemu;          // system emulator, or null
    QStringList qemuArguments; // before -kernel
    // The program runs on QEMU's mps2-an385 board behind its GDB server,
    // which passes the calls on as File-I/O requests.
    bool viaGdbServer = false;
};

class SemihostingSession : public ::testing::TestWithParam<SemihostProgram> {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QString::fromLatin1(GetParam().elf));
        if (elf.isEmpty())
            GTEST_SKIP() << GetParam().elf << " not built (its C library is not installed)";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        ASSERT_TRUE(dir.isValid());
        if (GetParam().viaGdbServer) {
            if (qtest_support::QemuGdbServer::Program().isEmpty())
                GTEST_SKIP() << "qemu-system-arm not installed";
            QString why;
            ASSERT_TRUE(gdbServer.Start(elf, why, {QStringLiteral("-semihosting-config"),
                                                   QStringLiteral("enable=on,target=gdb")}))
                << why.toStdString();
        }
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        terminal = CTerminalWindow::ExistingInstance();
        ASSERT_NE(terminal, nullptr) << "the main window builds the terminal window";
        SetConsoleLineReceiver(&SemihostingSession::ReceiveConsoleLine);
        ConsoleLines().clear();
    }

    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kSemihostRunLimitMs)) << "the session did not end";
        if (session)
            session_test::TearDownSessionWorld(device, session);
        gdbServer.Kill();
        // The rest of the executable talks to the simulated probe.
        if (GetParam().viaGdbServer && IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    static QStringList& ConsoleLines()
    {
        static QStringList lines;
        return lines;
    }
    static void ReceiveConsoleLine(const QString& text, RgbaColor, int) { ConsoleLines() << text; }

    bool OpenProject(const QString& settings)
    {
        if (!session_test::ShowMainWindow(main))
            return false;
        project = dir.filePath(QStringLiteral("semihost.tqproj"));
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                           << "  Project.SetDevice (\"" << GetParam().device << "\");\r\n"
                           << "  Project.SetHostIF (" << HostInterface() << ");\r\n"
                           << "  Project.SetTargetIF (\"SWD\");\r\n"
                           << "  Project.ConfigSemihosting (\"" << settings << "\");\r\n"
                           << "  File.Open (\"" << elf << "\");\r\n"
                           << "}\r\n";
        file.close();
        session->OpenProjectAsync(project);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                               kSemihostRunLimitMs);
    }

    QString HostInterface() const
    {
        if (!GetParam().viaGdbServer)
            return QStringLiteral("\"USB\", \"\"");
        return QStringLiteral("\"IP\", \"%1\"").arg(QString::fromStdString(gdbServer.HostPort()));
    }

    bool StartAndRunToExit()
    {
        if (!session_test::StartAndWaitAtMain(device, main, kSemihostRunLimitMs)) {
            failure = "no halt at main, pc " + std::to_string(device->GetCurrentPC());
            return false;
        }
        ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Continue")));
        // The exit runs Debug.Stop, and the session ends by itself, or
        // Debug.Halt.
        const auto ended = [&] {
            return GetParam().haltOnExit ? device->IsTargetHaltedCopy() && ConsoleLines().contains(QLatin1String(GetParam().exitLine))
                                         : !device->IsConnected();
        };
        if (!QTest::qWaitFor(ended, kSemihostRunLimitMs)) {
            failure = "no exit, pc " + std::to_string(device->GetCurrentPC());
            return false;
        }
        return true;
    }

    QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // What QEMU prints for the same program run in a folder of its own with
    // the same host file; empty when the emulator is not installed.
    QByteArray QemuOutput()
    {
        const SemihostProgram& p = GetParam();
        if (!p.qemu || QStandardPaths::findExecutable(QString::fromLatin1(p.qemu)).isEmpty())
            return {};
        // QEMU lets the program write into the parent of its folder: a
        // folder of the scratch one, so the file stays in there.
        QTemporaryDir scratch;
        const QDir qemuDir(scratch.filePath(QStringLiteral("run")));
        if (!scratch.isValid() || !qemuDir.mkpath(QStringLiteral(".")))
            return {};
        QFile in(qemuDir.filePath(QStringLiteral("sh_in.txt")));
        if (!in.open(QIODevice::WriteOnly))
            return {};
        in.write(kHostText);
        in.close();
        qtest_support::ProgramInput input;
        input.workingDirectory = qemuDir.path();
        input.timeoutMs = 30000;
        const qtest_support::ProgramRun run = qtest_support::runProgram(
            QString::fromLatin1(p.qemu), QStringList(p.qemuArguments) << QStringLiteral("-kernel") << elf, input);
        if (!run.started || run.timedOut)
            return {};
        return run.standardOutput;
    }

    QTemporaryDir dir;
    qtest_support::QemuGdbServer gdbServer;
    std::string failure;
    QString elf;
    QString project;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CTerminalWindow* terminal = nullptr;
};

TEST_P(SemihostingSession, ConsoleFilesClockAndExitOfTheCLibrary)
{
    ASSERT_FALSE(HasFatalFailure());
    {
        QFile in(dir.filePath(QStringLiteral("sh_in.txt")));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(kHostText);
    }
    // The project allows reading and writing; those values are asked about
    // once before they take effect. The escape is asked about and refused.
    ui_test::MessageBoxAnswerer boxes;
    boxes.decide = [](const ui_test::AskedBox& box) {
        return ui_test::Click(box.text.contains(QLatin1String("outside the semihosting folder"))
                                  ? QDialogButtonBox::No
                                  : QDialogButtonBox::Yes);
    };
    ASSERT_TRUE(OpenProject(GetParam().haltOnExit ? QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,ExitMode=1")
                                                   : QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1")));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(StartAndRunToExit()) << failure << "\n" << terminal->GetText().toStdString();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QString expected = QStringLiteral("Semihosting test: 42 words 0xbeef\nSecond line\nwrote 14 bytes\n"
                                            "read: hello from the host\ndone\n");
    EXPECT_TRUE(terminal->GetText().endsWith(expected)) << terminal->GetText().toStdString();
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("sh_out.bin"))), kExpectedFileBytes);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).dir().filePath(QStringLiteral("sh_escape.txt"))))
        << "the refused escape created no file";
    EXPECT_TRUE(std::any_of(ConsoleLines().cbegin(), ConsoleLines().cend(),
                            [](const QString& line) { return line.contains(QLatin1String(GetParam().exitLine)); }))
        << ConsoleLines().join(QLatin1Char('\n')).toStdString();
    // The C library's close of its standard streams at exit is no failure.
    EXPECT_FALSE(std::any_of(ConsoleLines().cbegin(), ConsoleLines().cend(),
                             [](const QString& line) { return line.contains(QLatin1String("invalid file handle")); }))
        << ConsoleLines().join(QLatin1Char('\n')).toStdString();

    QStringList questions;
    for (const ui_test::AskedBox& box : boxes.asked)
        questions << box.text;
    // QEMU's end takes its GDB server along: the session asks to end.
    ASSERT_EQ(boxes.asked.size(), GetParam().viaGdbServer ? 4 : 3)
        << questions.join(QStringLiteral("\n--\n")).toStdString();
    if (GetParam().viaGdbServer) {
        EXPECT_TRUE(questions[3].contains(QLatin1String("Abort Debug Session?"))) << questions[3].toStdString();
    }
    EXPECT_TRUE(questions[0].contains(QLatin1String("open a file for writing"))) << questions[0].toStdString();
    EXPECT_TRUE(questions[1].contains(QLatin1String("open a file for reading"))) << questions[1].toStdString();
    EXPECT_TRUE(questions[2].contains(QLatin1String("outside the semihosting folder")));
    EXPECT_TRUE(questions[2].contains(QLatin1String("../sh_escape.txt")));

    // time(NULL) on the target is the host's clock: as the service answered
    // it, and as the program stored it while the halted target can be read.
    // (Behind a GDB server QEMU answers it itself.)
    const QString timeLine = QStringLiteral("Semihosting operation SysTime completed with result code ");
    qint64 answered = 0;
    for (const QString& line : ConsoleLines()) {
        if (line.startsWith(timeLine))
            answered = line.mid(timeLine.size()).toLongLong();
    }
    if (!GetParam().viaGdbServer) {
        EXPECT_GE(answered, before - 2);
        EXPECT_LE(answered, after + 2);
    }
    if (GetParam().haltOnExit) {
        const ELF_SYM_HANDLE timeSymbol =
            FindSymbolsByName(QStringLiteral("g_sh_time"), true, false, false, true, false).value(0);
        U64 stored = 0;
        ASSERT_EQ(CDeviceDataManager::Instance()->ReadMemItem(GetSymbolAddress(timeSymbol, true), 4, 0, &stored), 0);
        EXPECT_EQ(qint64(stored), answered);
        EXPECT_TRUE(device->IsConnected()) << "the exit halted the target";
    }

    const QByteArray qemu = QemuOutput();
    if (!qemu.isEmpty()) {
        EXPECT_TRUE(terminal->GetText().endsWith(QString::fromLatin1(qemu))) << qemu.toStdString();
    }

    main->ActivateDebugWindow(terminal, false);
    terminal->resize(520, 220);
    qtest_support::saveScreenshot(terminal, QStringLiteral("terminal"),
                                  QStringLiteral("semihosting_") + QString::fromLatin1(GetParam().device)
                                      + (GetParam().viaGdbServer ? QStringLiteral("_QemuGdbServer") : QString()));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SemihostingSession,
    ::testing::Values(
        // newlib finds the extended exit in the feature file and passes
        // the program's code, as QEMU shows it.
        SemihostProgram{"cm3_semihost.elf", "QUELT_SIM_CM3", "Target application exited with exit code (0x3).",
                        false, "qemu-system-arm",
                        {"-M", "lm3s6965evb", "-nographic", "-semihosting"}},
        // QEMU's RISC-V boards keep no memory at the simulated map's
        // addresses: this program is not run there.
        // picolibc too passes the code through the extended exit.
        SemihostProgram{"rv32_semihost.elf", "QUELT_SIM_RV32",
                        "Target application exited with exit code (0x3).", true, nullptr, {}},
        // QEMU ends itself on the exit call and tells its code.
        SemihostProgram{"cm3_semihost.elf", "QUELT_SIM_CM3", "the target program exited with code 3", false,
                        "qemu-system-arm", {"-M", "lm3s6965evb", "-nographic", "-semihosting"}, true}),
    [](const ::testing::TestParamInfo<SemihostProgram>& info) {
        return std::string(info.param.device).substr(10) + (info.param.viaGdbServer ? "_QemuGdbServer" : "");
    });

} // namespace
