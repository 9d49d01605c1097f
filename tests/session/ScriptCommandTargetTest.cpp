// A project script drives the simulated Cortex-M3 through the script
// command functions and the session's handlers: every call returns
// with its job done and its completion delivered, a wait that runs out is
// logged, and memory commands refuse a running target they cannot reach.
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "tests/support/CommandLayerOverrides.h"
#include "commands/ScriptCommandWaits.h"
#include "commands/ScriptHost.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/SysVars.h"
#include "session/CSessionHandlers.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/target/SimDeviceFixture.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The handler slot's name for an action name: "OnAction" + the name
// without "action" + "Triggered", with the main window's exception for the
// host interface.
QByteArray CMainWindowSlotOf(const QString& actionName)
{
    if (actionName == QLatin1String("actionSetHostInterface"))
        return "OnActionSetHostIFTriggered";
    return "OnAction" + actionName.mid(6).toLatin1() + "Triggered";
}

QStringList& ConsoleLines()
{
    static QStringList lines;
    return lines;
}

class ScriptDrivesTarget : public target_test::SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallScriptCommandFunctions();
        SetScriptCommandServices({});
        session = std::make_unique<CSessionHandlers>();
        // The commands the scripts below use, on actions of their own that
        // run the session's handlers.
        static const char* const kCommands[] = {
            "Debug.Halt",      "Target.ReadU8",   "Target.ReadU16",  "Target.ReadU32",     "Target.ReadU64",
            "Target.WriteU8",  "Target.WriteU16", "Target.WriteU32", "Target.WriteU64",    "Target.ReadMemory",
            "Target.FillMemory", "Target.SaveMemory", "Project.SetHostIF"};
        for (const char* name : kCommands) {
            const int id = FindCommandIdByName(QString::fromLatin1(name));
            const QByteArray slot = CMainWindowSlotOf(GetCommandDefinition(id).actionName);
            commands.add(id, [this, slot] { QMetaObject::invokeMethod(session.get(), slot.constData()); });
        }
        commands.link();
        ConsoleLines().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ConsoleLines().append(text); });
    }
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        ReleaseScriptInterpreter();
        session.reset();
        for (int id = 0; id <= LAST_COMMAND_ID; ++id)
            SetCommandScriptCallback(id, nullptr);
        SetScriptWaitTimeCap(0);
        SimDevice::TearDown();
    }

    // The firmware downloaded, reset and running.
    bool StartFirmware()
    {
        image = DownloadFirmware();
        if (image.isEmpty())
            return false;
        EXPECT_EQ(Locked([&] { return device->Reset(RM_RESET_HALT); }), 0);
        EXPECT_EQ(device->ContinueAsync(GO_USER), 0);
        EXPECT_TRUE(target_test::DrainUntil([&] { return device->IsMarkedRunning(); }));
        log.clear();
        return !device->IsTargetHaltedCopy();
    }

    I64 Run(const QString& body)
    {
        const QString text = QStringLiteral("I64 Run(int unused)\n{\n") + body + QStringLiteral("\n}\n");
        EXPECT_EQ(LoadScriptText(text), 0) << GetLastScriptError().toStdString();
        qint64 result = 0;
        EXPECT_EQ(RunScriptFunctionWithArgs(QStringLiteral("Run"), {QVariant(0)}, &result), 0)
            << GetLastScriptError().toStdString();
        return result;
    }

    QByteArray image;
    std::unique_ptr<CSessionHandlers> session;
    command_test::CommandWindow commands;
};

TEST_F(ScriptDrivesTarget, EachCallReturnsWithItsJobDone)
{
    ASSERT_TRUE(SetupCore());
    if (!StartFirmware())
        GTEST_SKIP() << "test firmware not built";
    // No event worker runs here: every completion below reaches the
    // listener through the waits of the script calls alone.
    const I64 result = Run(QStringLiteral(R"(
  if (Project.SetHostIF("USB", "123456") != 0)
    return -1;
  if (Debug.Halt() != 0)
    return -2;
  if (Target.WriteU32(0x20008000, 0xCAFEF00D) != 0)
    return -3;
  if (Target.ReadU32(0x20008000) != 0xCAFEF00D)
    return -4;
  if (Target.ReadMemory(0x20008000, 16) != 16)
    return -5;
  if (Target.ReadU16(0x20008002) != 0xCAFE)
    return -6;
  return Target.ReadU32(0);)"));
    U32 initialSp = 0;
    std::memcpy(&initialSp, image.constData(), 4);
    EXPECT_EQ(result, I64(initialSp));
    EXPECT_TRUE(device->IsTargetHaltedCopy());
    EXPECT_TRUE(target_test::Contains(log, "L:HaltDone"));
    const DEVICE_SETTINGS settings = device->GetSettings();
    EXPECT_EQ(settings.HostIF, 1);
    EXPECT_EQ(settings.USBSerialNo, 123456);
    EXPECT_EQ(settings.UseSerialNo, 1);
    const QByteArray bytes = GetReadMemoryResult();
    ASSERT_EQ(bytes.size(), 16);
    EXPECT_EQ(bytes.left(4), QByteArray("\x0D\xF0\xFE\xCA", 4));

    // The core describes 4-byte addresses: address texts keep 8 digits.
    command_test::CommandWindow window;
    QStringList arguments;
    const int breakSet = FindCommandIdByName(QStringLiteral("Break.Set"));
    window.add(breakSet, [&] { arguments = GetCommandArguments(breakSet); });
    window.link();
    EXPECT_EQ(Run(QStringLiteral("  return Break.Set(0x8000);")), 0);
    EXPECT_EQ(arguments, QStringList{QStringLiteral("0x00008000")});
}

TEST_F(ScriptDrivesTarget, BadArgumentsAreSaidWhereTheCallIsAndTheCallFails)
{
    ASSERT_TRUE(SetupCore());
    if (!StartFirmware())
        GTEST_SKIP() << "test firmware not built";
    ASSERT_EQ(Run(QStringLiteral("  return Debug.Halt();")), 0);
    // A call with an argument of the wrong kind or one missing is not made:
    // its value is -1, the console says why and where, and the script goes
    // on (the next call runs).
    struct Case {
        const char* call;
        const char* said;
    };
    const Case cases[] = {
        {"Target.ReadU32(\"not a number\")", "Target.ReadU32: wrong argument type at line 4, column "},
        {"Target.WriteU32(0x20008000)", "Target.WriteU32: Wrong parameter count at line 4, column "},
        {"Util.Sleep(\"abc\")", "Util.Sleep: wrong argument type at line 4, column "},
    };
    for (const Case& c : cases) {
        ConsoleLines().clear();
        const QString call = QString::fromLatin1(c.call);
        EXPECT_EQ(Run(QStringLiteral("  I64 r;\n  r = %1;\n  if (r != -1)\n    return 1;\n"
                                     "  if (Target.WriteU32(0x20008000, 0x5A5A) != 0)\n    return 3;\n  return 2;")
                          .arg(call)),
                  2)
            << c.call << ": " << ConsoleLines().join(u'|').toStdString();
        EXPECT_EQ(ConsoleLines().filter(QString::fromLatin1(c.said)).size(), 1)
            << c.call << ": " << ConsoleLines().join(u'|').toStdString();
        EXPECT_FALSE(GetScriptHostState().failed) << c.call;
    }
    // Typed in the console, more arguments than the command takes are
    // refused too.
    const int readU32 = FindCommandIdByName(QStringLiteral("Target.ReadU32"));
    const auto read = [&](const QStringList& arguments) {
        ResetCommandAction(readU32);
        StoreCommandArguments(readU32, arguments);
        QMetaObject::invokeMethod(session.get(), "OnActionTargetReadU32Triggered");
        return GetCommandErrorText(readU32).toStdString();
    };
    EXPECT_EQ(read({QStringLiteral("0x20008000"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}),
              "Wrong parameter count");
    EXPECT_EQ(read({QStringLiteral("0x20008000")}), "");
    EXPECT_EQ(GetCommandResult(readU32), 0x5A5A);
}

TEST_F(ScriptDrivesTarget, MemoryCommandsRefuseARunningTargetWithoutBackgroundAccess)
{
    if (!StartFirmware())
        GTEST_SKIP() << "test firmware not built";
    ASSERT_EQ(Exec("SimBMALevel=0"), "");
    Locked([&] {
        device->UpdateHWCapabilityFlags();
        return 0;
    });
    ASSERT_FALSE(device->HasBMACapability());
    EXPECT_EQ(Run(QStringLiteral("  return Target.ReadU32(0x20000000);")), -1);
    EXPECT_EQ(Run(QStringLiteral("  return Target.WriteU32(0x20008000, 1);")), -1);
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("Invalid command usage: cannot access target memory")).size(), 2)
        << ConsoleLines().join(u'|').toStdString();
    // Neither command ran: nothing echoed, no write job posted.
    EXPECT_TRUE(ConsoleLines().filter(QStringLiteral("Target.")).isEmpty());
    EXPECT_FALSE(IsJobPending(device, JT_WRITE_MEM));
    ASSERT_EQ(Exec("SimBMALevel=1"), "");
}

TEST_F(ScriptDrivesTarget, BlockCommandsBoundTheirSizesAndSaveAFileWholeOrNotAtAll)
{
    ASSERT_TRUE(SetupCore());
    if (!StartFirmware())
        GTEST_SKIP() << "test firmware not built";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    const auto contents = [&] {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    EXPECT_EQ(Run(QStringLiteral(R"(
  Debug.Halt();
  if (Target.FillMemory(0x20008000, 16, 0x1A5) != 0)
    return -1;
  return Target.ReadU32(0x2000800C);)")),
              I64(0xA5A5A5A5));
    // Past the bound, nothing read and nothing allocated; size 0 has no
    // bytes to save. Either way the file stays as it was.
    ConsoleLines().clear();
    Run(QStringLiteral("  return Target.SaveMemory(\"%1\", 0x20008000, 3000000000);").arg(path));
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("Invalid parameter")).size(), 1) << ConsoleLines().join(u'|').toStdString();
    Run(QStringLiteral("  return Target.SaveMemory(\"%1\", 0x20008000, 0);").arg(path));
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("Out of memory")).size(), 1) << ConsoleLines().join(u'|').toStdString();
    EXPECT_EQ(contents(), "kept");
    Run(QStringLiteral("  return Target.FillMemory(0x20008000, 2000000000, 0);"));
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("Invalid parameter")).size(), 2);
    EXPECT_FALSE(IsJobPending(device, JT_WRITE_MEM));

    ConsoleLines().clear();
    Run(QStringLiteral("  return Target.SaveMemory(\"%1\", 0x20008000, 16);").arg(path));
    EXPECT_EQ(contents(), QByteArray(16, char(0xA5)));
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("Target.SaveMemory")).size(), 1) << ConsoleLines().join(u'|').toStdString();
}

TEST_F(ScriptDrivesTarget, AWaitThatRunsOutIsLoggedAndTheResultStands)
{
    SetScriptWaitTimeCap(50);
    I64 result = 0;
    QElapsedTimer timer;
    {
        // The device thread cannot take the halt job while this is held.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        timer.start();
        result = Run(QStringLiteral("  return Debug.Halt();"));
    }
    EXPECT_EQ(result, 0);
    EXPECT_LT(timer.elapsed(), 5000);
    // Delivered by the wait itself, as the timed-out job's message.
    EXPECT_TRUE(target_test::Contains(listener.messages, "Timeout while waiting for Job JT_HALT"));
    EXPECT_TRUE(target_test::FinishPostedJobs(device));
}

} // namespace
