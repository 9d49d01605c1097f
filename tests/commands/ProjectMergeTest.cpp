// The settings merge-writer over project files a user has edited: what it
// removes, where it inserts, and that the rest of the text stays byte for
// byte.
#include "ProjectTestSupport.h"

#include "foundation/SysVars.h"

#include <QSignalSpy>

namespace {

using namespace project_test;

// Mentions of OnProjectLoad in comments (one followed by a brace) and in a
// string, user lines indented by four.
const QByteArray kHead = "/* Settings go into OnProjectLoad { see below } */\r\n"
                         "// OnProjectLoad() { is described here\r\n"
                         "int counter;\r\n";
const QByteArray kFunctionStart = "void OnProjectLoad (void) {\r\n"
                                  "  //\r\n  // Dialog-generated settings\r\n  //\r\n";
const QByteArray kUserHeader = "  //\r\n  // User settings\r\n  //\r\n";
const QByteArray kTail = "}\r\n"
                         "void AfterTargetHalt (void) {\r\n"
                         "  counter = counter + 1; // Project.SetDevice stays here\r\n"
                         "}\r\n";

class Merge : public ProjectFixture {
protected:
    QString open(const QByteArray& dialog, const QByteArray& user)
    {
        const QString path = write(QStringLiteral("m.tqproj"), kHead + kFunctionStart + dialog + kUserHeader + user + kTail);
        project()->OpenProjectFile(path);
        EXPECT_TRUE(project()->IsLoadOk()) << GetLastScriptError().toStdString();
        return path;
    }
};

TEST_F(Merge, ProbeSettingsTwiceKeepOneLineEachAndTheRestOfTheText)
{
    const QByteArray user = "    File.Open (\"app.elf\");\r\n"
                            "  Util.Log (\"OnProjectLoad { runs\");\r\n";
    const QString path = open("  Project.SetDevice (\"OLD\");\r\n  Edit.SysVar (VAR_ACCESS_WIDTH, 4);\r\n", user);
    QSignalSpy saved(project(), &CProject::Saved);
    const QStringList lines = {"Project.SetDevice (\"QUELT_SIM_CM3\");", "Project.SetHostIF (\"IP\", \"x\");"};
    ASSERT_TRUE(project()->SaveProbeSettings(lines));
    ASSERT_TRUE(project()->SaveProbeSettings(lines));
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(saved.at(0).at(0).toString(), path);
    EXPECT_EQ(logged(QStringLiteral("Traxo settings were written to the project file")), 2);
    // Only the dialog-generated section changed; the user section (not
    // written) keeps its four blanks.
    EXPECT_EQ(ReadFileBytes(path).toStdString(),
              (kHead + kFunctionStart + "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                        "  Project.SetHostIF (\"IP\", \"x\");\r\n"
                                        "  Edit.SysVar (VAR_ACCESS_WIDTH, 4);\r\n"
               + kUserHeader + user + kTail)
                  .toStdString());
    // The interpreter runs the merged text.
    EXPECT_TRUE(LoadedScriptText().contains(QStringLiteral("QUELT_SIM_CM3")));
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_AFTER_TARGET_HALT));
    EXPECT_FALSE(IsProjectFileModified());
    EXPECT_TRUE(project()->OnProjectLoadContains(QStringLiteral("QUELT_SIM_CM3")));
    EXPECT_FALSE(project()->OnProjectLoadContains(QStringLiteral("counter + 1")));
}

TEST_F(Merge, SavingKeepsTheFilesOwnLineEnds)
{
    // A project written by hand with LF line ends stays LF; CR+LF stays CR+LF.
    for (const QByteArray lineEnd : {QByteArray("\n"), QByteArray("\r\n")}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR+LF");
        const auto ends = [&lineEnd](QByteArray text) { return text.replace("\r\n", lineEnd); };
        const QString path = write(QStringLiteral("m.tqproj"),
                                   ends(kHead + kFunctionStart + "  Project.SetDevice (\"OLD\");\r\n" + kUserHeader
                                        + kTail));
        project()->OpenProjectFile(path);
        ASSERT_TRUE(project()->IsLoadOk()) << GetLastScriptError().toStdString();
        ASSERT_TRUE(project()->SaveProbeSettings({"Project.SetDevice (\"QUELT_SIM_CM3\");"}));
        EXPECT_EQ(ReadFileBytes(path).toStdString(),
                  ends(kHead + kFunctionStart + "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n" + kUserHeader + kTail)
                      .toStdString());
    }
}

TEST_F(Merge, RemovalsPlacementAndIndent)
{
    const QString path = open("  Project.SetDevice (\"D\");\r\n  Target.AddMemorySegment (\"A\", 0, 16);\r\n",
                              "  // File.Open comes from the wizard\r\n"
                              "    File.OpenRecent (1);\r\n"
                              "      Util.Log (\"keep\");\r\n"
                              "    File.Open (\"old.elf\");\r\n");
    // A given line removes its command wherever it stands in the body,
    // comments and longer names included; user lines go to the user section
    // in front, which is indented by two blanks as a whole.
    ASSERT_TRUE(project()->SaveCommandLines({"File.Open (\"new.elf\");"}, path));
    EXPECT_EQ(ReadFileBytes(path).toStdString(),
              (kHead + kFunctionStart + "  Project.SetDevice (\"D\");\r\n  Target.AddMemorySegment (\"A\", 0, 16);\r\n"
               + kUserHeader + "  File.Open (\"new.elf\");\r\n  Util.Log (\"keep\");\r\n" + kTail)
                  .toStdString());

    // The memory map goes after the existing dialog lines, probe lines in front.
    ASSERT_TRUE(project()->SaveMemoryMap({"Target.AddMemorySegment (\"B\", 16, 16);",
                                          "Target.AddMemorySegment (\"C\", 32, 16);"}));
    ASSERT_TRUE(project()->SaveProbeSettings({"Project.SetTargetIF (\"SWD\");"}));
    EXPECT_TRUE(ReadFileBytes(path).contains(kFunctionStart + "  Project.SetTargetIF (\"SWD\");\r\n"
                                                              "  Target.AddMemorySegment (\"B\", 16, 16);\r\n"
                                                              "  Target.AddMemorySegment (\"C\", 32, 16);\r\n"
                                             + kUserHeader))
        << ReadFileBytes(path).constData();

    // Removing File.Open also removes File.OpenRecent; nothing is inserted.
    write(QStringLiteral("m.tqproj"), ReadFileBytes(path).replace("  Util.Log", "  File.OpenRecent (2);\r\n  Util.Log"));
    ASSERT_EQ(ReloadProjectIfModified(), 1);
    QSignalSpy saved(project(), &CProject::Saved);
    const QString other = m_dir.filePath(QStringLiteral("missing.tqproj"));
    ASSERT_TRUE(project()->RemoveCommandLines({"File.Open"}, other));
    EXPECT_EQ(saved.at(0).at(0).toString(), other);
    EXPECT_FALSE(LoadedScriptText().contains(QStringLiteral("File.Open")));
    EXPECT_TRUE(ReadFileBytes(path).contains("File.OpenRecent (2);")); // another path: only the loaded text changed
}

TEST_F(Merge, SystemVariablesAndSettingCommands)
{
    const QString path = open("", "");
    SysVarSetValue(SysVarAt(VAR_RESET_MODE), 2, false);
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "start");
    ASSERT_TRUE(project()->SaveSystemVariables());
    ResetSysVar(VAR_RESET_MODE);
    ResetSysVar(VAR_BREAK_AT_THIS_SYMBOL);
    const QString text = ReadTextFile(path);
    const QString resetLine = CProject::ComposeCommandLine(Id("Debug.SetResetMode"),
                                                           {SysVarValueText(SysVarAt(VAR_RESET_MODE), 2)});
    EXPECT_TRUE(text.contains(QStringLiteral("  //\n  // Dialog-generated settings\n  //\n  ") + resetLine
                              + QStringLiteral("\n  //\n  // User settings\n  //\n"
                                               "  Edit.SysVar (VAR_BREAK_AT_THIS_SYMBOL, \"start\");\n}")))
        << text.toStdString();
    EXPECT_EQ(logged(QStringLiteral("System settings were written to the project file")), 1);

    // A setting away from its default is written once; back at the default
    // its line goes.
    const U64 defaultWidth = SysVarDefaultValue(SysVarAt(VAR_TRACE_MAX_INST_CNT));
    ASSERT_TRUE(project()->SaveSettingCommand(VAR_TRACE_MAX_INST_CNT, defaultWidth + 1));
    ASSERT_TRUE(project()->SaveSettingCommand(VAR_TRACE_MAX_INST_CNT, defaultWidth + 2));
    EXPECT_EQ(ReadTextFile(path).count(QStringLiteral("VAR_TRACE_MAX_INST_CNT")), 1);
    ASSERT_TRUE(project()->SaveSettingCommand(VAR_TRACE_MAX_INST_CNT, defaultWidth));
    EXPECT_EQ(ReadTextFile(path).count(QStringLiteral("VAR_TRACE_MAX_INST_CNT")), 0);
    ASSERT_TRUE(project()->SaveSettingCommand(PREF_TAB_SPACING, 3));
    EXPECT_TRUE(ReadTextFile(path).contains(QStringLiteral("  Edit.Preference (PREF_TAB_SPACING, 3);\n")))
        << ReadTextFile(path).toStdString();
    EXPECT_FALSE(project()->SaveSettingCommand(91, 1));
    EXPECT_FALSE(project()->SaveSettingCommand(-1, 1));
}

TEST_F(Merge, FailuresAreReported)
{
    // Nothing loaded.
    QSignalSpy saved(project(), &CProject::Saved);
    EXPECT_FALSE(project()->SaveProbeSettings({"Project.SetDevice (\"D\");"}));
    EXPECT_EQ(Target().warnings, QStringList{"Project file contents could not be read."});
    EXPECT_EQ(logged(QStringLiteral("Error writing project settings")), 1);
    EXPECT_EQ(saved.count(), 0);

    // No OnProjectLoad (and no section): warned, yet reported as written.
    Target().warnings.clear();
    ASSERT_EQ(LoadScriptText("void DebugStart (void) { }\n"), 0);
    EXPECT_TRUE(project()->SaveProbeSettings({"Project.SetDevice (\"D\");"}));
    ASSERT_EQ(Target().warnings.size(), 1);
    EXPECT_TRUE(Target().warnings[0].startsWith(QStringLiteral("could not determine text insertion position.")));
    EXPECT_EQ(saved.count(), 1);

    // Sections missing: the lines go to the body.
    ASSERT_EQ(LoadScriptText("void OnProjectLoad (void) {\n  File.Open (\"a\");\n}\n"), 0);
    EXPECT_TRUE(project()->SaveProbeSettings({"Project.SetDevice (\"D\");"}));
    EXPECT_EQ(LoadedScriptText(), "void OnProjectLoad (void) {\n  Project.SetDevice (\"D\");\n  File.Open (\"a\");\n}\n");

    // A file that cannot be replaced: reported, not saved, the file as it was.
    const QString longName = QString(246, u'p') + QStringLiteral(".tqproj");
    const QByteArray original = "void OnProjectLoad (void) {\r\n}\r\n";
    const QString path = write(longName, original);
    project()->OpenProjectFile(path);
    ASSERT_TRUE(project()->IsLoadOk());
    Target().warnings.clear();
    saved.clear();
    EXPECT_FALSE(project()->SaveProbeSettings({"Project.SetDevice (\"D\");"}));
    EXPECT_EQ(Target().warnings.size(), 1);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(ReadFileBytes(path), original);
}

TEST_F(Merge, FunctionBodyBounds)
{
    const struct {
        const char* text;
        const char* body; // null: not found
    } cases[] = {
        {"void OnProjectLoad (void) {\n  a;\n}\n", "  a;\n"},
        {"// OnProjectLoad {\nvoid OnProjectLoad (void) {\n  a;\n}\n", "  a;\n"},
        {"char* s = \"OnProjectLoad (void) {\";\nvoid OnProjectLoad (void)\n{\n  b; /* } */\n}\n", "  b; /* } */\n"},
        {"void OnProjectLoad (void);\nvoid OnProjectLoadX (void) { }\nvoid OnProjectLoad (void) {\n c;\n}", " c;\n"},
        {"void OnProjectLoad (void) { a; }\n", nullptr},
        {"void OnProjectLoad (void) {\n  a;\n", nullptr},
        {"// void OnProjectLoad (void) {\n//}\n", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        int start = -1;
        int end = -1;
        const int r = CProject::FindOnProjectLoadBody(text, &start, &end);
        if (!c.body) {
            EXPECT_EQ(r, -1) << c.text;
            continue;
        }
        ASSERT_EQ(r, 0) << c.text;
        EXPECT_EQ(text.mid(start, end - start).toStdString(), c.body) << c.text;
    }

    // Many mentions whose parenthesis never closes, before the definition:
    // each is settled without a walk to the end of the text.
    QString many;
    for (int i = 0; i < 50000; ++i)
        many += QStringLiteral("OnProjectLoad ((\n");
    many += QStringLiteral(")))void OnProjectLoad (void) {\n  z;\n}\n");
    int start = -1;
    int end = -1;
    ASSERT_EQ(CProject::FindOnProjectLoadBody(many, &start, &end), 0);
    EXPECT_EQ(many.mid(start, end - start), QStringLiteral("  z;\n"));
}

} // namespace
