// The snapshot value and script commands with a project on the simulated
// Cortex-M3: values and a register that the project's OnSnapshotSave adds
// come back after the snapshot is loaded, and Script.Exec calls a project
// function with its arguments read as numbers, also one that arranges the
// windows through the Window commands.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "tests/support/CommandLayerOverrides.h"
#include "session/ProjectHintServices.h"
#include "tests/support/SymbolLayerOverrides.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "foundation/ConsoleHooks.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "ui/CDockWindow.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"
#include "views/timeline/CSnapshotDialog.h"
#include "target/snapshot/DebugSnapshot.h"
#include "views/timeline/ProgramSnapshotHost.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <QTemporaryDir>
#include <QtTest/qtestsystem.h>

#include <gtest/gtest.h>

namespace {

constexpr int kScriptValueWaitMs = qtest_support::WaitLimitMs(60000);

QStringList& ScriptValueConsole()
{
    static QStringList lines;
    return lines;
}

// The project's own functions: the snapshot handler, a sum, and one that
// arranges windows by name.
const char* const kScriptValueFunctions = "void OnSnapshotSave (void)\r\n{\r\n"
                                          "  Snapshot.SaveU32 (0x20000100, 0x5A);\r\n"
                                          "  Snapshot.SaveReg (\"R0\");\r\n"
                                          "}\r\n"
                                          "int add2 (int a, int b)\r\n{\r\n  return a + b;\r\n}\r\n"
                                          "int ArrangeWindows (void)\r\n{\r\n"
                                          "  Window.Show (\"Call Stack\");\r\n"
                                          "  Window.Close (\"Call Stack\");\r\n"
                                          "  Window.Add (\"Watched Data\", \"g_counter\");\r\n"
                                          "  Window.SetDisplayFormat (\"Watched Data\", DISPLAY_FORMAT_HEX);\r\n"
                                          "  return 0;\r\n"
                                          "}\r\n";

class ScriptValueCommands : public ::testing::Test {
protected:
    class ValueHost final : public ProgramSnapshotHost {};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session_test::SetUpSessionWorld(device, main, session);
        ScriptValueConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ScriptValueConsole().append(text); });
        // What the program installs for the register windows: the core's
        // register file, so that names like R0 resolve.
        SetProjectServices(session_test::ProgramProjectAnswers(*device));
        SetExpressionRegisterLocationSource(&FirstRegisterWindowLocation);
        // The snapshot commands reach the target as in the program.
        static ValueHost host;
        SetSnapshotHostServices(&host);
    }
    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kScriptValueWaitMs)) << "the session did not end";
        SetConsoleLineReceiver(nullptr);
        SetExpressionRegisterLocationSource(nullptr);
        SetProjectServices({});
        SetSnapshotHostServices(nullptr);
        delete CSnapshotDialog::Existing();
        session_test::TearDownSessionWorld(device, session);
    }

    QString MissingFirmware()
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            return QStringLiteral("test firmware cm3_O0 not built");
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            return QStringLiteral("probe library libTraxo_x64.so not built");
        return {};
    }

    bool OpenProject()
    {
        const QString project = dir.filePath(QStringLiteral("values.tqproj"));
        EXPECT_TRUE(session_test::WriteSimulatedProject(project, elf, QString(),
                                                        QString::fromLatin1(kScriptValueFunctions)));
        session->OpenProjectAsync(project);
        const bool opened = QTest::qWaitFor(
            [&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded() && CSnapshotDialog::Existing(); },
            kScriptValueWaitMs);
        EXPECT_TRUE(opened);
        return opened;
    }

    QTemporaryDir dir;
    QString elf;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ScriptValueCommands, SavedValuesComeBackFromTheLoadedSnapshot)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(OpenProject());
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kScriptValueWaitMs));
    using namespace CommandId;

    // R0 as the target holds it when the snapshot is saved.
    ASSERT_EQ(ExecuteCommand(TargetSetReg, QStringLiteral("R0"), QStringLiteral("0x1234ABCD")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CDeviceDataManager::Instance()->PendingRequestCount() == 0; },
                                kScriptValueWaitMs));
    const QString path = dir.filePath(QStringLiteral("values.tqsnap"));
    ASSERT_EQ(ExecuteCommand(DebugSaveSnapshot, path), 1) << CopySnapshotMessage().toStdString();

    // The register changes, then the load gives back what was saved.
    ASSERT_EQ(ExecuteCommand(TargetSetReg, QStringLiteral("R0"), QStringLiteral("7")), 0);
    ASSERT_EQ(ExecuteCommand(DebugLoadSnapshot, path), 1) << CopySnapshotMessage().toStdString();
    EXPECT_EQ(ExecuteCommand(SnapshotReadU32, QStringLiteral("20000100")), 0x5A);
    EXPECT_EQ(ExecuteCommand(SnapshotReadU32, QStringLiteral("0x20000100")), 0x5A);
    EXPECT_EQ(ExecuteCommand(SnapshotReadReg, QStringLiteral("R0")), 0x1234ABCD);

    // The load has put them back on the target; changed again, the load
    // commands write them back.
    ASSERT_EQ(ExecuteCommand(TargetSetReg, QStringLiteral("R0"), QStringLiteral("7")), 0);
    ASSERT_EQ(ExecuteCommand(TargetWriteU32, QStringLiteral("0x20000100"), QStringLiteral("0")), 0);
    // The writes are device jobs: wait for their effect, not the queue.
    const auto reads = [&](I64 memory, I64 r0) {
        return QTest::qWaitFor(
            [&] {
                return ExecuteCommand(TargetReadU32, QStringLiteral("0x20000100")) == memory
                       && ExecuteCommand(TargetGetReg, QStringLiteral("R0")) == r0;
            },
            kScriptValueWaitMs);
    };
    ASSERT_TRUE(reads(0, 7));
    EXPECT_EQ(ExecuteCommand(SnapshotLoadU32, QStringLiteral("20000100")), 0);
    EXPECT_EQ(ExecuteCommand(SnapshotLoadReg, QStringLiteral("R0")), 0);
    EXPECT_TRUE(reads(0x5A, 0x1234ABCD));

    // What no item holds is a load warning as well as the error.
    ExecuteCommand(SnapshotReadU32, QStringLiteral("20000200"));
    EXPECT_TRUE(SnapshotWarnings().contains(QStringLiteral("snapshot does not contain 32 bit integer value @ 20000200")))
        << SnapshotWarnings().join('\n').toStdString();
}

TEST_F(ScriptValueCommands, ScriptExecCallsProjectFunctions)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(OpenProject());
    using namespace CommandId;
    EXPECT_EQ(ExecuteCommand(ScriptExec, QStringLiteral("add2"), QStringLiteral("0x10"), QStringLiteral("7")), 23);
    EXPECT_TRUE(ScriptValueConsole().join('\n').contains(QLatin1String("Script function \"add2\" executed")))
        << ScriptValueConsole().join('\n').toStdString();

    ScriptValueConsole().clear();
    EXPECT_EQ(ExecuteCommand(ScriptExec, QStringLiteral("no_such_function"), QStringLiteral("1")), 0);
    EXPECT_TRUE(ScriptValueConsole().join('\n').contains(
        QLatin1String("first parameter not a function name or function unknown")))
        << ScriptValueConsole().join('\n').toStdString();

    // The Window commands from a project function.
    CWindow* callStack = main->FindWindowByTitle(QStringLiteral("Call Stack"), false);
    auto* watch = qobject_cast<CWatchWindow*>(main->watchWindow);
    ASSERT_NE(callStack, nullptr);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(ExecuteCommand(ScriptExec, QStringLiteral("ArrangeWindows")), 0);
    EXPECT_TRUE(callStack->GetDock()->isHidden());
    EXPECT_TRUE(watch->IsOpen());
    ASSERT_EQ(watch->GetWatchModel()->expressions.size(), 1);
    EXPECT_EQ(watch->GetWatchModel()->expressions[0].GetText(), QStringLiteral("g_counter"));
    EXPECT_EQ(watch->GetDisplayFormat(), 16);
}
