// Running commands through their linked actions: binding, the script-enabled
// mark, arguments, results, errors and the echo of each run.
#include "CommandTestSupport.h"

#include "commands/CommandDispatch.h"
#include "tests/support/CommandLayerOverrides.h"
#include "commands/ScriptConstants.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/qtestcase.h>

using namespace command_test;

namespace {

// Runs catalogue commands through the QActions of a CommandWindow and checks the value returned,
// the lines a ConsoleCapture collects and what stays on the action afterwards. A test adds actions
// with handlers, links the window so that rows find their actions, then runs a row by its id.
// Arguments reach the handler through that id, and the handler answers through it with
// SetCommandResult or SetCommandError. The location formatter and the command runner are shared by
// the whole program, so the tests that install one take it out again at their end.
int DispatchCommandId(const char* name)
{
    const int id = FindCommandIdByName(name);
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value. A name that is not found is reported, and the test goes on with the
    // negative id.
    EXPECT_GE(id, 0) << name;
    return id;
}

} // namespace

TEST(CommandDispatch, LinkingGivesShortcutTipsAndMark)
{
    CommandWindow window;
    QAction* newProject = window.add(0);
    QAction* disabled = window.add(DispatchCommandId("Debug.Halt"));
    // Disabled before link(), so that linking finds the action in this state; its script-enabled
    // mark is then expected to be false.
    disabled->setEnabled(false);
    window.addNamed("actionNoSuchCommand");
    // The same unknown name a second time, to show below that the list of unlinked names holds it
    // once.
    window.addNamed("actionNoSuchCommand");
    window.addNamed("actionAnotherUnknown");
    window.link();

    EXPECT_EQ(newProject->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(newProject->statusTip(), "Creates a new project");
    // The tool tip joins the row's short text and its hot key in parentheses, while the status tip
    // is a separate text without the key.
    EXPECT_EQ(newProject->toolTip(), "Create new project (Ctrl+N)");
    EXPECT_EQ(newProject->property(SCRIPT_ENABLED_PROPERTY), QVariant(true));
    EXPECT_EQ(disabled->property(SCRIPT_ENABLED_PROPERTY), QVariant(false));
    EXPECT_EQ(GetCommandIdOfAction(newProject), 0);
    EXPECT_EQ(GetCommandAction(0), newProject);
    EXPECT_TRUE(IsCommandEnabled(0));
    EXPECT_FALSE(IsCommandEnabled(DispatchCommandId("Debug.Halt")));
    EXPECT_EQ(GetCommandHotKey(0), "Ctrl+N");

    const QStringList unlinked = GetUnlinkedActionNames();
    EXPECT_EQ(unlinked.count("actionNoSuchCommand"), 1);
    EXPECT_TRUE(unlinked.contains("actionAnotherUnknown"));
    // Has to stand before ReportUnlinkedActions(), since ignoreMessage covers only messages that
    // come after it.
    QTest::ignoreMessage(QtWarningMsg, "Unknown GUI action could not be linked: actionAnotherUnknown");
    QTest::ignoreMessage(QtWarningMsg, "Unknown GUI action could not be linked: actionNoSuchCommand");
    ReportUnlinkedActions();
}

TEST(CommandDispatch, FirstActionOwnsItsRowAndOtherCaseLinks)
{
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto first = std::make_unique<CommandWindow>();
    QAction* lower = first->addNamed("actionwinclear"); // other case links to row 406
    first->link();
    EXPECT_EQ(GetCommandAction(406), lower);

    CommandWindow second;
    QAction* later = second.addNamed("actionWinClear");
    // A tip and a shortcut of its own, so that a link which wrongly took over the row's texts
    // would show.
    later->setToolTip("own tip");
    later->setShortcut(QKeySequence("F2"));
    second.link();
    EXPECT_EQ(GetCommandAction(406), lower);
    // The row already has an owner, so the later action gets no id and keeps its own tip and
    // shortcut.
    EXPECT_EQ(GetCommandIdOfAction(later), -1);
    EXPECT_EQ(later->toolTip(), "own tip");
    EXPECT_EQ(later->shortcut(), QKeySequence("F2"));

    // Unlinking the later window leaves the owner bound.
    UnlinkWidgetActions(second.widget());
    EXPECT_EQ(GetCommandAction(406), lower);
    // A destroyed owner frees the row.
    first.reset();
    // The QWidget is the parent of its actions, so destroying the window deletes the owner too.
    // The row must then answer with null, not with a dangling pointer.
    EXPECT_EQ(GetCommandAction(406), nullptr);
    EXPECT_EQ(ExecuteCommand(406), -1);
    // Linking a window again is allowed: the action passed over the first time takes the row now
    // that it is free.
    second.link();
    EXPECT_EQ(GetCommandAction(406), later);
}

TEST(CommandDispatch, ExecuteCommandRunsTheHandlerAndReturnsItsResult)
{
    ConsoleCapture console;
    const int readU32 = DispatchCommandId("Target.ReadU32");
    const int start = DispatchCommandId("Debug.Start");
    CommandWindow window;
    QStringList seen;
    window.add(readU32, [&] {
        // The check sets the row's error itself, so the handler only has to return. With -1 the
        // run needs as many arguments as the row has parameters, here one.
        if (!CheckCommandArgumentCount(readU32, -1))
            return;
        // Copied during the run, because this row's action is reset once the handler is done.
        seen = GetCommandArguments(readU32);
        SetCommandResult(readU32, 0x1234);
    });
    window.add(start); // a handler that sets no result
    window.link();

    // Ids that stand for no row are refused with -1 and without a console line, unlike a row that
    // merely has no action, which prints a text.
    EXPECT_EQ(ExecuteCommand(413), -1);
    EXPECT_EQ(ExecuteCommand(-1), -1);
    EXPECT_TRUE(console.lines().isEmpty());

    // The invalid QVariant is skipped rather than passed as an empty argument, so the handler sees
    // one argument and the count check passes.
    EXPECT_EQ(ExecuteCommand(readU32, QVariant(), "0x20000000"), 0x1234);
    EXPECT_EQ(seen, QStringList{"0x20000000"});
    EXPECT_EQ(console.lines(), QStringList{"Target.ReadU32 (0x20000000); // returns 0x1234"});
    // The action was reset after the run.
    EXPECT_FALSE(GetCommandAction(readU32)->data().isValid());

    // A leftover result from outside a run. The handler of Debug.Start sets none, so getting 0
    // instead of 99 proves that the run cleared it first.
    SetCommandResult(start, 99);
    EXPECT_EQ(ExecuteCommand(start), 0);

    // The result starts at 0 on every run; an error makes it -1.
    EXPECT_EQ(ExecuteCommand(readU32, "1", "2"), -1);
    // An error line carries the call and the error text, without the "returns" part of a good run.
    EXPECT_EQ(console.lines().last(), "Target.ReadU32 (1, 2): Wrong parameter count.");
    // The error text goes with the reset after the run; the caller learns of the failure from the
    // -1 and the console.
    EXPECT_TRUE(GetCommandErrorText(readU32).isEmpty());
}

TEST(CommandDispatch, DisabledCommandsDoNotRun)
{
    ConsoleCapture console;
    const int halt = DispatchCommandId("Debug.Halt");
    CommandWindow window;
    int runs = 0;
    QAction* action = window.add(halt, [&] { ++runs; });
    window.link();
    // Menu entry enabled, but not callable from scripts.
    SetCommandScriptEnabled(halt, false);
    // The script mark and the enabled state of the QAction are separate: clearing the first leaves
    // the menu entry usable.
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(ExecuteCommand(halt), -1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(console.lines(), QStringList{"Debug.Halt: Command disabled"});
    // A disabled command is left out of the list instead of adding a -1.
    EXPECT_EQ(ExecuteEnabledCommands({halt}), QList<I64>{});
    SetCommandScriptEnabled(halt, true);
    // Results come only from commands that ran: two ids go in and one result comes out, so
    // positions in the two lists need not match.
    EXPECT_EQ(ExecuteEnabledCommands({halt, 413}), QList<I64>{0});
    EXPECT_EQ(runs, 1);
    // Script-enabled, but the menu entry is off (nothing selected to act
    // on): a script or console call still runs it, with its arguments.
    action->setEnabled(false);
    EXPECT_EQ(ExecuteCommand(halt, "main"), 0);
    EXPECT_EQ(runs, 2);
    // QAction::trigger() does nothing on a disabled action, so this checks that running the
    // handler anyway did not leave the menu entry enabled.
    EXPECT_FALSE(action->isEnabled());
    // A row without linked action cannot run, and says so: no command
    // fails without a text.
    console.clear();
    EXPECT_EQ(ExecuteCommand(DispatchCommandId("Debug.Continue")), -1);
    EXPECT_EQ(TriggerCommandAction(DispatchCommandId("Debug.Continue")), -1);
    // Both ways of starting the row print the same text, one line for each of the two calls.
    EXPECT_EQ(console.lines(), QStringList(2, QStringLiteral("Command not supported: Debug.Continue")));
}

TEST(CommandDispatch, ArgumentsAndErrors)
{
    ConsoleCapture console;
    const int showData = DispatchCommandId("Show.Data");   // keeps its arguments
    const int fileLoad = DispatchCommandId("File.Load");   // two parameters
    const int utilLog = DispatchCommandId("Util.Log");     // one parameter
    const int copy = DispatchCommandId("Edit.Copy");       // raw arguments
    CommandWindow window;
    QString single;
    bool singleHadError = false;
    window.add(showData, [&] {
        // The reader reports a wrong number of arguments as an error on the row, so the error is
        // looked at inside the handler, right after the read.
        single = GetSingleCommandArgument(showData);
        singleHadError = !GetCommandErrorText(showData).isEmpty();
    });
    QString detail;
    // The detail is captured by reference, so the assignments further down change what the next
    // run reports.
    window.add(fileLoad, [&] { SetCommandError(fileLoad, "Invalid parameter.", detail); });
    window.add(utilLog, [&] { SetCommandError(utilLog, "Invalid parameter.", "the detail"); });
    QStringList copied;
    window.add(copy, [&] { copied = GetCommandArguments(copy); });
    window.link();

    // A row without reset-after-perform keeps its arguments for the next run.
    ExecuteCommand(showData, "\"g_counter\"");
    EXPECT_EQ(single, "g_counter");
    // A run without arguments does not overwrite the stored ones, so the handler reads g_counter
    // again.
    ExecuteCommand(showData);
    EXPECT_EQ(single, "g_counter");
    // A menu run: no list stored, no error.
    GetCommandAction(showData)->setData(QVariant());
    GetCommandAction(showData)->trigger();
    EXPECT_TRUE(single.isEmpty());
    EXPECT_FALSE(singleHadError);
    // Two arguments for a one-argument reader.
    ExecuteCommand(showData, "a", "b");
    EXPECT_TRUE(singleHadError);

    // The detail shows with two or more arguments; the result is -1 always.
    console.clear();
    detail = "b.bin";
    EXPECT_EQ(ExecuteCommand(fileLoad, "a.elf", "0x100"), -1);
    // The detail follows the error text after a colon. The file name is quoted in the echo, the
    // address is not.
    EXPECT_EQ(console.lines().last(), "File.Load (\"a.elf\", 0x100): Invalid parameter.: b.bin");
    EXPECT_EQ(ExecuteCommand(utilLog, "x"), -1);
    // One argument only, so "the detail" is dropped from the line.
    EXPECT_EQ(console.lines().last(), "Util.Log (\"x\"): Invalid parameter.");
    detail.clear();
    EXPECT_EQ(ExecuteCommand(fileLoad, "a.elf", "0x100"), -1);
    // With an empty detail the colon goes as well, even though there are two arguments.
    EXPECT_EQ(console.lines().last(), "File.Load (\"a.elf\", 0x100): Invalid parameter.");

    // Quotes are removed from arguments, inner ones too, except for raw rows.
    StoreCommandArguments(showData, {"\"a\"b\""});
    EXPECT_EQ(GetCommandArguments(showData), QStringList{"ab"});
    ExecuteCommand(copy, "\"quoted\"");
    EXPECT_EQ(copied, QStringList{"\"quoted\""});

    // Count check: minimum 0 accepts a menu run, -1 asks for all.
    StoreCommandArguments(fileLoad, {"a.elf"});
    // File.Load has two parameters, so one stored argument is enough for a minimum of 0 but short
    // of the two that -1 asks for.
    EXPECT_TRUE(CheckCommandArgumentCount(fileLoad, 0));
    EXPECT_FALSE(CheckCommandArgumentCount(fileLoad, -1));
    EXPECT_EQ(GetCommandErrorText(fileLoad), "Wrong parameter count.");
    // A failed check leaves both the error text and a result of -1 on the row.
    EXPECT_EQ(GetCommandResult(fileLoad), -1);
    StoreCommandArguments(fileLoad, {"a", "b", "c"});
    // The number of parameters is an upper limit whatever the minimum: three arguments fail even
    // with 0.
    EXPECT_FALSE(CheckCommandArgumentCount(fileLoad, 0));
    ResetCommandAction(fileLoad);
    EXPECT_TRUE(GetCommandErrorText(fileLoad).isEmpty());
    // Rows without action: helpers answer empty and the check passes.
    EXPECT_TRUE(CheckCommandArgumentCount(DispatchCommandId("Debug.Continue"), -1));
    EXPECT_TRUE(GetCommandArguments(DispatchCommandId("Debug.Continue")).isEmpty());
}

TEST(CommandDispatch, SilentRunsAndEchoAfterPerform)
{
    ConsoleCapture console;
    const int open = DispatchCommandId("File.Open"); // echoed after it ran
    CommandWindow window;
    bool cancel = false;
    window.add(open, [&] {
        if (!CheckCommandArgumentCount(open, 0))
            return;
        if (cancel) {
            // Marks the run as given up, which keeps it out of the console; a plain return would
            // leave the arguments to be echoed.
            ClearCommandArguments(open);
            return;
        }
        // Only a menu run arrives without arguments. It supplies the echo text itself, so that the
        // printed line names the file chosen.
        if (GetCommandArguments(open).isEmpty())
            FormatCommandEcho(open, QStringLiteral("\"chosen\u2008name.elf\""));
        SetCommandResult(open, 1);
    });
    window.link();

    GetCommandAction(open)->trigger(); // a menu run whose dialog gave a file
    EXPECT_EQ(console.lines(), QStringList{"File.Open (\"chosenname.elf\");"});
    console.clear();
    cancel = true;
    // Giving up is no error: no result was set, so the run returns its starting 0.
    EXPECT_EQ(ExecuteCommand(open, "x.elf"), 0);
    EXPECT_TRUE(console.lines().isEmpty());
    // The mark of a cleared run must not survive it, or the next run would be silent too.
    EXPECT_FALSE(AreCommandArgumentsCleared(open));
    EXPECT_FALSE(GetCommandAction(open)->data().isValid());
}

TEST(CommandDispatch, FormatCommandCall)
{
    const int sysVar = DispatchCommandId("Edit.SysVar");
    const int readU32 = DispatchCommandId("Target.ReadU32");
    const int open = DispatchCommandId("File.Open");
    const int speed = DispatchCommandId("Project.SetTIFSpeed");
    const int resetMode = DispatchCommandId("Debug.SetResetMode");
    const int start = DispatchCommandId("Debug.Start");
    const int trace = DispatchCommandId("Trace.SetPoint");
    CommandWindow window;
    for (const int id : {sysVar, readU32, open, speed, resetMode, start, trace})
        window.add(id);
    window.link();

    // Stored arguments and the call they must be written as. Each value is turned into the form
    // its parameter takes: "yes" becomes 1, and after 30 the text "12.5 kHz" becomes 12500 and
    // "max" becomes 1000000. A number such as 010 or an expression such as g_counter+4 is kept as
    // typed.
    const struct {
        int id;
        QStringList arguments;
        const char* call;
    } cases[] = {
        {sysVar, {"5", "yes"}, "Edit.SysVar (5, 1);"},
        {readU32, {"0x20000000"}, "Target.ReadU32 (0x20000000);"},
        {open, {"app.elf"}, "File.Open (\"app.elf\");"},
        {open, {"C:/src/main.c:12:3"}, "File.Open (\"C:/src/main.c:12:3\");"},
        {start, {}, "Debug.Start();"},
        {resetMode, {"reset & run"}, "Debug.SetResetMode (RM_RESET_AND_RUN);"},
        {resetMode, {"rm_break_at_main"}, "Debug.SetResetMode (RM_BREAK_AT_SYMBOL);"},
        // The echo names the constant the handler reads.
        {resetMode, {"DISABLED"}, "Debug.SetResetMode (DISABLED);"},
        {trace, {"Stop", "main.c:12"}, "Trace.SetPoint (TP_OP_STOP_TRACE, \"main.c:12\");"},
        {sysVar, {"30", "Adaptive"}, "Edit.SysVar (30, FREQ_ADAPTIVE);"},
        {sysVar, {"30", "12.5 kHz"}, "Edit.SysVar (30, 12500);"},
        {sysVar, {"30", "max"}, "Edit.SysVar (30, 1000000);"},
        {sysVar, {"30", "010"}, "Edit.SysVar (30, 010);"},
        {sysVar, {"30", "g_counter+4"}, "Edit.SysVar (30, g_counter+4);"},
    };
    for (const auto& c : cases) {
        // Replaces the arguments of the case before, so several cases can share one row.
        StoreCommandArguments(c.id, c.arguments);
        EXPECT_EQ(FormatCommandCall(c.id), QString(c.call)) << c.call;
        // Going by the row's definition must give the same text as going by its id.
        EXPECT_EQ(FormatCommandCallOfRow(GetCommandDefinition(c.id)), QString(c.call)) << c.call;
    }
    // Nothing stored: empty parentheses.
    ResetCommandAction(readU32);
    EXPECT_EQ(FormatCommandCall(readU32), "Target.ReadU32();");
    EXPECT_TRUE(FormatCommandCall(15).isEmpty());

    // A source location is written in its own form when the symbol layer
    // reads it as one.
    SetCommandLocationFormatter([](const QString& text) {
        return text == QLatin1String("Main.c:0012:3") ? QStringLiteral("src/main.c:12:3") : QString();
    });
    StoreCommandArguments(open, {"Main.c:0012:3"});
    EXPECT_EQ(FormatCommandCall(open), "File.Open (\"src/main.c:12:3\");");
    // The formatter is global; left in place it would rewrite arguments in later tests.
    SetCommandLocationFormatter(nullptr);
}

TEST(CommandDispatch, DataResultsAndBreakpointStates)
{
    // Read by name through the value parser, so the expected states are the numbers a script gets
    // for these constants.
    const I64 BP_STATE_ON = ParseValueText("BP_STATE_ON");
    const I64 BP_STATE_OFF = ParseValueText("BP_STATE_OFF");
    const I64 BP_STATE_DISABLED = ParseValueText("BP_STATE_DISABLED");
    const I64 BP_STATE_UNKNOWN = ParseValueText("BP_STATE_UNKNOWN");
    // Memory contents do not fit the I64 result, so they are stored apart and fetched with
    // GetReadMemoryResult().
    SetCommandDataResult(COMMAND_ID_TARGET_READ_MEMORY, QByteArray("\x01\x02", 2));
    EXPECT_EQ(GetReadMemoryResult(), QByteArray("\x01\x02", 2));
    // The state a breakpoint command leads to. The variants by source, symbol or data agree with
    // the plain command; Break.ClearAll and commands of other groups give BP_STATE_UNKNOWN.
    const struct {
        const char* name;
        I64 state;
    } cases[] = {
        {"Break.SetOnSrc", BP_STATE_ON},         {"Break.Enable", BP_STATE_ON},
        {"Break.ClearOnSymbol", BP_STATE_OFF},   {"Break.Clear", BP_STATE_OFF},
        {"Break.DisableOnData", BP_STATE_DISABLED}, {"Break.Disable", BP_STATE_DISABLED},
        {"Break.ClearAll", BP_STATE_UNKNOWN},    {"File.Open", BP_STATE_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BreakCommandTargetState(FindCommandIdByName(c.name)), c.state) << c.name;
    EXPECT_EQ(BreakCommandTargetState(413), BP_STATE_UNKNOWN);
}

TEST(CommandDispatch, FoundationRunsCommandsThroughTheCatalogue)
{
    ConsoleCapture console;
    const int sysVar = DispatchCommandId("Edit.SysVar");
    CommandWindow window;
    QStringList seen;
    window.add(sysVar, [&] { seen = GetCommandArguments(sysVar); });
    window.link();

    // Without the runner nothing reaches the command.
    SetCommandRunner(nullptr);
    // The form that takes a QVariantList goes through the installed runner, so without one it
    // returns -1 although the action is linked.
    EXPECT_EQ(ExecuteCommand(sysVar, QVariantList{"VAR_RESET_MODE", "2"}), -1);
    EXPECT_TRUE(seen.isEmpty());
    SetCommandRunner(&ExecuteCommandWithValues);
    EXPECT_TRUE(SetSysVarAndRun(VAR_RESET_MODE, 2, false));
    // The value 2 reaches the handler as its display text "Reset & Run", and the flag as the word
    // "false".
    EXPECT_EQ(seen, (QStringList{"VAR_RESET_MODE", "Reset & Run", "false"}));
    // The runner is global, so it is removed again for the tests that follow.
    SetCommandRunner(nullptr);
}
