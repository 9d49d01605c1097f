// A session world talking to QEMU's mps2-an385 board through its GDB server:
// the firmware, QEMU started stopped, the device, main window and session,
// and a project that reaches the board and opens the firmware.
#pragma once

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/QemuGdbServer.h"
#include "target/TraxoApi.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <map>

namespace session_test {

constexpr int kQemuWorldLimitMs = qtest_support::WaitLimitMs(60000);

// gdb-multiarch in batch mode against the given server; the output, empty
// when gdb is not installed. Bounded by `timeout` so a gdb that waits for a
// stop that never comes fails the test instead of hanging it.
inline QString RunGdbOn(const QString& elf, const std::string& hostPort, const QStringList& commands)
{
    const QString gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
    const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
    if (gdb.isEmpty() || timeout.isEmpty())
        return {};
    QStringList args = {QStringLiteral("120"), gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                        QStringLiteral("-ex"), QStringLiteral("set confirm off"), QStringLiteral("-ex"),
                        QStringLiteral("file ") + elf, QStringLiteral("-ex"),
                        QStringLiteral("target remote ") + QString::fromStdString(hostPort)};
    for (const QString& c : commands)
        args << QStringLiteral("-ex") << c;
    return qtest_support::runTool(timeout, args);
}

// The "<name>=<hex>" lines of gdb's output.
inline std::map<QString, U32> GdbValues(const QString& output)
{
    std::map<QString, U32> values;
    static const QRegularExpression re(QStringLiteral("^(\\w+)=([0-9a-f]+)$"), QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        values[m.captured(1)] = m.captured(2).toUInt(nullptr, 16);
    }
    return values;
}

class QemuSessionWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        QString why;
        ASSERT_TRUE(qemu.Start(elf, why)) << why.toStdString();
        SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        QObject::connect(session, &CSessionHandlers::StatusTextShown, [this](const QString& t) { texts.append(t); });
    }

    void StopQemuSession()
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kQemuWorldLimitMs)) << "the session did not end";
    }

    void TearDown() override
    {
        StopQemuSession();
        if (session)
            TearDownSessionWorld(device, session);
        qemu.Kill();
        // The rest of the executable talks to the simulated probe.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    static int CommandId(const char* name) { return FindCommandIdByName(QString::fromLatin1(name)); }

    // Opens a project that names the Cortex-M3 device, reaches it through the
    // GDB server on QEMU's port and opens the firmware; `extra` lines go
    // before the open.
    bool OpenQemuProject(const QString& extra = {})
    {
        const QString path = dir.filePath(QStringLiteral("qemu.tqproj"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream out(&file);
        out << "void OnProjectLoad (void)\r\n{\r\n"
            << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
            << "  Project.SetHostIF (\"IP\", \"" << QString::fromStdString(qemu.HostPort()) << "\");\r\n"
            << "  Project.SetTargetIF (\"SWD\");\r\n"
            << extra << "  File.Open (\"" << elf << "\");\r\n"
            << "}\r\n";
        file.close();
        session->OpenProjectAsync(path);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                               kQemuWorldLimitMs);
    }

    QTemporaryDir dir;
    QString elf;
    qtest_support::QemuGdbServer qemu;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QStringList texts;
};

} // namespace session_test
