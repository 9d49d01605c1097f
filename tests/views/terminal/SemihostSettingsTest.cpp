// The semihosting settings: the text form and its parser, stored numbers,
// validation, the permission decisions and questions, the session's
// confirmation of Allow values from a project file, and the folder the
// target's file names are confined to.
#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandIds.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileServices.h"
#include "tests/ui/DialogTestSupport.h"
#include "target/semihost/SemihostSettings.h"
#include "views/terminal/TerminalSemihostServices.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>

namespace {

// Outside the fixture because the console receiver captures nothing.
QStringList g_settingsLog;

// The settings, the session's answers, the root folder and the console receiver are all global, so
// each test starts by setting them and ends by taking them back. Tests parse a settings text, as
// from a project or as from the user, ask for a decision, and then look at the message boxes, the
// logged lines or the settings text.
class SemihostSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        SetSemihostRootFolder(root.path());
        // An empty text clears the settings, so no Allow key is left from an earlier test. The
        // answers given in a session are kept apart from the settings and need their own reset.
        ParseSemihostSettingsFromUser(QString());
        ResetSemihostSessionConfirmations();
        g_settingsLog.clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_settingsLog.append(text); });
    }
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        // The folder is deleted with the fixture, so the settings must stop pointing to it first.
        SetSemihostRootFolder(QString());
        ParseSemihostSettingsFromUser(QString());
        ResetSemihostSessionConfirmations();
    }
    // Matches parts of lines, so a negative check means that no logged line mentions the text
    // anywhere.
    bool Logged(const QString& text) const
    {
        for (const QString& line : g_settingsLog) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QTemporaryDir root;
};

TEST_F(SemihostSettings, TextIsParsedTrimmedAndWrittenBackInOrder)
{
    // Of the seven entries that are not empty, three survive. "noequals" has no equals sign, "=3"
    // no key and "Empty=" no value, and "ExitMode=1=2" keeps only the 1 before its second equals
    // sign.
    ParseSemihostSettings(QStringLiteral(" ModeBP = 1 ,, InputViaTerminal=1,noequals,=3,Empty=, ExitMode=1=2"));
    EXPECT_EQ(SemihostSettingsText(), QStringLiteral("ModeBP=1,InputViaTerminal=1,ExitMode=1"));
    EXPECT_EQ(GetSemihostSettingValue("ModeBP"), 1u);
    EXPECT_EQ(GetSemihostSettingValue("Vector"), ~U64(0)) << "absent reads as -1";
    EXPECT_EQ(GetSemihostSettingText("Vector"), QString());

    // 9 is written in decimal, 10 already in hexadecimal. A stored ~0 reads back as the same
    // number as an absent key, so only the text tells the two apart.
    const struct {
        U64 value;
        const char* text;
    } stored[] = {{9, "9"}, {10, "0xA"}, {~U64(0), "0xFFFFFFFFFFFFFFFF"}};
    for (const auto& c : stored) {
        SetSemihostSettingValue("BPAddress", c.value);
        EXPECT_EQ(GetSemihostSettingText("BPAddress"), QLatin1String(c.text));
        EXPECT_EQ(GetSemihostSettingValue("BPAddress"), c.value);
    }
    // 0xab is 171 and 010 is 8. Unlike an absent key, the unreadable x gives 0, the same as a
    // stored 0.
    ParseSemihostSettings(QStringLiteral("BKPTNumber=0xab,SVCNumberARM=010,Vector=x"));
    EXPECT_EQ(GetSemihostSettingValue("BKPTNumber"), 0xABu);
    EXPECT_EQ(GetSemihostSettingValue("SVCNumberARM"), 8u) << "a leading 0 is octal";
    EXPECT_EQ(GetSemihostSettingValue("Vector"), 0u) << "text that is no number reads as 0";
}

TEST_F(SemihostSettings, ValidationReportsUnknownKeysAndTextValuesButKeepsThem)
{
    ParseSemihostSettings(QStringLiteral("Bogus=1,TargetCmdLine=run fast,ModeBP=1"));
    ValidateSemihostSettings();
    EXPECT_TRUE(Logged(QStringLiteral("Unknown semihosting setting: Bogus")));
    // The key TargetCmdLine is known, so the message names its value, which is no number.
    EXPECT_TRUE(Logged(QStringLiteral("Invalid semihosting setting value: run fast")));
    EXPECT_FALSE(Logged(QStringLiteral("ModeBP")));
    EXPECT_EQ(SemihostSettingsText(), QStringLiteral("Bogus=1,TargetCmdLine=run fast,ModeBP=1"));
}

TEST_F(SemihostSettings, DecisionsFollowTheAllowKeys)
{
    const int R = SH_MODE_READ, W = SH_MODE_WRITE;
    // Reading and writing have a key each, and opening for both needs both: one 0 refuses even
    // beside a 1, and a missing key asks. Mode 0 needs neither and is allowed with nothing set.
    // The 5 for AllowRemove shows that allowing does not take exactly 1, and the last row that
    // AllowRename does not touch operation 0x05.
    const struct {
        const char* settings;
        int operation;
        int mode;
        int decision;
    } cases[] = {
        {"", SH_SYS_OPEN, R, SH_PERMISSION_ASK},
        {"", SH_SYS_OPEN, 0, SH_PERMISSION_ALLOW},
        {"AllowOpenRead=1,AllowOpenWrite=0", SH_SYS_OPEN, R | W, SH_PERMISSION_REFUSE},
        {"AllowOpenRead=1,AllowOpenWrite=0", SH_SYS_OPEN, R, SH_PERMISSION_ALLOW},
        {"AllowOpenRead=1", SH_SYS_OPEN, R | W, SH_PERMISSION_ASK},
        {"AllowOpenRead=1,AllowOpenWrite=1", SH_SYS_OPEN, R | W, SH_PERMISSION_ALLOW},
        {"AllowRemove=5", SH_SYS_REMOVE, 0, SH_PERMISSION_ALLOW},
        {"AllowRename=0", SH_SYS_RENAME, 0, SH_PERMISSION_REFUSE},
        {"AllowRename=0", 0x05, 0, SH_PERMISSION_ALLOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Parsed as the user's own text, because a 1 from a project would first give ASK.
        ParseSemihostSettingsFromUser(QLatin1String(c.settings));
        EXPECT_EQ(GetSemihostPermission(c.operation, c.mode), c.decision);
    }
}

TEST_F(SemihostSettings, RefusalsAndQuestionsOfTheCheck)
{
    // Clicks the given button in the boxes that come up and records their texts.
    ui_test::MessageBoxAnswerer boxes(ui_test::Click(QDialogButtonBox::Yes));
    ParseSemihostSettingsFromUser(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=0"));
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_READ | SH_MODE_WRITE, QStringLiteral("a.txt"), {}),
              SH_PERMISSION_REFUSE);
    EXPECT_TRUE(Logged(QStringLiteral("Command SysOpen with mode read/write not permitted.")));
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_READ, QStringLiteral("a.txt"), {}), SH_PERMISSION_ALLOW);
    // The settings decided both calls. A box answered with Yes would have allowed the first.
    EXPECT_TRUE(boxes.asked.isEmpty());

    // Nothing set: asked, with the operation text; a rename names both files.
    ParseSemihostSettingsFromUser(QString());
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_READ, QStringLiteral("a.txt"), {}), SH_PERMISSION_ALLOW);
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.contains(QLatin1String("open a file for reading")));
    EXPECT_TRUE(boxes.asked[0].text.contains(QLatin1String("Filename: a.txt")));
    // The record keeps the earlier question, which is why the next check looks at the last entry.
    boxes.Set(ui_test::Click(QDialogButtonBox::No));
    // The new name is passed first and the old one second, while the question shows the old one
    // first.
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_RENAME, 0, QStringLiteral("new.txt"), QStringLiteral("old.txt")),
              SH_PERMISSION_REFUSE);
    EXPECT_TRUE(boxes.asked.last().text.contains(QLatin1String("From:\told.txt\nTo:  \tnew.txt")));
    EXPECT_TRUE(Logged(QStringLiteral("Command SysRename not executed: rejected by user.")));
}

TEST_F(SemihostSettings, AllowValuesFromAProjectAreConfirmedOncePerSession)
{
    ui_test::MessageBoxAnswerer boxes(ui_test::Click(QDialogButtonBox::Yes));
    ParseSemihostSettings(QStringLiteral("AllowOpenWrite=1,AllowRemove=1"));
    // Only reports that a question is due. No box opens here, as the count of 1 below confirms.
    EXPECT_EQ(GetSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE), SH_PERMISSION_ASK);
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE, QStringLiteral("log.bin"), {}), SH_PERMISSION_ALLOW);
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE, QStringLiteral("other.bin"), {}),
              SH_PERMISSION_ALLOW);
    EXPECT_EQ(boxes.asked.size(), 1) << "confirmed once, then in effect";

    // The same project text parsed again (a restart) keeps the answer; a
    // refusal holds for the session too.
    ParseSemihostSettings(QStringLiteral("AllowOpenWrite=1,AllowRemove=1"));
    EXPECT_EQ(GetSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE), SH_PERMISSION_ALLOW);
    boxes.Set(ui_test::Click(QDialogButtonBox::No));
    // The earlier Yes was for AllowOpenWrite alone, so AllowRemove gets its own question. The No
    // wins over the 1 in the text.
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_REMOVE, 0, QStringLiteral("x"), {}), SH_PERMISSION_REFUSE);
    EXPECT_EQ(GetSemihostPermission(SH_SYS_REMOVE, 0), SH_PERMISSION_REFUSE);
    // The second look at the removal used the stored refusal and opened no third box.
    EXPECT_EQ(boxes.asked.size(), 2);

    // Values the user made in the dialog take effect without a question.
    ResetSemihostSessionConfirmations();
    // The reset has dropped the earlier No, so the result rests on the user's text alone.
    ParseSemihostSettingsFromUser(QStringLiteral("AllowRemove=1"));
    EXPECT_EQ(GetSemihostPermission(SH_SYS_REMOVE, 0), SH_PERMISSION_ALLOW);
}

TEST_F(SemihostSettings, KeepingAnAnswerStoresTheKey)
{
    // With true the answer is also to be kept, so the Yes ends up in the settings as
    // AllowOpenRead=1.
    ui_test::MessageBoxAnswerer boxes(ui_test::Click(QDialogButtonBox::Yes, true));
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_READ, QStringLiteral("a.txt"), {}), SH_PERMISSION_ALLOW);
    EXPECT_EQ(GetSemihostSettingText("AllowOpenRead"), QStringLiteral("1"));
    // A 2 stores 0 for each key the mode covers, here both, and replaces the 1 just kept. The 0
    // further down removes the key of its mode and leaves the other.
    RememberSemihostPermission(SH_SYS_OPEN, SH_MODE_READ | SH_MODE_WRITE, 2);
    EXPECT_EQ(SemihostSettingsText(), QStringLiteral("AllowOpenRead=0,AllowOpenWrite=0"));
    RememberSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE, 0);
    EXPECT_EQ(SemihostSettingsText(), QStringLiteral("AllowOpenRead=0"));
}

TEST_F(SemihostSettings, NamesAreConfinedToTheFolder)
{
    // Cleaned so that it can be compared as text with the resolved path.
    const QString base = QDir::cleanPath(root.path());
    // What counts is where the name ends up, not whether it contains "..": "sub/../out.bin" stays
    // inside, "sub/../../x.txt" climbs one level too far. Backslashes separate folders as well.
    // Absolute names, drive letters and the empty name are outside.
    const struct {
        const char* name;
        bool outside;
        const char* path; // relative to the folder when inside
    } cases[] = {
        {"out.bin", false, "out.bin"},
        {"sub/../out.bin", false, "out.bin"},
        {"sub\\deeper\\x.txt", false, "sub/deeper/x.txt"},
        {"../x.txt", true, nullptr},
        {"sub/../../x.txt", true, nullptr},
        {"/etc/passwd", true, nullptr},
        {"C:\\boot.ini", true, nullptr},
        {"", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SemihostHostPath host = ResolveSemihostPath(QLatin1String(c.name));
        EXPECT_EQ(host.outside, c.outside);
        // For names outside, only the flag is checked, not the path.
        if (c.path) {
            EXPECT_EQ(host.path, base + QLatin1Char('/') + QLatin1String(c.path));
        }
    }

    // Outside the folder the user is asked whatever the settings allow, and
    // the answer is neither kept nor taken as a confirmation.
    ParseSemihostSettingsFromUser(QStringLiteral("AllowOpenWrite=1"));
    // Answers No and asks for the answer to be kept, so a wrongly stored answer would show up as
    // AllowOpenWrite=0.
    ui_test::MessageBoxAnswerer boxes(ui_test::Click(QDialogButtonBox::No, true));
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE, QStringLiteral("../x.txt"), {}),
              SH_PERMISSION_REFUSE);
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.contains(QLatin1String("outside the semihosting folder")));
    EXPECT_EQ(SemihostSettingsText(), QStringLiteral("AllowOpenWrite=1"));
    // The answerer still clicks No, so this result can only come from the setting.
    EXPECT_EQ(CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_WRITE, QStringLiteral("in.txt"), {}), SH_PERMISSION_ALLOW);
}

TEST_F(SemihostSettings, NamesInTheQuestionCannotFakeItsLines)
{
    // Control characters become \x and two hex digits, so the line feed, 10, turns into \x0a.
    // Backslashes are doubled, so that a name which really contains the characters \x0a looks
    // different from an escaped line feed.
    EXPECT_EQ(EscapeSemihostName(QStringLiteral("a\nb\\c\x7f")), QStringLiteral("a\\x0ab\\\\c\\x7f"));
    ui_test::MessageBoxAnswerer boxes(ui_test::Click(QDialogButtonBox::No));
    // Only the text of the question matters here. Unescaped, the sentence would stand on a line of
    // its own, as if the program had written it.
    CheckSemihostPermission(SH_SYS_OPEN, SH_MODE_READ, QStringLiteral("x.txt\n\nThis file is safe."), {});
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.contains(QLatin1String("Filename: x.txt\\x0a\\x0aThis file is safe.")));
}

} // namespace

// Save to Project writes the settings' line into the project file itself
// (the next start reads them from there), and settings back at their
// defaults take the line out again.
TEST_F(SemihostSettings, SaveToProjectWritesTheProjectFile)
{
    const QString path = root.filePath(QStringLiteral("semihost.tqproj"));
    ASSERT_TRUE(WriteTextFile(path, QStringLiteral("void OnProjectLoad (void)\r\n{\r\n}\r\n"), false));
    // The command's action, as the main window links it.
    QAction action;
    action.setObjectName(GetCommandDefinition(CommandId::ConfigSemihosting).actionName);
    LinkCommandAction(CommandId::ConfigSemihosting, &action);
    CProject* project = CProject::Instance();
    project->OpenProjectFile(path);
    // If another path were open, the checks below would read a file that the save never touched.
    ASSERT_EQ(project->GetProjectFilePath(), path);

    ParseSemihostSettings(QStringLiteral("ModeBP=1,ExitMode=1"));
    SaveSemihostSettingsToProject();
    // Read back from the disk, so a change held only in the project object would not pass.
    EXPECT_TRUE(ReadTextFile(path).contains(QStringLiteral("ConfigSemihosting (\"ModeBP=1,ExitMode=1\")")))
        << ReadTextFile(path).toStdString();

    // An empty text means that no setting differs from its default. The whole line has to go, not
    // just its argument.
    ParseSemihostSettings(QString());
    SaveSemihostSettingsToProject();
    EXPECT_FALSE(ReadTextFile(path).contains(QStringLiteral("ConfigSemihosting"))) << ReadTextFile(path).toStdString();
    // The project is a shared instance. It is closed while its file still exists, and later tests
    // do not find it open.
    project->Close();
}
