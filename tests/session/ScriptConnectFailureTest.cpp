// A project script starts a session over host interface IP against a port on
// which nothing listens, or on which an answer begins and never ends:
// Debug.Start answers -1 as soon as the connect fails, and the log says why
// the link failed.
#include "commands/ScriptHost.h"
#include "foundation/ConsoleHooks.h"
#include "session/CSessionHandlers.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"
#include "tests/target/LoopbackGdbServer.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

QStringList& ConnectFailureLog()
{
    static QStringList lines;
    return lines;
}

class ScriptConnectFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        ConnectFailureLog().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ConnectFailureLog().append(text); });
    }

    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        if (device)
            session_test::TearDownSessionWorld(device, session);
    }

    // Opens a project that connects to the host over IP, with `lines` in
    // OnProjectLoad, and waits until the device has its settings.
    void OpenProjectOn(const QString& host, const QString& lines = QString())
    {
        const QString path = dir.filePath(QStringLiteral("refused.tqproj"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QTextStream out(&file);
            out << "void OnProjectLoad (void)\r\n{\r\n"
                << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                << "  Project.SetHostIF (\"IP\", \"" << host << "\");\r\n"
                << "  Project.SetTargetIF (\"SWD\");\r\n" << lines << "}\r\n"
                << "I64 StartSession (int unused)\r\n{\r\n  return Debug.Start ();\r\n}\r\n";
        }
        session->OpenProjectAsync(path);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const DEVICE_SETTINGS s = device->GetSettings();
                return s.HostIF == 2 && QString::fromLatin1(s.HostName) == host && IsCorePluginLoaded();
            },
            qtest_support::WaitLimitMs(60000)));
    }

    // The script function's value (a function with an argument hands it back).
    static qint64 StartSession()
    {
        qint64 value = 0;
        EXPECT_EQ(RunScriptFunctionWithArgs(QStringLiteral("StartSession"), {QVariant(0)}, &value), 0)
            << GetLastScriptError().toStdString();
        return value;
    }

    // True once the console has a line holding the text.
    static bool ConsoleSays(const QString& text)
    {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(ConnectFailureLog().begin(), ConnectFailureLog().end(),
                                   [&](const QString& line) { return line.contains(text); });
            },
            10000);
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ScriptConnectFailure, DebugStartReturnsAtOnceWithTheReasonLogged)
{
    // A port that was free a moment ago: nothing listens on it.
    const int port = qtest_support::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    OpenProjectOn(host);
    ASSERT_FALSE(HasFatalFailure());

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(StartSession(), -1);
    const qint64 elapsed = timer.elapsed();
    std::printf("Debug.Start on a refused port returned after %lld ms\n", static_cast<long long>(elapsed));
    // The wait's own limit is two minutes: ending far inside it means the
    // failure ended it, not the clock.
    EXPECT_LT(elapsed, 30000);
    EXPECT_FALSE(device->IsConnected());

    // The failure's report names the cause, not only that it failed.
    const QString expected = QStringLiteral("Connection failed: Cannot connect to %1: Connection refused").arg(host);
    EXPECT_TRUE(ConsoleSays(expected)) << ConnectFailureLog().join(QLatin1Char('\n')).toStdString();

    // A second start after the failure fails the same way: nothing of the
    // first attempt is mistaken for the second's outcome.
    EXPECT_EQ(StartSession(), -1);
    EXPECT_FALSE(device->IsConnected());
}

// A server (or a port that is no GDB server) that acknowledges the first
// question and then sends its answer a byte at a time, each within the
// time-out of the one before, for ever: the link is given up once the
// answer has taken four time-outs, and Debug.Start ends with that reason.
// The time-out is short here (yet long enough for the server's
// acknowledgement on a busy machine), the bytes come at a fifth of it, as one
// byte a second comes at the default five seconds.
TEST_F(ScriptConnectFailure, DebugStartEndsWhenAnAnswerNeverFinishes)
{
    constexpr int kTimeoutMs = 500;
    // Enough bytes for a minute: a client that did not give up meets their
    // end long after the packet's limit.
    target_test::LoopbackGdbServer server(target_test::LoopbackGdbServer::Fault::DripAnswers, kTimeoutMs / 5,
                                          60000 / (kTimeoutMs / 5));
    ASSERT_GT(server.Port(), 0);
    // The probe library keeps the time-out for the rest of the process.
    const auto defaultTimeout = qScopeGuard([] {
        char answer[256] = {};
        Traxo().TRAXOARM_ExecCommand("GdbTimeout=5000", answer, int(sizeof answer));
    });
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    OpenProjectOn(host, QStringLiteral("  Exec.Command (\"GdbTimeout=%1\");\r\n").arg(kTimeoutMs));
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(StartSession(), -1);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_TRUE(ConsoleSays(QStringLiteral("Connection failed: Connection to the GDB server %1 lost: the server did "
                                           "not finish a packet within %2 ms")
                                .arg(host)
                                .arg(4 * kTimeoutMs)))
        << ConnectFailureLog().join(QLatin1Char('\n')).toStdString();
}
