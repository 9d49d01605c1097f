// The script host's load, run and error-text paths over the real
// interpreter.
#include "commands/ScriptHost.h"

#include "commands/ScriptDeclarations.h"
#include "commands/ScriptInterrupt.h"
#include "commands/ScriptNativeAdapter.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace {

// Counts over the whole process and is not reset in SetUp: LoadRunAndErrors expects 1 and then 2,
// so it needs the count at 0 when it starts.
int g_opened = 0;
// Returning the new count lets a script's result show which call it made.
int FileOpen(const char*)
{
    return ++g_opened;
}

// The hook runs during a load, before the text's own declarations are entered; that is why a
// script defining USB again is a duplicate. It reads CurrentScriptContext(), so the new context
// must already be the current one here.
void Register(ScriptContext*)
{
    RegisterScriptApiFunction(&ScriptNativeAdapter<&FileOpen>, "__api__ int File.Open (const char* sFileName);",
                              false);
    ScriptDefineConstant(CurrentScriptContext(), "USB", 1);
}

QStringList g_lines;

class ScriptHost : public ::testing::Test {
protected:
    // The hook must be in place before the first load, or File.Open and USB would be unknown to
    // the scripts below.
    void SetUp() override { SetScriptRegistrationHook(&Register); }
    void TearDown() override
    {
        // The interpreter and the hook are reached through free functions and outlive the fixture
        // object, so both are given back after the test.
        ReleaseScriptInterpreter();
        SetScriptRegistrationHook(nullptr);
    }
};

TEST_F(ScriptHost, LoadRunAndErrors)
{
    ASSERT_EQ(LoadScriptText("void OnProjectLoad (void)\r\n{\r\n  File.Open(\"a.elf\");\r\n}\r\n"
                             "int Add(int a, const char* s) { return a + USB + File.Open(s); }\r\n"),
              0)
        << GetLastScriptError().toStdString();
    EXPECT_EQ(RunScriptFunction("OnProjectLoad", 1, {}, nullptr), 0);
    EXPECT_EQ(g_opened, 1);
    qint64 result = 0;
    // 40 from the argument, 1 from USB and 2 from the second File.Open give 43.
    EXPECT_EQ(RunScriptFunctionWithArgs("Add", {QVariant(40), QVariant(QStringLiteral("b.elf"))}, &result), 0);
    EXPECT_EQ(result, 40 + 1 + 2);
    // An unknown name and too many arguments are refused with their own codes, and neither marks
    // the script failed.
    EXPECT_EQ(RunScriptFunctionWithArgs("Nope", {QVariant(1)}, &result), -2);
    QList<QVariant> eight(8, QVariant(1));
    EXPECT_EQ(RunScriptFunction("Add", 0, eight, &result), -6);
    EXPECT_EQ(GetLastScriptError().toStdString(), "maximum amount of function parameters (7) exceeded");
    EXPECT_FALSE(GetScriptHostState().failed);
    EXPECT_EQ(GetScriptHostState().runningFunctionId, -1);
    EXPECT_EQ(GetScriptHostState().callDepth, 0);

    // The integer given to File.Open does not stop the run: the error comes from x on the next
    // line.
    EXPECT_EQ(LoadScriptText("void OnProjectLoad (void)\r\n{\r\n  File.Open(5);\r\n  x = 1;\r\n}\r\n"), 0);
    EXPECT_EQ(RunScriptFunction("OnProjectLoad", 1, {}, nullptr), -1);
    EXPECT_EQ(GetLastScriptError().toStdString(), "unknown identifier \"x\" at line 4, column 3");
    EXPECT_TRUE(GetScriptHostState().failed);
    // Every later call is refused with the error that failed the script,
    // its line included, also after another refusal's message.
    EXPECT_EQ(RunScriptFunction("OnProjectLoad", 1, {}, nullptr), -4);
    EXPECT_EQ(GetLastScriptError().toStdString(), "unknown identifier \"x\" at line 4, column 3");
    EXPECT_EQ(RunScriptEventHandler(19), -2);
    EXPECT_EQ(RunScriptFunction("OnProjectLoad", 1, {}, nullptr), -4);
    EXPECT_EQ(GetLastScriptError().toStdString(), "unknown identifier \"x\" at line 4, column 3");

    // The column is just past the name USB, which fills columns 16 to 18. Unlike a runtime error,
    // a failed parse leaves no context behind.
    EXPECT_EQ(LoadScriptText("int x;\r\nvoid f(void) { }\r\n__constant int USB = 3;\r\n"), -1);
    EXPECT_EQ(GetLastScriptError().toStdString(), "Duplicate declaration of identifier at line 3, column 19");
    EXPECT_EQ(CurrentScriptContext(), nullptr);
    EXPECT_EQ(LoadScriptText(QString()), -1);
    EXPECT_EQ(GetLastScriptError().toStdString(), "empty file");
}

TEST_F(ScriptHost, ClosingAndArgumentCheck)
{
    g_lines.clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_lines.append(text); });
    // A text parameter given a pointer that holds 0: logged, no call, -1.
    ASSERT_EQ(LoadScriptText("U8* nowhere;\nint f(void) { return File.Open(nowhere); }"), 0);
    const int opened = g_opened;
    qint64 result = 0;
    // The run itself succeeds with 0; the -1 is what the refused File.Open gave the script as its
    // value.
    EXPECT_EQ(RunScriptFunction("f", 0, {QVariant(0)}, &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_opened, opened);
    // 123 is neither null nor an address in the script's memory. Without a callback name the
    // message leaves out the command.
    EXPECT_FALSE(CheckScriptArgument(123, "YAPI::FileOpenGen"));
    EXPECT_FALSE(CheckScriptArgument(123, nullptr));
    // Taken back before the ASSERT, which would leave the test with the receiver still installed.
    SetConsoleLineReceiver(nullptr);
    ASSERT_EQ(g_lines.size(), 3) << g_lines.join(u'|').toStdString();
    EXPECT_TRUE(g_lines[0].endsWith("String argument expected in command \"FileOpen\": 0x0 (0)"))
        << g_lines[0].toStdString();
    EXPECT_TRUE(g_lines[1].endsWith("String argument expected in command \"FileOpen\": 0x7B (123)"))
        << g_lines[1].toStdString();
    EXPECT_TRUE(g_lines[2].endsWith("String argument expected.: 0x7B (123)")) << g_lines[2].toStdString();

    // From here a run answers 0 and not a negative code; the error text is what tells it apart
    // from a real call.
    MarkScriptClosing();
    EXPECT_EQ(RunScriptFunction("f", 0, {}, nullptr), 0);
    EXPECT_EQ(GetLastScriptError().toStdString(), "script is closing");

    EXPECT_EQ(CallbackNameToCommandName("YAPI::FileOpenGen"), "FileOpen");
    EXPECT_EQ(CallbackNameToCommandName(nullptr), "");
    // An address within the script's arena passes the same check that refused 123. The offset must
    // stay below the arena's size.
    const char* inside = reinterpret_cast<const char*>(CurrentScriptContext()->arenaStart) + 100000;
    EXPECT_TRUE(CheckScriptArgument(I64(reinterpret_cast<std::uintptr_t>(inside)), "YAPI::FileOpenGen"));
}

// A function that never ends is ended by the user's Escape (seen while the
// interpreter lets the window handle its events), with its line in the
// error; the next run starts without the old request.
TEST_F(ScriptHost, EscapeEndsARunawayFunctionAtItsLine)
{
    ASSERT_EQ(LoadScriptText("int i;\r\nvoid OnProjectLoad (void)\r\n{\r\n}\r\nvoid Spin (void)\r\n{\r\n"
                             "  while (1)\r\n    i = i + 1;\r\n}\r\n"),
              0);
    // Far beyond what the interrupt needs: a fault ends without the error
    // text instead of hanging.
    CurrentScriptContext()->stepBudget = 5000000;
    QWidget window;
    // Posting only queues the key, so it is delivered while Spin is running. Sending it directly
    // would deliver it before the run, when a request has no effect. The event queue takes
    // ownership of the event.
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(RunScriptFunction("Spin", -1, {}, nullptr), -1);
    EXPECT_EQ(GetLastScriptError().toStdString(), "Script interrupted by the user at line 8, column 5");
    EXPECT_TRUE(GetScriptHostState().failed);
    EXPECT_EQ(GetScriptHostState().callDepth, 0);

    // Loading again clears the failed state that Spin left. Count ends by itself at k = 5000, so a
    // leftover request would show as a failed run.
    ASSERT_EQ(LoadScriptText("int k;\r\nvoid OnProjectLoad (void)\r\n{\r\n}\r\n"
                             "void Count (void) { while (k < 5000) k = k + 1; }\r\n"),
              0);
    RequestScriptInterrupt(); // asked while nothing ran
    EXPECT_EQ(RunScriptFunction("Count", -1, {}, nullptr), 0);
    EXPECT_FALSE(GetScriptHostState().failed);
}

} // namespace
