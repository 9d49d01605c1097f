// A project script that starts a session, waits until the target is halted
// and continues it, as a user's script does: the halt it waits for is the
// one the start ends in (at main), never the halt after the reset that the
// run to main starts from, so the continue is never refused as a run. On
// each simulated core, many times over, with and without a pause after the
// start.
#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ConsoleHooks.h"
#include "session/CSessionHandlers.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QTemporaryDir>

#include <ostream>

namespace {

constexpr int kStartWaitLimitMs = qtest_support::WaitLimitMs(60000);
constexpr int kStartWaitRuns = 50;

struct StartWaitCore {
    const char* name;
    const char* firmware;
    const char* device;
    const char* pcRegister;
};

void PrintTo(const StartWaitCore& core, std::ostream* os)
{
    *os << core.name;
}

QStringList& StartWaitConsole()
{
    static QStringList lines;
    return lines;
}

// `pause` milliseconds between the start and the first look (none: the
// look follows the start at once); the PC where the look found the target
// halted is kept for the test.
const char* const kStartWaitFunctions = "int haltedAt;\r\n"
                                        "int StartWaitContinue (int pause)\r\n{\r\n"
                                        "  if (Debug.Start () != 0)\r\n"
                                        "    return -100;\r\n"
                                        "  if (pause > 0)\r\n"
                                        "    Util.Sleep (pause);\r\n"
                                        "  while (Debug.IsHalted () == 0) {\r\n"
                                        "  }\r\n"
                                        "  haltedAt = Target.GetReg (\"%1\");\r\n"
                                        "  return Debug.Continue ();\r\n"
                                        "}\r\n"
                                        "int HaltedAt (int unused)\r\n{\r\n  return haltedAt;\r\n}\r\n";

class ScriptStartWait : public ::testing::TestWithParam<StartWaitCore> {
protected:
    void SetUp() override
    {
        const std::string missing =
            session_test::SimulatedFirmwareMissing(QString::fromLatin1(GetParam().firmware), &elf);
        if (!missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        StartWaitConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { StartWaitConsole().append(text); });
    }

    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        if (!device)
            return;
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kStartWaitLimitMs)) << "the session did not end";
        session_test::TearDownSessionWorld(device, session);
    }

    static qint64 Call(const char* function, int argument)
    {
        qint64 value = 0;
        EXPECT_EQ(RunScriptFunctionWithArgs(QString::fromLatin1(function), {QVariant(argument)}, &value), 0)
            << GetLastScriptError().toStdString();
        return value;
    }

    QTemporaryDir dir;
    QString elf;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_P(ScriptStartWait, TheHaltSeenAfterTheStartIsAtMainAndContinues)
{
    const StartWaitCore& core = GetParam();
    const QString path = dir.filePath(QStringLiteral("startwait.tqproj"));
    ASSERT_TRUE(session_test::WriteSimulatedProject(
        path, elf, QString(), QString::fromLatin1(kStartWaitFunctions).arg(QLatin1String(core.pcRegister)),
        QString::fromLatin1(core.device)));
    session->OpenProjectAsync(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                kStartWaitLimitMs));
    const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
    ASSERT_NE(mainAddress, 0u);
    for (int run = 0; run < kStartWaitRuns; ++run) {
        SCOPED_TRACE(run);
        // Every other run looks at once; the others after a pause in which
        // the run to main may have ended or not.
        const int pause = run % 2 == 0 ? 0 : run % 7;
        StartWaitConsole().clear();
        ASSERT_EQ(Call("StartWaitContinue", pause), 0) << StartWaitConsole().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(U64(U32(Call("HaltedAt", 0))), mainAddress);
        EXPECT_TRUE(device->IsConnected());
        ASSERT_TRUE(session_test::StopSessionAndWait(device, kStartWaitLimitMs));
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatedCores, ScriptStartWait,
                         ::testing::Values(StartWaitCore{"CortexM3", "cm3_O0.elf", "QUELT_SIM_CM3", "PC"},
                                           StartWaitCore{"CortexM4", "cm4_O0.elf", "QUELT_SIM_CM4", "PC"},
                                           StartWaitCore{"Rv32", "rv32_O0.elf", "QUELT_SIM_RV32", "pc"}),
                         [](const ::testing::TestParamInfo<StartWaitCore>& info) { return info.param.name; });
