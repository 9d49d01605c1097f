// Typed console lines turned into command runs, and the command help table.
#include "CommandTestSupport.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandHelp.h"

#include <gtest/gtest.h>

using namespace command_test;

namespace {

// Turns typed console lines into catalogue rows and runs, and checks the help table printed for
// linked commands. Parsing finds the row, checks the argument types and stores the arguments on
// the row's action; ExecuteConsoleLine then runs that row. Its return value tells three cases
// apart: 0 when the line gives no command, 1 when the command ran, even if it failed, and 2 when
// it was refused. Whether the command itself succeeded is read from GetCommandResult.
int InterpreterCommandId(const char* name)
{
    return FindCommandIdByName(name);
}

// What one parse gives back, with the row reduced to its id. An id of 413 means that no command
// was recognised or that its arguments were rejected.
struct ParseResult {
    int id;
    bool ok;
    QString error;
};

ParseResult Parse(const QString& line)
{
    // A marker text, so that a case can tell an error the parser wrote from one it never touched.
    QString error = QStringLiteral("untouched");
    bool ok = false;
    const CommandDefinition row = ParseConsoleCommand(line, &error, &ok);
    return {static_cast<int>(row.id), ok, error};
}

} // namespace

TEST(ConsoleInterpreter, ParseConsoleCommand)
{
    const int open = InterpreterCommandId("File.Open");
    const int showSource = InterpreterCommandId("Show.Source");
    const int start = InterpreterCommandId("Debug.Start");
    const int log = InterpreterCommandId("Util.Log");
    const int breakSet = InterpreterCommandId("Break.Set");
    const int load = InterpreterCommandId("File.Load");
    const int watchAdd = InterpreterCommandId("Watch.Add");
    CommandWindow window;
    // Parsed arguments are stored on the row's action, so each command whose data is compared
    // needs a linked one.
    for (const int id : {open, showSource, start, log, breakSet, load, watchAdd})
        window.add(id);
    window.link();

    // Names match in any case, and View.Source and Watch lead to Show.Source and Watch.Add. Quotes
    // matter for the type: Util.Log needs its text quoted, while Break.Set rejects a quoted number
    // such as "0x100". Lines without a command name fail with the error left untouched.
    const struct {
        const char* line;
        int id;
        bool ok;
        const char* error;
        QVariant data;
    } cases[] = {
        {"file.open(\"app.elf\")", open, true, "untouched", QStringList{"app.elf"}},
        {"View.Source(\"main.c:12\")", showSource, true, "untouched", QStringList{"main.c:12"}},
        {"Debug.Start", start, true, "untouched", QVariant()},
        {"Debug.Start()", start, true, "untouched", QVariant()},
        {"Debug.Start(void)", start, true, "untouched", QVariant()},
        {"Util.Log hello", 413, false, "wrong argument type: hello", QVariant()},
        {"Util.Log \"hello world\"", log, true, "untouched", QStringList{"hello world"}},
        {"Break.Set(\"0x100\")", 413, false, "wrong argument type: 0x100", QVariant()},
        {"Break.Set(\"12\")", 413, false, "wrong argument type: 12", QVariant()},
        // A quoted text that is no number is the text, as it is unquoted.
        {"Break.Set(\"file.c:4\")", breakSet, true, "untouched", QStringList{"file.c:4"}},
        {"Break.Set(file.c:4)", breakSet, true, "untouched", QStringList{"file.c:4"}},
        {"Break.Set(0x100)", breakSet, true, "untouched", QStringList{"0x100"}},
        {"Break.Set BP_STATE_ON", breakSet, true, "untouched", QStringList{"BP_STATE_ON"}},
        // The prototype has two parameters: chosen by largest count, stored.
        {"File.Load(\"a.bin\")", load, true, "untouched", QStringList{"a.bin"}},
        {"Watch \"x + 1\"", watchAdd, true, "untouched", QStringList{"x + 1"}},
        {"No.Such(1)", 413, false, "unknown command", QVariant()},
        {"", 413, false, "untouched", QVariant()},
        {"   ", 413, false, "untouched", QVariant()},
        {"(x)", 413, false, "untouched", QVariant()},
    };
    for (const auto& c : cases) {
        if (c.id != 413)
            ResetCommandAction(c.id);
        const ParseResult r = Parse(c.line);
        EXPECT_EQ(r.id, c.id) << c.line;
        EXPECT_EQ(r.ok, c.ok) << c.line;
        EXPECT_EQ(r.error, QString(c.error)) << c.line;
        if (c.id != 413) {
            // A call without arguments leaves an invalid QVariant, not an empty list.
            EXPECT_EQ(GetCommandAction(c.id)->data(), c.data) << c.line;
        }
    }

    // A failed parse leaves the row's action alone.
    StoreCommandArguments(log, {"kept"});
    // The type is checked before anything is stored, so the earlier argument survives the rejected
    // line.
    EXPECT_FALSE(Parse("Util.Log unquoted").ok);
    EXPECT_EQ(GetCommandArguments(log), QStringList{"kept"});

    // A row without linked action still parses; running it is refused.
    const ParseResult unlinked = Parse("Debug.Halt");
    EXPECT_TRUE(unlinked.ok);
    EXPECT_EQ(unlinked.id, InterpreterCommandId("Debug.Halt"));
}

TEST(ConsoleInterpreter, ExecuteConsoleLine)
{
    ConsoleCapture console;
    const int load = InterpreterCommandId("File.Load");
    const int halt = InterpreterCommandId("Debug.Halt");
    CommandWindow window;
    window.add(load, [load] {
        // Asks for both parameters, so the one-argument line below parses well but fails inside
        // the handler.
        if (!CheckCommandArgumentCount(load, -1))
            return;
        SetCommandResult(load, 7);
    });
    window.add(halt);
    int helpRuns = 0;
    window.add(COMMAND_ID_HELP_COMMANDS, [&] { ++helpRuns; });
    window.link();

    EXPECT_EQ(ExecuteConsoleLine("?"), 1);
    EXPECT_EQ(ExecuteConsoleLine("HeLp"), 1);
    EXPECT_EQ(helpRuns, 2);
    // Drops whatever the two help runs printed, so that the list compared at the end starts with
    // File.Load.
    console.clear();

    EXPECT_EQ(ExecuteConsoleLine("File.Load(\"a.bin\", 0x100);"), 1);
    EXPECT_EQ(GetCommandResult(load), 7);
    EXPECT_EQ(ExecuteConsoleLine("File.Load(\"a.bin\")"), 1);
    // The line still counted as run and returned 1; the failure shows only in the command's own
    // result.
    EXPECT_EQ(GetCommandResult(load), -1);
    // A blank line runs nothing, yet it prints the hint about ? and help.
    EXPECT_EQ(ExecuteConsoleLine("  "), 0);
    EXPECT_EQ(ExecuteConsoleLine("Nothing.Here(1);"), 0);
    EXPECT_EQ(ExecuteConsoleLine("Util.Log word"), 0);
    SetCommandScriptEnabled(halt, false);
    EXPECT_EQ(ExecuteConsoleLine("Debug.Halt()"), 2);
    // One list for all the runs, so it checks the order as well. The result 7 is not shown in the
    // echo of File.Load, unlike the value of a Target read.
    EXPECT_EQ(console.lines(),
              (QStringList{"File.Load (\"a.bin\", 0x100);",
                           "File.Load (\"a.bin\");", // echoed after it ran, then its error
                           "File.Load (\"a.bin\"): Wrong parameter count.",
                           "  : unknown command. Type ? or help for a list of available commands.",
                           "Nothing.Here(1): unknown command",
                           "Util.Log word: wrong argument type: word",
                           "Debug.Halt: Command disabled"}));
}

TEST(ConsoleInterpreter, AFailedReadEchoesAllOnesInItsOwnWidth)
{
    ConsoleCapture console;
    // The failed result -1 is cut to the width of the read: 8 bits give 0xFF and 64 bits give
    // sixteen F digits.
    const struct {
        const char* name;
        const char* echo;
    } reads[] = {
        {"Target.ReadU8", "Target.ReadU8 (0x10); // returns 0xFF"},
        {"Target.ReadU16", "Target.ReadU16 (0x10); // returns 0xFFFF"},
        {"Target.ReadU32", "Target.ReadU32 (0x10); // returns 0xFFFFFFFF"},
        {"Target.ReadU64", "Target.ReadU64 (0x10); // returns 0xFFFFFFFFFFFFFFFF"},
    };
    CommandWindow window;
    for (const auto& read : reads) {
        const int id = InterpreterCommandId(read.name);
        // The id is captured by value, because the handler runs after this loop and its local
        // variables are gone.
        window.add(id, [id] { SetCommandError(id, QStringLiteral("Could not read target memory"), QString()); });
    }
    window.link();
    for (const auto& read : reads) {
        console.clear();
        EXPECT_EQ(ExecuteConsoleLine(QString::fromLatin1(read.name) + QStringLiteral(" 0x10")), 1);
        // The script caller still sees the failure as -1.
        EXPECT_EQ(GetCommandResult(InterpreterCommandId(read.name)), -1) << read.name;
        // value(0) gives an empty text when nothing was printed, so a missing echo fails the check
        // instead of indexing past the end.
        EXPECT_EQ(console.lines().value(0), QString::fromLatin1(read.echo)) << read.name;
    }
}

TEST(ConsoleInterpreter, CommandHelpTable)
{
    const QStringList bare = PrintCommandHelp();
    // ASSERT, because the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(bare.size(), 4); // nothing linked yet
    EXPECT_EQ(bare[0], QString(150, QLatin1Char('-')));
    EXPECT_EQ(bare[1], QString());
    EXPECT_EQ(bare[2], QStringLiteral("Command                      Arguments                  "
                                      "Hotkey              Description"));
    EXPECT_EQ(bare[3], bare[0]);

    CommandWindow window;
    // Added out of order on purpose of the check below: the table comes back sorted by name.
    // Edit.Copy, Break.OnChange, Source.OpenIncludeFile and DataGraph.Add are linked as well but
    // get no line.
    for (const char* name : {"File.Open", "Edit.Copy", "Break.OnChange", "Source.OpenIncludeFile", "DataGraph.Add",
                             "PowerGraph.SetSynchronization", "Debug.Start", "Break.Set"})
        window.add(InterpreterCommandId(name));
    window.add(15); // no script name
    window.link();

    // Columns at 29, 56 and 76; a name of 29 characters runs into its
    // argument names.
    auto line = [](const char* name, const char* arguments, const char* key, const char* description) {
        // The widths 29, 27 and 20 add up to the description's column 76. leftJustified pads but
        // does not cut, so a longer text would push the rest to the right.
        return QString(name).leftJustified(29) + QString(arguments).leftJustified(27) + QString(key).leftJustified(20)
               + description;
    };
    // Skips the four heading lines. In the last row the name fills all 29 columns, so "On/Off"
    // follows at once; its 6 characters leave 21 blanks of the argument column, and with the 20 of
    // the empty hot key that makes 41.
    EXPECT_EQ(PrintCommandHelp().mid(4),
              (QStringList{line("Break.Set", "Address", "", "Sets a breakpoint on an address"),
                           line("Debug.Start", "", "F5", "Connects to the target and starts a debug session"),
                           line("File.Open", "File", "Ctrl+O", "Opens a program, data or project file"),
                           "PowerGraph.SetSynchronizationOn/Off" + QString(41, QLatin1Char(' '))
                               + "Switches the time synchronization of the power sampling window on or off"}));
}
