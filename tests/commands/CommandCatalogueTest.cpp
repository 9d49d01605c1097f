// The catalogue rows as transcribed, and the lookups and the prototype
// reader over them.
#include "CommandTestSupport.h"

#include "commands/CommandCatalogue.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QSet>

using namespace command_test;

namespace {

// Walks the ids from 0 up to and including LAST_COMMAND_ID, so the result is in id order and the
// lists compared with it pin that order too. Picked rows are not filtered by name: one without a
// script name adds an empty string, which makes the comparison fail rather than hiding the row.
// The parameter is a plain function pointer, so a lambda passed here cannot capture anything.
QStringList AllScriptNames(bool (*pick)(const CommandDefinition&))
{
    QStringList names;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const CommandDefinition row = GetCommandDefinition(id);
        if (pick(row))
            names.append(GetCommandName(id));
    }
    return names;
}

} // namespace

// Totals over the whole table. Adding, removing or reflagging a row changes some of them, so these
// numbers must be updated together with the table.
TEST(CommandCatalogue, RowCountsFlagsAndIds)
{
    // The slots follow the order of the letters in "EMQRVPU" below, and expected uses the same
    // order. The sums are row counts as long as each flag holds 0 or 1.
    int flags[7] = {};
    int callbacks = 0, emptyHotKeys = 0, unsigned_ = 0, sysVarRows = 0;
    QSet<QString> actionNames, scriptNames;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const CommandDefinition r = GetCommandDefinition(id);
        // A row's id must equal its position. The assertion ends the test at the first mismatch,
        // because every later lookup by id would then be reading the wrong row.
        ASSERT_EQ(r.id, static_cast<U32>(id));
        flags[0] += r.echoInConsole;
        flags[1] += r.repeatable;
        flags[2] += r.rawArguments;
        flags[3] += r.resetAfterPerform;
        flags[4] += r.showResult;
        flags[5] += r.echoAfterPerform;
        flags[6] += r.untypedScriptArguments;
        callbacks += r.hasScriptFunction;
        emptyHotKeys += r.hotKey.isEmpty();
        unsigned_ += r.signature.isEmpty();
        // Index 0 is a real system variable (Target.SetAccessWidth uses it), so "none" needs its
        // own marker and cannot be tested as zero.
        sysVarRows += r.sysVarIndex != COMMAND_NO_SYSVAR;
        EXPECT_FALSE(r.actionName.isEmpty()) << id;
        EXPECT_FALSE(r.shortText.isEmpty()) << id;
        EXPECT_FALSE(r.description.isEmpty()) << id;
        // A script function always has a prototype.
        if (r.hasScriptFunction) {
            EXPECT_FALSE(r.signature.isEmpty()) << id;
        }
        // Action names are compared in lower case, so two that differ only in case count as a
        // duplicate. Script names below are compared exactly, matching the case-sensitive lookup
        // by name.
        EXPECT_FALSE(actionNames.contains(r.actionName.toLower())) << "action name twice: " << qPrintable(r.actionName);
        actionNames.insert(r.actionName.toLower());
        const QString name = GetCommandName(id);
        // Rows without a script name all give an empty string and would otherwise be reported as
        // duplicates of each other.
        if (!name.isEmpty()) {
            EXPECT_FALSE(scriptNames.contains(name)) << "script name twice: " << qPrintable(name);
            scriptNames.insert(name);
        }
    }
    // These totals tie in with the lists in the next test: with ids 0 to 412 there are 413 rows,
    // and 413 - 401 = 12 rows keep their state, which is the length of the "kept" list there.
    const int expected[7] = {242, 116, 1, 401, 16, 55, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(flags[i], expected[i]) << "flag " << "EMQRVPU"[i];
    EXPECT_EQ(callbacks, 204);
    EXPECT_EQ(emptyHotKeys, 245);
    EXPECT_EQ(unsigned_, 199);
    // 214 names and 199 rows without a prototype make 413, the whole table. Of the 214, 204 have a
    // script function, which leaves the ten names listed as "noFunction" in the next test.
    EXPECT_EQ(scriptNames.size(), 214);
    EXPECT_EQ(sysVarRows, 6);
}

TEST(CommandCatalogue, RowsNamedByTheirFlags)
{
    EXPECT_EQ(AllScriptNames([](const CommandDefinition& r) { return r.rawArguments != 0; }),
              QStringList{"Edit.Copy"});
    EXPECT_EQ(AllScriptNames([](const CommandDefinition& r) { return r.untypedScriptArguments != 0; }),
              QStringList{"Edit.SysVar"});
    const QStringList shown = AllScriptNames([](const CommandDefinition& r) { return r.showResult != 0; });
    // Compared as sets, so the order of ids does not matter for this list, unlike the others in
    // this test.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()),
              (QSet<QString>{"Debug.IsHalted", "Snapshot.ReadReg", "Snapshot.ReadU32", "Target.GetReg",
                             "Target.ReadU64", "Target.ReadU32", "Target.ReadU16", "Target.ReadU8",
                             "Target.ReadMemory", "Register.Addr", "Elf.GetBaseAddr", "Elf.GetEntryPointPC",
                             "Elf.GetEntryFuncPC", "Elf.GetExprValue", "Elf.GetEndianess", "Elf.SetConfig"}));
    const QStringList kept = AllScriptNames([](const CommandDefinition& r) { return !r.resetAfterPerform; });
    EXPECT_EQ(kept, (QStringList{"Edit.Copy", "Show.Data", "Show.MemoryMap", "Show.Source", "Show.Definition",
                                 "Show.Declaration", "Show.Disassembly", "Show.CallGraph", "Show.InstTrace",
                                 "Show.Memory", "Show.Line", "Watch.Quick"}));
    const QStringList noFunction = AllScriptNames(
        [](const CommandDefinition& r) { return !r.signature.isEmpty() && !r.hasScriptFunction; });
    EXPECT_EQ(noFunction, (QStringList{"File.SelectInExplorer", "File.Locate", "Edit.Copy", "Watch.Quick",
                                       "Watch.Add", "Watch.Insert", "Watch.Remove", "Break.OnChange",
                                       "Source.OpenIncludeFile", "DataGraph.Add"}));

    const struct {
        const char* name;
        U32 index;
    } sysVars[] = {{"Debug.SetResetMode", 8}, {"Debug.SetConnectMode", 4}, {"Project.SetVDX", 9},
                   {"Project.SetBPType", 3},  {"Project.SetMemZoneRunning", 5}, {"Target.SetAccessWidth", 0}};
    for (const auto& s : sysVars)
        EXPECT_EQ(GetCommandDefinition(FindCommandIdByName(s.name)).sysVarIndex, s.index) << s.name;
}

TEST(CommandCatalogue, TranscribedRowsAndHotKeys)
{
    const CommandDefinition first = GetCommandDefinition(0);
    EXPECT_EQ(first.signature, "__api__ int File.NewProject (void);");
    EXPECT_EQ(first.hotKey, "Ctrl+N");
    EXPECT_EQ(first.actionName, "actionFileNewProject");
    EXPECT_EQ(first.shortText, "Create new project");
    EXPECT_EQ(first.description, "Creates a new project");
    // Typos stay as the list gives them.
    EXPECT_EQ(GetCommandDefinition(61).description, "Ataches to and halts a running program");
    EXPECT_EQ(GetCommandDefinition(110).argumentNames, "Widnow, Symbol");
    // Spacing is part of what is pinned: two blanks before __int8 here, and in the next row no
    // blank before the bracket and no closing semicolon. Code that reads prototypes has to cope
    // with both.
    EXPECT_EQ(GetCommandSignature(208), "__api__ int Target.WriteU8 (__int64 Addr,  __int8 Value);");
    EXPECT_EQ(GetCommandSignature(285), "__api__ int Source.OpenIncludeFile(const char* sFileName)");
    const CommandDefinition last = GetCommandDefinition(412);
    EXPECT_EQ(last.actionName, "actionWinSetDisplayFormatHex");
    EXPECT_EQ(last.hotKey, "Alt+2");
    EXPECT_EQ(last.description, "Sets the window's number format to hexadecimal");

    // Every hot key reads as one key combination.
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const QString key = GetCommandDefinition(id).hotKey;
        if (key.isEmpty())
            continue;
        // PortableText keeps the reading independent of the platform and the user's language. A
        // comma in the text would make a sequence of several combinations, which the count of 1
        // rules out.
        const QKeySequence sequence(key, QKeySequence::PortableText);
        EXPECT_EQ(sequence.count(), 1) << id << " " << qPrintable(key);
        EXPECT_NE(sequence[0].key(), Qt::Key_unknown) << id << " " << qPrintable(key);
    }
}

TEST(CommandCatalogue, LookupsByIdAndName)
{
    // 413 is the first id past the end. All three ids get the same blank row, whose id is 413
    // whatever was asked for, so a caller can recognise a miss by that id or by the null action.
    for (const int id : {413, -1, 1000}) {
        const CommandDefinition r = GetCommandDefinition(id);
        EXPECT_EQ(r.id, 413u);
        EXPECT_EQ(r.action, nullptr);
        EXPECT_TRUE(r.actionName.isEmpty());
        EXPECT_TRUE(GetCommandName(id).isEmpty());
        EXPECT_EQ(GetCommandParameterCount(id), 0);
        // A parameter of an unknown id counts as text although its parameter count is 0, so the
        // count has to be checked separately.
        EXPECT_TRUE(IsCommandParameterString(id, 0));
    }
    // Row 15 has an action but no script name. That is why the empty name below must give -1 and
    // not the first unnamed row.
    EXPECT_EQ(GetCommandDefinition(15).actionName, "actionFileExportInstTrace");
    EXPECT_TRUE(GetCommandName(15).isEmpty());
    EXPECT_EQ(FindCommandIdByName("file.open"), -1);
    EXPECT_EQ(FindCommandIdByName("File.Open"), 2);
    EXPECT_EQ(FindCommandIdByName(""), -1);
    EXPECT_EQ(FindCommandIdByName("Debug.Start"), 39);
    EXPECT_EQ(GetCommandParameterCount(FindCommandIdByName("Break.SetOnData")), 6);
    EXPECT_EQ(GetCommandParameterCount(FindCommandIdByName("Help.About")), 0);
    EXPECT_EQ(GetCommandParameterCount(FindCommandIdByName("File.OpenProjectInEditor")), 0);
    EXPECT_EQ(GetCommandParameterCount(15), 0);
    // The hot key shows only while an action is linked.
    EXPECT_TRUE(GetCommandHotKey(0).isEmpty());
}

// Rows without an alias, and rows without any script name such as 15, give an empty string. An
// alias may lack the dot, as "Watch" does for Watch.Add.
TEST(CommandCatalogue, AliasesFromEitherSide)
{
    EXPECT_EQ(GetCommandAlias(FindCommandIdByName("Show.InstTrace")), "View.InstrTrace");
    EXPECT_EQ(GetCommandAlias(FindCommandIdByName("Break.Edit")), "Edit.Break");
    EXPECT_EQ(GetCommandAlias(FindCommandIdByName("Tools.Preferences")), "Edit.Preferences");
    EXPECT_TRUE(GetCommandAlias(FindCommandIdByName("File.Open")).isEmpty());
    EXPECT_TRUE(GetCommandAlias(15).isEmpty());
    const int watchAdd = FindCommandIdByName("Watch.Add");
    EXPECT_EQ(GetCommandAliasSignature(watchAdd), "__api__ int Watch (const char* sExpr);");
    EXPECT_TRUE(GetCommandAliasSignature(2).isEmpty());
}

// With a bracket, the name is the word just before it: in "__api__ int File.NewProject (void);"
// the blank before "(" is skipped and the name runs back to the blank after "int". Without a
// bracket it is the first word. Names shorter than two characters are rejected, with an empty
// result.
TEST(CommandCatalogue, ExtractCommandName)
{
    const struct {
        const char* text;
        const char* name;
        bool ok;
    } cases[] = {
        {"__api__ int File.NewProject (void);", "File.NewProject", true},
        {"File.Open(\"a.elf\")", "File.Open", true},
        {"  File.Open   (\"a.elf\")", "File.Open", true},
        {"Debug.Start", "Debug.Start", true},
        {"Util.Log hello world", "Util.Log", true},
        {"", "", false},
        {"(x)", "", false},
        {"a(x)", "", false},
        {"ab(x)", "ab", true},
        {" a(x)", "", false},    // a name of one character
        {"   (x)", "", false},   // stepping back reaches the start
        {"x\ty(1)", "x\ty", true}, // only a blank starts the name
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a function that never sets it fails the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(ExtractCommandName(c.text, &ok), QString(c.name)) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

// Inside brackets, commas separate the arguments and quoted text keeps its commas. Without
// brackets, each single blank separates, so "a  b" yields an empty argument in the middle. Empty
// brackets give no argument, but "( )" gives one empty one.
TEST(CommandCatalogue, ParseCommandParameters)
{
    const struct {
        const char* text;
        QStringList arguments;
        QList<bool> quoted;
    } cases[] = {
        {"File.Load (\"C:/a, b.bin\", 0x100)", {"C:/a, b.bin", "0x100"}, {true, false}},
        {"Util.Log a  b", {"a", "", "b"}, {false, false, false}},
        {"Debug.Start()", {}, {}},
        {"Debug.Start(void)", {}, {false}},
        {"Break.Set", {}, {}},
        {"Debug.Start( )", {""}, {false}},
        {"Util.Log(\"a^b,c\")", {"a^b,c"}, {true}},
        {"Util.Log \"two words\" x", {"two words", "x"}, {true, false}},
        {"X(a", {}, {}},
        {"X)a(", {}, {}},
        {"__api__ int Break.SetOnData (__int64 Addr, __int64 AddrMask, unsigned char AccessType, "
         "unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
         {"__int64 Addr", "__int64 AddrMask", "unsigned char AccessType", "unsigned char AccessSize",
          "unsigned int MatchValue", "unsigned int ValueMask"},
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        // Not always as long as the argument list: "(void)" gives no arguments but one entry here.
        // Index it by the arguments, not the other way round.
        QList<bool> quoted;
        bool ok = false;
        EXPECT_EQ(ParseCommandParameters(c.text, &quoted, &ok), c.arguments) << c.text;
        EXPECT_EQ(quoted, c.quoted) << c.text;
        // Unbalanced or reversed brackets also report success with an empty list, so ok does not
        // tell a caller that the text was well formed.
        EXPECT_TRUE(ok);
    }
}

TEST(CommandCatalogue, TextParametersNeedALinkedAction)
{
    const int setOnSymbol = FindCommandIdByName("Break.SetOnSymbol");
    const int fileLoad = FindCommandIdByName("File.Load");
    CommandWindow window;
    window.add(setOnSymbol);
    window.add(fileLoad);
    // Both rows must be added before linking, and linking must come before the queries, since the
    // answers for a linked row differ from those for an unlinked one.
    window.link();
    EXPECT_TRUE(IsCommandParameterString(setOnSymbol, 0));  // unsigned char* sSymbolName
    EXPECT_FALSE(IsCommandParameterString(setOnSymbol, 1)); // unsigned char AccessType
    // For a linked row an index past the end is not text, whereas an unlinked row answers true.
    EXPECT_FALSE(IsCommandParameterString(setOnSymbol, 5)); // past the last
    EXPECT_TRUE(IsCommandParameterString(fileLoad, 0));
    EXPECT_FALSE(IsCommandParameterString(fileLoad, 1));
    // Unlinked rows count every parameter as text.
    EXPECT_TRUE(IsCommandParameterString(FindCommandIdByName("Break.Set"), 0));
    EXPECT_EQ(GetCommandHotKey(fileLoad), "Ctrl+Shift+L");
}

TEST(CommandCatalogue, HotKeyAlternatives)
{
    EXPECT_TRUE(NormalizeHotKeyText("Ctrl+N").isEmpty());
    // Row 0 does have Ctrl+N as its hot key, so an empty list here does not mean that the key is
    // free.
    EXPECT_TRUE(FindCommandsByHotKey("Ctrl+N").isEmpty());
    EXPECT_TRUE(FindCommandsByHotKey("").isEmpty());
    EXPECT_EQ(NormalizeHotKeyText("Alt++"), "Alt+=");
    const QList<CommandDefinition> plus = FindCommandsByHotKey("Alt+=");
    // Several commands may share one key, and they come back in id order. The assertion guards the
    // indexing that follows.
    ASSERT_EQ(plus.size(), 3);
    EXPECT_EQ(plus[0].id, 254u);
    EXPECT_EQ(plus[1].id, 275u);
    EXPECT_EQ(plus[2].id, 309u);
    const QList<CommandDefinition> f6 = FindCommandsByHotKey("F6");
    ASSERT_EQ(f6.size(), 1);
    EXPECT_EQ(GetCommandName(static_cast<int>(f6[0].id)), "Debug.Halt");
}

// Returns bare command names in line order, not the lines themselves. Empty lines and comments
// drop out, and so does NotACommand: its form is fine, but the catalogue has no such name.
// Arguments may follow in brackets or after a blank.
TEST(CommandCatalogue, FilterCommandLines)
{
    const QStringList lines = {"File.Open (\"a.elf\");", "", "  // comment", "Debug.SetResetMode RM_RESET_HALT",
                               "NotACommand(1);", "Project.AddSearchPath (\"src\");"};
    EXPECT_EQ(FilterCommandLines(lines),
              (QStringList{"File.Open", "Debug.SetResetMode", "Project.AddSearchPath"}));
}
