// The text of a new project file: layout, padding, sections and stubs, and
// that it loads again defining OnProjectLoad alone.
#include "commands/NewProjectFile.h"

#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "foundation/AppFolders.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

QString Pad(const QString& line, int width = 70)
{
    return line + QString(width - line.size(), u' ') + u'\n';
}

const QString kDevice = QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM3\");");
const QString kOpen = QStringLiteral("File.Open (\"$(ProjectDir)/app.elf\");");
const QString kHost = QStringLiteral("Project.SetHostIF (\"USB\", \"\");");

TEST(NewProjectFile, OnProjectLoadSections)
{
    struct Case {
        QStringList lines;
        QString expected;
    };
    const QString head = QStringLiteral("void OnProjectLoad (void) {\n  //\n  // Dialog-generated settings\n  //\n");
    const QString user = QStringLiteral("  //\n  // User settings\n  //\n");
    const Case cases[] = {
        // The program goes under the user settings, the rest above.
        {{kDevice, kOpen, kHost},
         head + "  " + kDevice + "\n  " + kHost + "\n" + user + "  " + kOpen + "\n}\n"},
        // Without File.Open the user header is followed by the brace.
        {{kDevice}, head + "  " + kDevice + "\n" + user + "}\n"},
        // Only the first File.Open moves.
        {{kOpen, kDevice, QStringLiteral("File.Open (\"b.elf\");")},
         head + "  " + kDevice + "\n  File.Open (\"b.elf\");\n" + user + "  " + kOpen + "\n}\n"},
        {{}, head + user + "}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteNewProjectFile(c.lines).toStdString(), c.expected.toStdString());
    EXPECT_EQ(FindUserSettingsLine({kDevice, QStringLiteral("file.open (\"x\");"), kOpen}), 2);
    EXPECT_EQ(FindUserSettingsLine({kDevice}), -1);
}

TEST(NewProjectFile, HeaderLayout)
{
    const QStringList lines = NewProjectHeaderText(QString()).split(u'\n');
    ASSERT_EQ(lines.size(), 11); // ten lines, each ended by a line break
    EXPECT_EQ(lines[0], u'/' + QString(69, u'*'));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(lines[i].size(), 70) << i;
        EXPECT_TRUE(lines[i].startsWith(u'*') && lines[i].endsWith(u'*')) << i;
    }
    EXPECT_EQ(lines[4], QString(70, u'*'));
    EXPECT_EQ(lines[5], QString(70, u' '));
    // The blanks after a marker stay: 52 whatever was inserted.
    EXPECT_EQ(lines[6], QStringLiteral("File          : ") + QString(52, u' '));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Created       : \\d\\d [A-Z][a-z]{2} \\d{4}  \\d{1,2}:\\d\\d {52}$"))
                    .match(lines[7])
                    .hasMatch())
        << lines[7].toStdString();
    EXPECT_EQ(lines[8], QStringLiteral("Quelt Version : ") + GetVersionText() + QString(52, u' '));
    EXPECT_EQ(lines[9], QStringLiteral("*/"));
    EXPECT_EQ(lines[10], QString());

    // A marker inside the inserted name is not replaced again.
    EXPECT_TRUE(NewProjectHeaderText(QStringLiteral("/p/%2.tqproj"))
                    .contains(QStringLiteral("File          : /p/%2.tqproj") + QString(52, u' ') + u'\n'));
}

TEST(NewProjectFile, CommentBlocksAndStubs)
{
    const QString snapshotLoad =
        Pad(u'/' + QString(69, u'*')) + Pad("*") + Pad("*       OnSnapshotLoad") + Pad("*")
        + Pad("* Function description") + Pad("*   Called upon loading a snapshot. Optional.") + Pad("*")
        + Pad("* Additional information")
        + Pad("*   This function is used to restore the target state in cases")
        + Pad("*   where values cannot simply be written to the target.")
        + Pad("*   Typical use: GPIO clock needs to be enabled, before") + Pad("*   GPIO is configured.")
        + Pad("*") + Pad(QString(70, u'*')) + Pad("*/") + Pad("//void OnSnapshotLoad (void) {") + Pad("//}");
    EXPECT_EQ(EventHandlerBlockText(EVENT_ON_SNAPSHOT_LOAD, {}).toStdString(), snapshotLoad.toStdString());

    EXPECT_EQ(EventHandlerStubText(EVENT_ON_ERROR).toStdString(),
              (Pad("//void OnError (const char* sErrorMsg) {") + Pad("//}")).toStdString());
    const QString afterReset = EventHandlerBlockText(EVENT_AFTER_TARGET_RESET, {});
    EXPECT_TRUE(afterReset.contains(Pad("*       AfterTargetReset") + Pad("*") + Pad("* Function description")
                                    + Pad("*   Event handler routine.")
                                    + Pad("*    - Sets the PC register to program reset value.")))
        << afterReset.toStdString();

    // The reset examples: six blanks before the name, quoted lines padded to
    // 68, and the last line neither padded nor ended.
    for (const int id : {int(EVENT_TARGET_RESET), int(EVENT_AFTER_TARGET_DOWNLOAD)}) {
        const QString name = GetEventHandlerName(id);
        const QString block = EventHandlerBlockText(id, {});
        EXPECT_TRUE(block.contains(Pad(QStringLiteral("*      ") + name))) << id;
        const QString stub = EventHandlerStubText(id);
        EXPECT_TRUE(stub.startsWith(Pad(QStringLiteral("//void %1 (void) {").arg(name)))) << id;
        EXPECT_TRUE(stub.contains(Pad("//    Target.SetReg(\"SP\", SP);", 68)));
        EXPECT_TRUE(stub.contains(Pad("//    Util.Log(\"Project file error: failed to get program base\");", 68)));
        EXPECT_TRUE(stub.contains(Pad("//  VectorTableAddr = Elf.GetBaseAddr();")));
        EXPECT_TRUE(stub.endsWith(Pad("//  }") + QStringLiteral("//}")));
        EXPECT_EQ(stub.count(u'\n'), 23);
    }
    EXPECT_EQ(EventHandlerBlockText(19, {}), QString());
    EXPECT_EQ(EventHandlerStubText(19), QString());
}

TEST(NewProjectFile, WholeFileShapeAndReload)
{
    const QString text = ComposeNewProjectFile({kDevice, kOpen}, QStringLiteral("/tmp/p.tqproj"));
    const QStringList lines = text.split(u'\n');
    // Header, one empty line, then the OnProjectLoad block.
    EXPECT_EQ(lines[10], QString());
    EXPECT_EQ(lines[11], u'/' + QString(69, u'*'));
    EXPECT_EQ(lines[13], PadTemplateLine("*       OnProjectLoad"));
    // Every header, comment and stub line is 70 wide, except the reset
    // examples' quoted lines, the header's lines with inserted texts and its
    // closing line, and the lines of the generated function.
    const int functionLine = int(lines.indexOf(QStringLiteral("void OnProjectLoad (void) {")));
    ASSERT_GT(functionLine, 0);
    const int functionEnd = int(lines.indexOf(QStringLiteral("}"), functionLine));
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QString& l = lines[i];
        if ((i >= 6 && i <= 9) || (i >= functionLine && i <= functionEnd) || l.isEmpty() || l == QStringLiteral("//}"))
            continue;
        EXPECT_EQ(l.size(), l.contains(u'"') ? 68 : 70) << i << ": " << l.toStdString();
    }
    // Blocks are separated by one empty line, except after the two examples.
    EXPECT_TRUE(text.contains(QStringLiteral("//}\n/****")));
    EXPECT_EQ(text.count(QStringLiteral("//}\n/****")), 2);
    EXPECT_TRUE(text.endsWith(Pad("//void BeforeTargetResume (void) {") + Pad("//}")));

    // It loads, and only OnProjectLoad is defined.
    ASSERT_EQ(LoadScriptText(text), 0) << GetLastScriptError().toStdString();
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_ON_PROJECT_LOAD));
    for (int id = 2; id <= LAST_EVENT_HANDLER_ID; ++id)
        EXPECT_FALSE(IsScriptEventHandlerDefined(id)) << id;
    ReleaseScriptInterpreter();
}

} // namespace
