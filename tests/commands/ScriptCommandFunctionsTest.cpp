// The script command functions over the real interpreter and dispatcher:
// argument checks, argument texts, result widths, the waits that follow a
// command, and the two mended failure reports. Handlers are test stand-ins
// that record what they were given.
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "tests/support/CommandLayerOverrides.h"
#include "commands/ScriptCommandWaits.h"
#include "commands/ScriptHost.h"
#include "foundation/CommandHooks.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

using command_test::CommandWindow;

// Follows script calls through the entry function of a command to a recording handler in a test
// window, and back: the argument texts on the way in, the result and the waits on the way out.
// Handle registers the handlers, Evaluate wraps one expression in a script function and returns
// its value, and the test then looks at ran and arguments. A handler has to be registered and
// linked before the expression that should reach it is evaluated. The command table, services,
// console receiver and event queue are shared by the whole process, so SetUp and TearDown put them
// into a known state.
int ScriptCommandId(const char* name)
{
    return FindCommandIdByName(QString::fromLatin1(name));
}

// Counts the status events that were really delivered. Constructing one is enough; the tests do
// not register it anywhere.
struct StatusListener : CDeviceEventListener {
    int statusMessages = 0;
    void OnDeviceSetStatusMsg(const char*) override { ++statusMessages; }
};

// Static because the console receiver is a lambda without captures and cannot hold a fixture
// pointer.
QStringList& ConsoleLines()
{
    static QStringList lines;
    return lines;
}

// Tests that need special services, a device or a wait cap set them up themselves; TearDown takes
// back the global parts even when an assertion ended the test early.
class ScriptCommandFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallScriptCommandFunctions();
        SetScriptCommandServices({});
        // Preferences are set through the foundation's door to the catalogue.
        SetCommandRunner(&ExecuteCommandWithValues);
        ConsoleLines().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ConsoleLines().append(text); });
        // Events queued by an earlier test would otherwise be delivered to this one's listener and
        // spoil its counts.
        DrainDeviceEvents(INT_MAX);
    }
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        SetCommandRunner(nullptr);
        // The services may hold lambdas that refer to locals of the finished test, so they must be
        // dropped before anything asks them again.
        SetScriptCommandServices({});
        SetScriptWaitTimeCap(0);
        ReleaseScriptInterpreter();
        // Empties the script entry of each row, the last id included; the next SetUp installs them
        // again.
        for (int id = 0; id <= LAST_COMMAND_ID; ++id)
            SetCommandScriptCallback(id, nullptr);
        DrainDeviceEvents(INT_MAX);
    }

    // A handler for each named command that records its arguments and
    // stores `result`.
    void Handle(std::initializer_list<const char*> names, I64 result = 7)
    {
        for (const char* name : names) {
            const int id = ScriptCommandId(name);
            // An unknown name gives a negative id; stopping here keeps it from being registered as
            // a command.
            ASSERT_GE(id, 0) << name;
            // The id and result are captured by value since the handler runs long after this loop
            // has ended.
            window.add(id, [this, id, result] {
                ran.append(id);
                // Read inside the handler, while the command runs. Only the latest command's texts
                // are kept, whereas ran grows with each run.
                arguments = GetCommandArguments(id);
                SetCommandResult(id, result);
            });
        }
        // Linked after the handlers are added. Handle may be called again for more commands.
        window.link();
    }

    // The value of one expression of a loaded script.
    I64 Evaluate(const QString& expression)
    {
        // The I64 return type keeps all 64 bits of the expression, so a test sees widening and
        // sign as the script does.
        const QString text = QStringLiteral("I64 Run(int unused)\n{\n  return ") + expression + QStringLiteral(";\n}\n");
        EXPECT_EQ(LoadScriptText(text), 0) << GetLastScriptError().toStdString();
        qint64 result = 0;
        // A failure is only recorded, because an ASSERT cannot leave a function that returns a
        // value; the caller then gets 0.
        EXPECT_EQ(RunScriptFunctionWithArgs(QStringLiteral("Run"), {QVariant(0)}, &result), 0)
            << GetLastScriptError().toStdString();
        return result;
    }

    // The entry function of a row called as the interpreter calls it.
    static I64 CallEntry(const char* name, std::initializer_list<I64> values)
    {
        const std::vector<I64> v(values);
        ScriptNativeCall call;
        call.values = v.data();
        call.count = int(v.size());
        return GetCommandDefinition(ScriptCommandId(name)).scriptCallback(call);
    }

    CommandWindow window;
    QList<int> ran;
    QStringList arguments;
};

// Gives a text the form in which a native receives it, its address as a 64-bit number.
I64 Address(const char* text)
{
    return I64(reinterpret_cast<std::uintptr_t>(text));
}

TEST_F(ScriptCommandFunctions, EveryScriptRowHasAnEntryNamedForItsCommand)
{
    int count = 0;
    // Adds 1 for each row with an entry. The fixed total notices a row that lost or gained its
    // script function.
    for (int id = 0; id <= LAST_COMMAND_ID; ++id)
        count += GetCommandDefinition(id).scriptCallback != nullptr;
    EXPECT_EQ(count, 204);
    // The entry names cannot be derived from the command names by one rule: File.Open keeps its
    // words, Disassembly becomes Dasm, and Cmd in Break.SetCmdOnAddr becomes Command.
    const std::pair<const char*, const char*> names[] = {
        {"File.Open", "YAPI::FileOpenGen"},
        {"Edit.SysVar", "YAPI::EditSysVarGen"},
        {"File.ExportDisassembly", "YAPI::FileExportDasmGen"},
        {"Find.SourceFile", "YAPI::FindSrcFileGen"},
        {"Find.Function", "YAPI::FindFuncGen"},
        {"Debug.SetNextStatement", "YAPI::DebugSetNextStmntGen"},
        {"Project.SetDisassemblyPlugin", "YAPI::ProjectSetDasmPluginGen"},
        {"Break.SetCmdOnAddr", "YAPI::BreakSetCommandOnAddrGen"},
    };
    for (const auto& [command, entry] : names)
        EXPECT_EQ(ScriptEntryFunctionName(ScriptCommandId(command)), QByteArray(entry)) << command;
    EXPECT_TRUE(ScriptEntryFunctionName(ScriptCommandId("Window.Show")).startsWith("YAPI::WindowShow"));
    EXPECT_TRUE(ScriptEntryFunctionName(10).isEmpty()); // a row without script function
}

TEST_F(ScriptCommandFunctions, TextArgumentsOutsideTheHeapAreReportedAndNothingRuns)
{
    Handle({"File.Open", "Break.Edit", "Find.SourceFile", "Break.SetCmdOnAddr"});
    // Loaded only so that there is a current context, whose heap the addresses below are taken
    // from.
    ASSERT_EQ(LoadScriptText(QStringLiteral("int x;\n")), 0);
    ScriptContext* context = CurrentScriptContext();
    // A text whose terminator would lie past the heap's end.
    char* tail = reinterpret_cast<char*>(context->arenaEnd) - 4;
    std::memset(tail, 'a', 4);
    // Far enough below the overwritten tail, and a zero byte, so it is an empty but valid text
    // inside the heap. The assertion guards that assumption.
    const char* good = reinterpret_cast<const char*>(context->arenaEnd) - 64;
    ASSERT_EQ(*good, '\0');

    struct Case {
        const char* command;
        std::vector<I64> values;
        // Null where the reported address differs from run to run; then only the command's name is
        // looked for. The name in a message is the entry name without its YAPI:: prefix and Gen
        // suffix.
        const char* message;
    };
    const Case cases[] = {
        {"File.Open", {5}, "String argument expected in command \"FileOpen\": 0x5 (5)"},
        // Only the first bad text is reported.
        {"Break.Edit",
         {Address(good), Address(good), 1, 2, 123, 456, Address(good)},
         "String argument expected in command \"BreakEdit\": 0x7B (123)"},
        {"Find.SourceFile", {7}, "String argument expected in command \"FindSrcFile\": 0x7 (7)"},
        {"Break.SetCmdOnAddr", {0x100, -1},
         "String argument expected in command \"BreakSetCommandOnAddr\": 0xFFFFFFFFFFFFFFFF (-1)"},
        {"File.Open", {Address(tail)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ConsoleLines().clear();
        ScriptNativeCall call;
        // The call only points at the values; they belong to the case and outlive the callback.
        call.values = c.values.data();
        call.count = int(c.values.size());
        EXPECT_EQ(GetCommandDefinition(ScriptCommandId(c.command)).scriptCallback(call), -1);
        // Exactly one line: Break.Edit gets two bad texts, 123 and 456, and reports just the
        // first.
        ASSERT_EQ(ConsoleLines().size(), 1) << ConsoleLines().join(u'|').toStdString();
        if (c.message)
            EXPECT_TRUE(ConsoleLines()[0].endsWith(QString::fromLatin1(c.message))) << ConsoleLines()[0].toStdString();
        else
            EXPECT_TRUE(ConsoleLines()[0].contains(QLatin1String("\"FileOpen\""))) << ConsoleLines()[0].toStdString();
    }
    EXPECT_TRUE(ran.isEmpty());
    // Puts the heap's last bytes back to zero before another script is loaded.
    std::memset(tail, 0, 4);

    // From a script the interpreter's own check names the entry alike.
    ConsoleLines().clear();
    ASSERT_EQ(LoadScriptText(QStringLiteral("U8* nowhere;\nint f(int u) { return Find.SourceFile(nowhere); }\n")), 0);
    qint64 result = 0;
    // The run itself succeeds with 0; only the value of the refused call is -1.
    EXPECT_EQ(RunScriptFunctionWithArgs(QStringLiteral("f"), {QVariant(0)}, &result), 0);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(ConsoleLines().size(), 1);
    EXPECT_TRUE(ConsoleLines()[0].endsWith(QLatin1String("\"FindSrcFile\": 0x0 (0)")));
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(ScriptCommandFunctions, ArgumentTextsFollowEachParametersForm)
{
    struct Case {
        const char* call;
        const char* command;
        QStringList texts;
    };
    // Stands for the empty text that a number without a name in its enumeration turns into, such
    // as 5 for the reset mode.
    const QString any = QString();
    // The same number gets a different text depending on the parameter: -1 is 18446744073709551615
    // for Project.SetTraceFile but stays -1 for Project.SetJTAGConfig, and 8000 becomes 0x1F40 for
    // Util.LogHex. Narrow parameters cut first, so 0x1FF reaches Break.SetType as 255, and a flag
    // of 7 becomes 1. With AW_WORD the last value of Break.SetOnData is padded to eight digits.
    const Case cases[] = {
        // No core described the target yet: addresses take the digits they need.
        {"Show.Memory(0x8000)", "Show.Memory", {"0x8000"}},
        {"Break.SetOnData(0x8000, 0x8000, 2, 4, 0, 0xFF)", "Break.SetOnData",
         {"0x8000", "0x8000", "AT_READ_WRITE", "AW_WORD", "0x0", "0x000000FF"}},
        {"Break.EnableOnSymbol(\"g\", 0, 3, 1, 0xFF)", "Break.EnableOnSymbol", {"g", "AT_READ_ONLY", any, "0x1", "0xFF"}},
        {"Break.DisableOnSymbol(\"g\", 9, 1, 0, 0)", "Break.DisableOnSymbol", {"g", any, "AW_BYTE", "0x0", "0x0"}},
        {"Break.SetCmdOnAddr(0x10, \"OnHit\")", "Break.SetCmdOnAddr", {"0x10", "OnHit"}},
        {"Debug.SetResetMode(5)", "Debug.SetResetMode", {any}},
        {"Debug.SetConnectMode(1)", "Debug.SetConnectMode", {"CM_ATTACH"}},
        {"Trace.SetPoint(2, \"main\")", "Trace.SetPoint", {any, "main"}},
        {"Edit.Color(41, \"red\")", "Edit.Color", {any, "red"}},
        {"Edit.Color(40, \"red\")", "Edit.Color", {"COLOR_TABLE_FILTER_MATCH", "red"}},
        {"Edit.Font(1, \"Mono\")", "Edit.Font", {"FONT_APP_MONO", "Mono"}},
        {"Break.SetType(\"main\", 0x1FF)", "Break.SetType", {"main", "255"}},
        {"Break.SetEx(0x10, 2)", "Break.SetEx", {"0x10", "BP_TYPE_SOFT"}},
        // An address given as a text reaches the command as that text.
        {"Break.Set(\"fact\")", "Break.Set", {"fact"}},
        {"Break.Set(0x10)", "Break.Set", {"0x10"}},
        {"Break.SetEx(\"main.c:12\", 2)", "Break.SetEx", {"main.c:12", "BP_TYPE_SOFT"}},
        {"Break.SetOnSrcEx(\"m.c:3\", 7)", "Break.SetOnSrcEx", {"m.c:3", any}},
        {"Project.SetTraceFile(\"t.bin\", -1, 7)", "Project.SetTraceFile", {"t.bin", "18446744073709551615", "1"}},
        {"Util.LogHex(\"v\", 8000)", "Util.LogHex", {"v", "0x1F40"}},
        {"Snapshot.SaveU32(0, 0xFFFFFFFF)", "Snapshot.SaveU32", {"0x0", "0xFFFFFFFF"}},
        {"Debug.ReadIntoInstCache(0x100, 16)", "Debug.ReadIntoInstCache", {"0x100", "0x10"}},
        {"Window.Insert(\"Watch\", \"x\", -3)", "Window.Insert", {"Watch", "x", "-3"}},
        {"Project.SetJTAGConfig(-1, 5)", "Project.SetJTAGConfig", {"-1", "5"}},
        {"Project.DisableSessionSave(0)", "Project.DisableSessionSave", {"0x0"}},
        // Stored for the echo, then run without arguments of its own.
        {"Edit.RefreshRate(\"g_counter\", 10)", "Edit.RefreshRate", {"g_counter", "10"}},
    };
    std::vector<const char*> names;
    for (const Case& c : cases)
        names.push_back(c.command);
    // Handle takes an initializer list, which cannot be made from a vector, so the names go in one
    // at a time. A command that stands in several rows is registered again and must still run only
    // once.
    for (const char* name : names)
        Handle({name});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared for each case since the handlers append; the comparison below needs exactly one
        // id.
        ran.clear();
        // 7 is the result that Handle stores by default, so the value made the whole way back to
        // the script.
        EXPECT_EQ(Evaluate(QString::fromLatin1(c.call)), 7);
        ASSERT_EQ(ran, QList<int>{ScriptCommandId(c.command)});
        EXPECT_EQ(arguments, c.texts);
    }
}

TEST_F(ScriptCommandFunctions, ReadResultsKeepTheirAccessWidth)
{
    // Needed only to exist: without a device the reads and writes return -1 and run nothing, as
    // the next test shows.
    CDevice device; // its thread runs, no target is connected: memory is accessible
    // Both handlers store more bits than their command reads, so the cut is visible: 0x1234ABCD
    // gives 0xABCD for 16 bits and 0xCD for 8.
    Handle({"Target.ReadU8", "Target.ReadU16"}, 0x1234ABCD);
    // The top bit is set, so a sign extension to 64 bits would show as a negative value.
    Handle({"Target.ReadU32"}, 0xCAFEF00D);
    Handle({"Target.ReadU64"}, I64(0xFEDCBA9876543210ull));
    EXPECT_EQ(Evaluate("Target.ReadU16(0x20)"), 0xABCD);
    // The second text is the flag that TargetReadValue takes as its third argument; a script read
    // passes false.
    EXPECT_EQ(arguments, (QStringList{"0x20", "false"}));
    EXPECT_EQ(Evaluate("Target.ReadU8(0x20)"), 0xCD);
    EXPECT_EQ(Evaluate("Target.ReadU32(0x20)"), 0xCAFEF00D);
    EXPECT_EQ(Evaluate("Target.ReadU64(0x20)"), I64(0xFEDCBA9876543210ull));
    EXPECT_EQ(TargetReadValue(0x20, 8, true), I64(0xFEDCBA9876543210ull));
    EXPECT_EQ(arguments, (QStringList{"0x20", "true"}));

    // Other sizes run nothing and say why.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    ran.clear();
    // No command reads 3 bytes or writes 5, so the size is refused before a handler could run.
    EXPECT_EQ(TargetReadValue(0x20, 3, false), -1);
    EXPECT_EQ(TargetWriteValue(0x20, 5, 1), -1);
    // Restored before the checks, so that later messages go where they went before.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, (QStringList{"Unsupported read size", "Unsupported write size"}));
    EXPECT_TRUE(ran.isEmpty());

    // Writes take the value at the declared width.
    Handle({"Target.WriteU16", "Target.WriteU8"}, 0);
    // 0x12345 cut to 16 bits is 0x2345, and below, -1 cut to 8 bits is 0xFF.
    EXPECT_EQ(Evaluate("Target.WriteU16(0x10, 0x12345)"), 0);
    EXPECT_EQ(arguments, (QStringList{"0x10", "0x2345"}));
    EXPECT_EQ(Evaluate("Target.WriteU8(0x10, -1)"), 0);
    EXPECT_EQ(arguments, (QStringList{"0x10", "0xFF"}));
}

TEST_F(ScriptCommandFunctions, MemoryCommandsNeedARunningDeviceThread)
{
    // A device left over from another test would let the commands run and make the checks
    // meaningless.
    ASSERT_EQ(CDevice::Current(), nullptr);
    Handle({"Target.ReadU32", "Target.WriteU32", "Target.FillMemory"});
    // The handlers are registered and would return 7; the -1 therefore comes from the check made
    // before the command.
    EXPECT_EQ(Evaluate("Target.ReadU32(0x20)"), -1);
    EXPECT_EQ(Evaluate("Target.WriteU32(0x20, 1)"), -1);
    EXPECT_EQ(Evaluate("Target.FillMemory(0x20, 4, 0)"), -1);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(ScriptCommandFunctions, WaitsFollowTheResultAndDeliverQueuedEvents)
{
    StatusListener listener;
    Handle({"Trace.ClearPoint", "Break.ClearAll", "Debug.Halt", "Debug.Connect"});
    // Delivered only by a wait: no event worker runs here.
    const auto waited = [&](const char* call, I64 expected) {
        SCOPED_TRACE(call);
        listener.statusMessages = 0;
        PostStatusMsgEvent("queued");
        EXPECT_EQ(Evaluate(QString::fromLatin1(call)), expected);
        // Taken before the drain, which would deliver the event too and make each call look as if
        // it had waited.
        const bool delivered = listener.statusMessages == 1;
        DrainDeviceEvents(INT_MAX);
        return delivered;
    };
    EXPECT_TRUE(waited("Debug.Halt()", 7));
    // The connect's wait gives its own value (0: no device to wait for).
    EXPECT_EQ(Evaluate("Debug.Connect()"), 0);

    // A disabled command gives -1. Whether its wait still takes place depends on the command:
    // Trace.ClearPoint waits all the same, Break.ClearAll and Debug.Halt do not.
    SetCommandScriptEnabled(ScriptCommandId("Trace.ClearPoint"), false);
    SetCommandScriptEnabled(ScriptCommandId("Break.ClearAll"), false);
    SetCommandScriptEnabled(ScriptCommandId("Debug.Halt"), false);
    EXPECT_TRUE(waited("Trace.ClearPoint(\"main\")", -1));
    EXPECT_FALSE(waited("Break.ClearAll()", -1));
    EXPECT_FALSE(waited("Debug.Halt()", -1));

    // No job pending: at once, and at most 100 events are delivered.
    for (int i = 0; i < 150; ++i)
        PostStatusMsgEvent("queued");
    listener.statusMessages = 0;
    EXPECT_EQ(PostCommandAndWait(JT_HALT, false), 1);
    // The other 50 events stay queued until TearDown drains them.
    EXPECT_EQ(listener.statusMessages, 100);
}

TEST_F(ScriptCommandFunctions, SessionWaitsEndAtTheirLimitOrWhenTheWindowCloses)
{
    // Keeps the waits short enough for a test; a cap of 0 brings back their designed limits.
    SetScriptWaitTimeCap(30);
    bool closing = false;
    ScriptCommandServices services;
    // Captures the flag by reference, so changing it later takes effect without setting the
    // services again.
    services.mainWindowClosing = [&closing] { return closing; };
    SetScriptCommandServices(services);
    {
        // Lives only in this block, so that the checks after it find no device.
        CDevice device; // never connected: no session, no reset finished
        // With a device but no session the limit ends both waits, which gives -1.
        EXPECT_EQ(WaitForDeviceQueueEmpty(), -1);
        EXPECT_EQ(WaitForResetComplete(), -1);
        EXPECT_TRUE(WaitForDeviceIdle());
        closing = true;
        // A closing window ends the queue wait with 0, while the wait for the reset still reports
        // -1.
        EXPECT_EQ(WaitForDeviceQueueEmpty(), 0);
        EXPECT_EQ(WaitForResetComplete(), -1);
        closing = false;
    }
    // No device thread: nothing to wait for.
    EXPECT_EQ(WaitForDeviceQueueEmpty(), 0);
    EXPECT_EQ(WaitForResetComplete(), 0);
    // The update ends in an event handler, as the breakpoint jobs' reports
    // end it: the wait processes events and looks again after each.
    bool updating = true;
    services.breakpointWindowUpdating = [&updating] { return updating; };
    SetScriptCommandServices(services);
    // The timer can fire only if the wait processes events; a wait that merely slept would never
    // see the flag change.
    QTimer::singleShot(1, [&updating] { updating = false; });
    EXPECT_TRUE(WaitForBreakpointWindowIdle());
    // An update that never ends, so that the cap has to end the wait and it returns false.
    services.breakpointWindowUpdating = [] { return true; };
    SetScriptCommandServices(services);
    EXPECT_FALSE(WaitForBreakpointWindowIdle());
    SetScriptWaitTimeCap(0);
}

TEST_F(ScriptCommandFunctions, FailedConnectEndsTheSessionWaitAtOnce)
{
    // The designed two minutes: only the failure can end the wait in time.
    SetScriptWaitTimeCap(0);
    LoadTraxoApi(qtest_support::binDir());
    CDevice device;
    {
        // Nothing listens on a port that was free a moment ago. Without the
        // probe library the connect fails as well, for that reason.
        const int port = qtest_support::FreeLoopbackPort();
        ASSERT_NE(port, 0);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        // Held only while the two settings are made and released at the end of this block, before
        // the connect starts.
        std::lock_guard<std::recursive_mutex> lock(device.DeviceThreadLock());
        ASSERT_EQ(device.SetConfigParam(DCP_HOST_IF, 2), 0);
        ASSERT_EQ(device.SetConfigParam(DCP_HOST_NAME, host.c_str()), 0);
    }
    // 0 means only that the connect was started; its failure becomes known during the wait below.
    ASSERT_EQ(device.ConnectAsync(CM_ATTACH), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(WaitForDeviceQueueEmpty(), -1);
    // Milliseconds, half of the two-minute limit: a wait that ran to its limit would return -1 as
    // well but could not pass here.
    EXPECT_LT(timer.elapsed(), 60000);
    // The failure and its text can still be asked for after the wait has ended.
    EXPECT_TRUE(device.HasLinkFailed());
    EXPECT_FALSE(device.GetLinkFailure().empty());
    EXPECT_FALSE(device.IsConnected());
}

TEST_F(ScriptCommandFunctions, RejectedPreferenceAndRegisterThatCouldNotBeReadFail)
{
    const int preference = ScriptCommandId("Edit.Preference");
    bool reject = false;
    // Registered by hand since the handlers made by Handle cannot fail. It captures by reference,
    // so setting reject later changes what it does.
    window.add(preference, [&] {
        ran.append(preference);
        arguments = GetCommandArguments(preference);
        if (reject)
            SetCommandError(preference, QStringLiteral("Invalid parameter"), QString());
    });
    Handle({"Target.GetReg"}, 0x1234);
    window.link();

    // 200 is no valid preference index; the call fails before the command is run.
    EXPECT_EQ(Evaluate("Edit.Preference(200, 1)"), -1);
    EXPECT_TRUE(ran.isEmpty());
    const QString name = SysVarName(40);
    // This handler stores no result of its own, and the accepted command gives 0.
    EXPECT_EQ(Evaluate("Edit.Preference(40, 1)"), 0);
    // The name, the value and two flags. The index 40 from the script has been turned into the
    // variable's name.
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], name);
    EXPECT_EQ(arguments.mid(2), (QStringList{"false", "true"}));
    reject = true;
    EXPECT_EQ(Evaluate("Edit.Preference(40, 1)"), -1);

    EXPECT_EQ(Evaluate("Target.GetReg(\"R0\")"), 0x1234);
    // The handler is still registered and would give 0x1234, so the -1 shows that the old result
    // is not passed off as a reading.
    SetCommandScriptEnabled(ScriptCommandId("Target.GetReg"), false);
    EXPECT_EQ(Evaluate("Target.GetReg(\"R0\")"), -1);
}

TEST_F(ScriptCommandFunctions, SysVarTakesTheValueThenRunsWithItsText)
{
    Handle({"Edit.SysVar"});
    // Index 91 is refused before the value is looked at or the command runs.
    EXPECT_EQ(Evaluate("Edit.SysVar(91, 1)"), -1);
    EXPECT_TRUE(ran.isEmpty());

    SysVarEntry* resetMode = SysVarAt(VAR_RESET_MODE);
    // System variables outlast the test, so the value is kept here and put back below.
    const U64 saved = SysVarValue(resetMode);
    EXPECT_EQ(Evaluate("Edit.SysVar(VAR_RESET_MODE, 2)"), 7);
    // The handler only records, so it was the script function itself that stored the value before
    // running the command.
    EXPECT_EQ(SysVarValue(resetMode), 2u);
    EXPECT_EQ(arguments, (QStringList{"VAR_RESET_MODE", SysVarValueText(resetMode, 2)}));
    SysVarSetValue(resetMode, saved, false);

    int textVariable = -1;
    // Takes the first variable that holds a text, so the test does not depend on its position in
    // the table.
    for (int i = 0; i < SYSVAR_COUNT && textVariable < 0; ++i) {
        if (SysVarIsString(SysVarAt(i)))
            textVariable = i;
    }
    ASSERT_GE(textVariable, 0);
    SysVarEntry* entry = SysVarAt(textVariable);
    const QString before = SysVarText(entry);
    // The index fills %1 and leaves %2 open; each later call.arg puts in the value to try.
    const QString call = QStringLiteral("Edit.SysVar(%1, %2)").arg(textVariable);
    // An address outside the heap leaves the text as it was; the command
    // still runs, and the check names the function itself.
    ran.clear();
    ConsoleLines().clear();
    EXPECT_EQ(Evaluate(call.arg(5)), 7);
    EXPECT_EQ(SysVarText(entry), before);
    EXPECT_EQ(ran.size(), 1);
    // The refused address is reported, yet the value above is 7: the failed text does not stop the
    // command.
    ASSERT_FALSE(ConsoleLines().isEmpty());
    EXPECT_TRUE(ConsoleLines()[0].endsWith(QLatin1String("\"EditSysVar\": 0x5 (5)"))) << ConsoleLines()[0].toStdString();
    EXPECT_EQ(Evaluate(call.arg(QStringLiteral("\"quelt.log\""))), 7);
    EXPECT_EQ(SysVarText(entry), QStringLiteral("quelt.log"));
    EXPECT_EQ(arguments, (QStringList{SysVarName(textVariable), QStringLiteral("quelt.log")}));
    // Puts the former text back through the parser, for the tests that follow.
    SysVarParseBuffer(entry, 0, before.toUtf8().constData());
}

} // namespace
