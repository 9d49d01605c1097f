// Project hints: what they list, in which order, and that each text is
// logged once until the project closes.
#include "ProjectTestSupport.h"

#include <QFileInfo>

namespace {

using namespace project_test;

// Adds one helper to the fixture. The tests feed BuildProjectHints from two sides: the script text
// passed to load(), and the fields of Target(), which the project services read.
class Hints : public ProjectFixture {
protected:
    // The body goes between the braces of OnProjectLoad, so each line in it has to bring its own
    // CR+LF. A second call overwrites h.tqproj and opens it again, which is how a test gets a
    // reopened project. The ASSERT only leaves load(), not the test that called it.
    void load(const QByteArray& body)
    {
        const QString path = write(QStringLiteral("h.tqproj"), "void OnProjectLoad (void) {\r\n" + body + "}\r\n");
        project()->OpenProjectFile(path);
        ASSERT_TRUE(project()->IsLoadOk()) << GetLastScriptError().toStdString();
    }
};

TEST_F(Hints, DuplicateCommands)
{
    // Three SetDevice calls must give one entry. SetHostIF stands once as a command, once in a
    // comment and once inside a string, so it counts as single. AddSvdFile appears twice and is
    // still not reported.
    load("  Project.SetDevice (\"A\");\r\n"
         "  // Project.SetHostIF (\"USB\", \"\");\r\n"
         "  Project.SetHostIF (\"USB\", \"\");\r\n"
         "  Project.SetDevice (\"B\");\r\n"
         "  Project.AddSvdFile (\"a.svd\");\r\n"
         "  Project.AddSvdFile (\"b.svd\");\r\n"
         "  Util.Log (\"Project.SetHostIF (\");\r\n"
         "  Project.SetDevice (\"C\");\r\n");
    QStringList names;
    project()->FindDuplicateProjectCommands(names);
    EXPECT_EQ(names, QStringList{"Project.SetDevice"});
    // The device counts as unspecified although the script sets it: the fixture's action for
    // Project.SetDevice just records the call, so Target().settings keeps its default. The SVD
    // names in the script give no hint for the same reason.
    EXPECT_EQ(project()->BuildProjectHints(),
              (QStringList{"Project command specified twice: Project.SetDevice.",
                           "The target device has not been specified."}));
}

TEST_F(Hints, OrderOfTheHintsWithAnUnknownDevice)
{
    load("");
    project()->AddPendingWarning(QStringLiteral("Program file not found: /x/app.elf"));
    Target().symbols = {QStringLiteral("OS_Global"), QStringLiteral("pxCurrentTCB")};
    // SetUp leaves knownDevices empty, so isDeviceKnown answers false for this name.
    Target().settings.deviceName = QStringLiteral("NOPE");
    const QStringList hints = project()->BuildProjectHints();
    ASSERT_EQ(hints.size(), 4) << hints.join(u'\n').toStdString();
    EXPECT_EQ(hints[0], "Program file not found: /x/app.elf");
    EXPECT_TRUE(hints[1].startsWith("The target application seems to be using Vantix"));
    EXPECT_TRUE(hints[2].startsWith("The target application seems to be using FreeRTOS"));
    EXPECT_EQ(hints[3], "Target device NOPE is unknown.");

    // With RTOS awareness configured the program's symbols give no hint.
    Target().rtosLoaded = true;
    // The pending warning and the unknown device remain, 4 - 2 = 2. Building the list does not use
    // up the pending warning.
    EXPECT_EQ(project()->BuildProjectHints().size(), 2);
}

TEST_F(Hints, KnownDeviceChecks)
{
    load("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n");
    Target().settings.deviceName = QStringLiteral("QUELT_SIM_CM3");
    Target().knownDevices = {QStringLiteral("QUELT_SIM_CM3")};
    Target().corePluginLoaded = false;
    Target().fit = {true, false, true, true, true};
    // Called directly, because the script's Project.AddSvdFile would only be recorded and never
    // reach the project.
    project()->AddSvdFile(m_dir.filePath(QStringLiteral("missing1.svd")));
    project()->AddSvdFile(m_dir.filePath(QStringLiteral("missing2.svd")));
    // The catalogue's display texts (these records carry their number).
    const QString noRegisters =
        QStringLiteral("error (81): CPU register set description file not found - debugging w/o core registers. Check "
                       "setting of project command 'Project.AddSvdFile'.");
    const QStringList hints = project()->BuildProjectHints();
    // Two SVD paths that do not exist and an empty registerFile go in, and the same text comes out
    // three times: BuildProjectHints does not merge equal hints.
    EXPECT_EQ(hints.mid(0, 3), (QStringList{noRegisters, noRegisters, noRegisters}));
    ASSERT_EQ(hints.size(), 7) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(hints[3].contains("The core support plugin for the selected target could not be loaded."));
    EXPECT_EQ(hints[4], "error (11): This ELF file cannot be executed on the selected target.");
    EXPECT_EQ(hints[5], "error (12): The ELF file's data endianess does not match the target configuration.");
    EXPECT_EQ(hints[6], "error (13): The ELF file's instruction endianess does not match the target configuration.");

    // Logged once per text: five distinct texts now, none again, all after a
    // reopen.
    EXPECT_EQ(project()->CollectProjectHints(), 5);
    EXPECT_EQ(logged(noRegisters.mid(1)), 1); // the log capitalises the first letter
    EXPECT_EQ(project()->CollectProjectHints(), 0);
    load("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n");
    // One missing file is enough this time, as repeats of the text do not add to the count.
    project()->AddSvdFile(m_dir.filePath(QStringLiteral("missing1.svd")));
    EXPECT_EQ(project()->CollectProjectHints(), 5);

    // Everything in place: no hints.
    Target().registerFile = QStringLiteral("x.xml");
    Target().corePluginLoaded = true;
    // Compared with the first run the second, fourth and fifth values are flipped, and errors 11,
    // 12 and 13 are gone.
    Target().fit = {true, true, true, false, false};
    project()->ClearSvdFiles();
    project()->AddSvdFile(write(QStringLiteral("present.svd"), "<device/>"));
    EXPECT_EQ(project()->BuildProjectHints(), QStringList());
}

// A project of megabytes, most of it comments, is scanned in one pass; one
// past the size limit is refused before it is read.
TEST_F(Hints, LargeProjectsAreScannedOrRefused)
{
    // Quotes, braces, parentheses and comment marks are left unbalanced on purpose: a scanner that
    // read them as code would lose its place or count a SetDevice that is commented out.
    const QByteArray comment = "  // Project.SetDevice (\"X\"); don't { ( \"\\\\\" */\r\n"
                               "  /* OnProjectLoad ( \" ' */\r\n";
    QByteArray filler;
    // The loop overshoots by less than one comment, under 100 bytes, so the 1024 bytes held back
    // leave room for the lines added around the filler.
    while (filler.size() < kMaxProjectFileBytes - 1024)
        filler += comment;
    // The two SetDevice lines stand at opposite ends of the body, so the duplicate is found only
    // if the scan gets through all of the filler.
    const QString big = write(QStringLiteral("big.tqproj"), "void OnProjectLoad (void) {\r\n  Project.SetDevice (\"A\");\r\n"
                                                                + filler + "  Project.SetDevice (\"B\");\r\n}\r\n");
    ASSERT_LE(QFileInfo(big).size(), kMaxProjectFileBytes);
    project()->OpenProjectFile(big);
    ASSERT_TRUE(project()->IsLoadOk()) << GetLastScriptError().toStdString();
    QStringList names;
    project()->FindDuplicateProjectCommands(names);
    EXPECT_EQ(names, QStringList{"Project.SetDevice"});
    EXPECT_TRUE(project()->OnProjectLoadContains(QStringLiteral("Project.SetDevice (\"B\")")));

    // Sixteen megabytes: refused with a message, nothing of it loaded.
    QByteArray huge = "void OnProjectLoad (void) {\r\n";
    while (huge.size() < 16 * 1024 * 1024)
        huge += comment;
    // With the closing brace the script is as well formed as the big one, which leaves its size as
    // the reason for the refusal.
    huge += "}\r\n";
    project()->OpenProjectFile(write(QStringLiteral("huge.tqproj"), huge));
    EXPECT_FALSE(project()->IsLoadOk());
    EXPECT_TRUE(GetLastScriptError().contains(QLatin1String("project file too large")))
        << GetLastScriptError().toStdString();
    EXPECT_LT(LoadedScriptText().size(), kMaxProjectFileBytes); // nothing of it was read
    EXPECT_EQ(logged(QStringLiteral("project file too large")), 1);
}

} // namespace
