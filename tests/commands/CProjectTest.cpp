// The project object: opening (delayed and direct), closing, saving,
// composing lines, reporting script failures once, and its paths.
#include "ProjectTestSupport.h"

#include "commands/CommandIds.h"
#include "commands/NewProjectFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLibrary>
#include <QSignalSpy>

namespace {

using namespace project_test;

// Every signal of the project in the order it came, with its text.
class SignalLog {
public:
    // Hooks up the signals in the constructor, so a log hears only what happens after it was made;
    // the tests create it just before the step they check.
    explicit SignalLog(CProject* p)
    {
        // The bool is formatted as a number, so the expected lists say "Modified 0" for false and
        // "Modified 1" for true.
        QObject::connect(p, &CProject::ModifiedChanged, &m_context,
                         [this](bool m) { m_events << QStringLiteral("Modified %1").arg(m); });
        // One generic lambda serves the five signals that carry a path; the signal's member
        // pointer is passed as auto. The inner lambda keeps the bare name pointer, so callers must
        // pass text that outlives the connection, as the string literals below do.
        auto add = [this](const char* name, auto signal, CProject* project) {
            QObject::connect(project, signal, &m_context,
                             [this, name](const QString& path) { m_events << QLatin1String(name) + u' ' + path; });
        };
        add("AboutToClose", &CProject::AboutToClose, p);
        add("Closed", &CProject::Closed, p);
        add("AboutToOpen", &CProject::AboutToOpen, p);
        add("Opened", &CProject::Opened, p);
        add("Saved", &CProject::Saved, p);
    }
    QStringList events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    // Receiver of the connections. When the log goes, this object goes with it and Qt drops the
    // connections, so a project that lives longer does not call lambdas holding a dangling this.
    QObject m_context;
    QStringList m_events;
};

class Project : public ProjectFixture {};

TEST_F(Project, FirmwareProjectOnTheSimulatedDeviceOpensAndRuns)
{
    // The macro supplies elf, the path of the firmware program that is saved into the project and
    // expected again in the File.Open command below.
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    // Whether the device is known comes from the probe library's own table.
    QLibrary traxo(qtest_support::binDir() + QStringLiteral("/libTraxo_x64.so"));
    using GetIndex = int (*)(const char*);
    // resolve() loads the library on demand and gives null if the library or the symbol is not
    // there, which skips the test. The pointer stays usable after traxo is destroyed, because
    // QLibrary's destructor does not unload.
    const auto getIndex = reinterpret_cast<GetIndex>(traxo.resolve("TRAXOARM_DEVICE_GetIndex"));
    if (!getIndex)
        GTEST_SKIP() << "probe library not built";
    // The current services are copied and only isDeviceKnown is replaced, so the other services
    // stay as the fixture set them. A negative index counts as an unknown device.
    ProjectServices services = GetProjectServices();
    services.isDeviceKnown = [getIndex](const QString& device) { return getIndex(device.toLatin1().constData()) >= 0; };
    SetProjectServices(services);
    // These numbers come back as text in the script: 1 and 1 as "USB" and "SWD", 4000000 as "4
    // MHz". The test of new projects uses 2, 0 and 0, which are written as "IP", "JTAG" and
    // "Automatic".
    Target().settings = {QStringLiteral("QUELT_SIM_CM3"), 1, 1, 4000000};
    Target().registerFile = QStringLiteral("$(InstallDir)/data/Cortex-M3.xml");

    // A new project for the device and the program, saved, with an event
    // function of the user's added.
    project()->SetFileTime(elf);
    const QString path = m_dir.filePath(QStringLiteral("fw.tqproj"));
    ASSERT_TRUE(project()->Save(path));
    QByteArray bytes = ReadFileBytes(path);
    // Added with the same \r\n line ends the save writes. It makes the AfterTargetHalt handler
    // exist later on, while the target reset handler, which nobody wrote, must be reported as
    // undefined.
    bytes += "void AfterTargetHalt (void) {\r\n}\r\n";
    write(QStringLiteral("fw.tqproj"), bytes);
    project()->Close();
    // Drops the interpreter as well as the project, so that the handlers found further down can
    // only come from reading the file again.
    ReleaseScriptInterpreter();

    SignalLog log(project());
    // The spy must exist before RequestOpen, and wait() runs the event loop in which the delayed
    // open takes place.
    QSignalSpy opened(project(), &CProject::Opened);
    project()->RequestOpen(path);
    ASSERT_TRUE(opened.wait(5000));
    // The open closes first (no project: no close signals), then loads.
    EXPECT_EQ(log.events(), (QStringList{"Modified 0", "Modified 0", "AboutToOpen " + path, "Opened " + path}));
    EXPECT_TRUE(project()->IsLoadOk()) << GetLastScriptError().toStdString();
    EXPECT_EQ(project()->GetProjectFilePath(), path);

    ASSERT_EQ(RunScriptEventHandler(EVENT_ON_PROJECT_LOAD), 0) << GetLastScriptError().toStdString();
    // Commands in the order the script ran them, arguments joined by a bar. "USB|" therefore means
    // the interface USB with an empty second argument.
    EXPECT_EQ(Ran(), (QStringList{"Project.SetDevice QUELT_SIM_CM3", "Project.SetHostIF USB|",
                                  "Project.SetTargetIF SWD", "Project.SetTIFSpeed 4 MHz",
                                  "Project.AddPathSubstitute " + m_dir.path() + "|$(ProjectDir)",
                                  "File.Open " + elf}));
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_ON_PROJECT_LOAD));
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_AFTER_TARGET_HALT));
    EXPECT_FALSE(IsScriptEventHandlerDefined(EVENT_TARGET_RESET));
    EXPECT_EQ(project()->BuildProjectHints(), QStringList());

    // A device the library does not know is a hint.
    Target().settings.deviceName = QStringLiteral("NO_SUCH_DEVICE");
    EXPECT_EQ(project()->BuildProjectHints(), QStringList{"Target device NO_SUCH_DEVICE is unknown."});
    // CollectProjectHints gives the number of hints where BuildProjectHints gives their texts, so
    // the one unknown device counts as 1.
    EXPECT_EQ(project()->CollectProjectHints(), 1);
}

TEST_F(Project, OpenSignalsAndFailures)
{
    SignalLog log(project());
    const QString missing = m_dir.filePath(QStringLiteral("missing.tqproj"));
    project()->OpenProjectFile(missing);
    // The log capitalises the first letter.
    EXPECT_EQ(log.events(), (QStringList{"Modified 0", "AboutToOpen " + missing, "Opened " + missing}));
    // Opened was emitted although the file does not exist. The signal tells that the attempt is
    // over; whether it worked is known only from IsLoadOk.
    EXPECT_FALSE(project()->IsLoadOk());
    EXPECT_EQ(logged(QStringLiteral("File not found")), 1);

    const QString a = write(QStringLiteral("a.tqproj"), "void OnProjectLoad (void) { }\r\n");
    const QString b = write(QStringLiteral("b.tqproj"), "int broken\r\n");
    project()->OpenProjectFile(a);
    EXPECT_TRUE(project()->IsLoadOk());
    log.clear();
    // Another project over an open one: the open closes the first itself.
    project()->OpenProjectFile(b);
    // The close signals both carry the old path, with the modified state reset between them. The
    // second "Modified 0" belongs to the open of b, just as in the open without a project above.
    EXPECT_EQ(log.events(), (QStringList{"AboutToClose " + a, "Modified 0", "Closed " + a, "Modified 0",
                                         "AboutToOpen " + b, "Opened " + b}));
    EXPECT_FALSE(project()->IsLoadOk());
    // The same failure is logged once until the project closes.
    EXPECT_EQ(logged(QStringLiteral("Script interpretation failure: ")), 1);
    // False because this failure has already been reported. Close forgets that and also sets the
    // load state back to good, so opening b again logs the failure a second time.
    EXPECT_FALSE(project()->ReportScriptError());
    project()->Close();
    EXPECT_TRUE(project()->IsLoadOk());
    project()->OpenProjectFile(b);
    EXPECT_EQ(logged(QStringLiteral("Script interpretation failure: ")), 2);
    EXPECT_TRUE(m_capture.lines().filter(QStringLiteral("Script interpretation failure: ")).last().contains(
        QStringLiteral(" at line 2, column ")))
        << m_capture.lines().join(u'\n').toStdString();
}

// Shared with the test through globals, because OpenWhileRunning is a template argument of the
// script adapter and so a plain function that cannot capture anything.
int g_openAttempts = 0;
QString g_openPath;

// Runs as the callback of Util.Log, inside the script function f. It returns 1 if the requested
// path is still pending after the attempts; f passes that on, so the test reads it as its result.
int OpenWhileRunning(const char*)
{
    // The delayed open is due while this function runs: it must wait.
    CProject::Instance()->RequestOpen(g_openPath);
    // Calls the timeout handler by hand instead of waiting for a timer, so the outcome does not
    // depend on timing. Each of the three calls must leave the open pending.
    for (int i = 0; i < 3; ++i) {
        CProject::Instance()->OnOpenTimeout();
        ++g_openAttempts;
    }
    return CProject::Instance()->GetPendingOpenPath() == g_openPath ? 1 : 0;
}

TEST_F(Project, DelayedOpenWaitsForTheRunningFunction)
{
    SetCommandScriptCallback(Id("Util.Log"), &ScriptNativeAdapter<&OpenWhileRunning>);
    g_openPath = write(QStringLiteral("next.tqproj"), "void OnProjectLoad (void) { }\r\nvoid DebugStart (void) { }\r\n");
    ASSERT_EQ(LoadScriptText("int f(int a) { return Util.Log(\"x\"); }\n"), 0);
    QSignalSpy opened(project(), &CProject::Opened);
    qint64 result = 0;
    EXPECT_EQ(RunScriptFunctionWithArgs("f", {QVariant(1)}, &result), 0);
    // Removed before the ASSERT below can leave the test early; otherwise Util.Log would go on
    // requesting opens in later tests.
    SetCommandScriptCallback(Id("Util.Log"), nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_openAttempts, 3);
    // Nothing has opened while f ran. Only the wait below lets the event loop carry out the
    // pending open, which then clears the pending path.
    EXPECT_EQ(opened.count(), 0);
    ASSERT_TRUE(opened.wait(5000));
    EXPECT_TRUE(project()->GetPendingOpenPath().isEmpty());
    // DebugStart is defined in next.tqproj but not in the text loaded before, so its presence
    // shows that the script was really replaced.
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_DEBUG_START));
}

TEST_F(Project, Paths)
{
    // The user file name is the path cut at its last dot plus ".tqproj.user". Without a dot the
    // result is empty. In "/p.d/app" the only dot is in the folder name, so the cut leaves "/p"
    // and the result is "/p.tqproj.user".
    const struct {
        const char* path;
        const char* user;
    } cases[] = {
        {"/p/app.tqproj", "/p/app.tqproj.user"},
        {"/p/app", ""},
        {"/p.d/app", "/p.tqproj.user"}, // the last dot of the whole path
        {"/p/app.v2.tqproj", "/p/app.v2.tqproj.user"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProject::MakeUserFilePath(QString::fromLatin1(c.path)), QString::fromLatin1(c.user)) << c.path;

    const QString path = write(QStringLiteral("board.tqproj"), "void OnProjectLoad (void) { }\n");
    project()->OpenProjectFile(path);
    // Empty as long as no settings file exists. An empty file beside the project with the same
    // base name, board.traxo for board.tqproj, is enough to be found.
    EXPECT_EQ(project()->FindProbeSettingsFile(), QString());
    const QString settings = write(QStringLiteral("board.traxo"), "");
    EXPECT_EQ(project()->FindProbeSettingsFile(), settings);
    EXPECT_EQ(project()->GetProjectDirectory(), m_dir.path());

    // SVD files tell the register windows; a close clears everything.
    project()->AddSvdFile(QString());
    project()->AddSvdFile(QStringLiteral("a.svd"));
    // Two adds but one notification: the empty name does not reach the register windows.
    EXPECT_EQ(Target().registerInits, 1);
    project()->SetFileTime(settings);
    EXPECT_TRUE(project()->GetFileTime().isValid());
    project()->SetCorePluginPath(QStringLiteral("/x/Core.so"));
    project()->AddPendingWarning(QStringLiteral("w"));
    project()->Close();
    EXPECT_TRUE(project()->GetSvdFiles().isEmpty());
    EXPECT_TRUE(project()->GetFilePath().isEmpty());
    EXPECT_FALSE(project()->GetFileTime().isValid());
    EXPECT_TRUE(project()->GetCorePluginPath().isEmpty());
    EXPECT_TRUE(project()->GetPendingWarnings().isEmpty());
    EXPECT_TRUE(project()->GetProjectFilePath().isEmpty());
}

TEST_F(Project, SavingNewAndNeverSavedProjects)
{
    Target().settings = {QStringLiteral("QUELT_SIM_CM4"), 2, 0, 0};
    project()->AddSvdFile(QStringLiteral("/opt/x/periph.svd"));

    // Nothing loaded: a complete new file.
    const QString fresh = m_dir.filePath(QStringLiteral("fresh.tqproj"));
    ASSERT_TRUE(project()->Save(fresh));
    const QByteArray bytes = ReadFileBytes(fresh);
    // Equal counts mean that no \n stands without a \r before it, so the whole file has \r\n line
    // ends.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    EXPECT_TRUE(bytes.contains("void OnProjectLoad (void) {\r\n"
                               "  //\r\n  // Dialog-generated settings\r\n  //\r\n"
                               "  Project.SetDevice (\"QUELT_SIM_CM4\");\r\n"
                               "  Project.SetHostIF (\"IP\", \"\");\r\n"
                               "  Project.SetTargetIF (\"JTAG\");\r\n"
                               "  Project.SetTIFSpeed (\"Automatic\");\r\n"
                               "  Project.AddSvdFile (\"/opt/x/periph.svd\");\r\n"
                               "  //\r\n  // User settings\r\n  //\r\n}\r\n"))
        << bytes.constData();
    EXPECT_TRUE(bytes.contains("File          : " + fresh.toUtf8()));
    EXPECT_FALSE(project()->IsModified());

    // A wizard project (no path yet) saved the first time gets the program.
    project()->Close();
    EXPECT_EQ(project()->LoadNewProject({QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM4\");")}), 0);
    // A project that exists only in memory counts as modified from the start; the first successful
    // save clears that.
    EXPECT_TRUE(project()->IsModified());
    project()->SetFileTime(m_dir.filePath(QStringLiteral("app.elf")));
    const QString first = m_dir.filePath(QStringLiteral("first.tqproj"));
    SetCurrentProjectFilePath(first); // as the save-as dialog leaves it
    ASSERT_TRUE(project()->Save(first));
    // ReadTextFile returns lines ending in a bare \n, so the patterns below use \n where the check
    // on raw bytes above needed \r\n.
    const QString text = ReadTextFile(first);
    // One substitute line: substitutes match folders in any letter case.
    EXPECT_TRUE(text.contains(QStringLiteral("  Project.AddPathSubstitute (\"%1\", \"$(ProjectDir)\");\n"
                                             "  Project.SetDevice (\"QUELT_SIM_CM4\");\n"
                                             "  //\n  // User settings\n  //\n"
                                             "  File.Open (\"$(ProjectDir)/app.elf\");\n}\n")
                                  .arg(m_dir.path())))
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Project.AddPathSubstitute")), 1);
    // Its header names the file it was saved as.
    EXPECT_TRUE(text.contains(QStringLiteral("File          : ") + first + u' ')) << text.left(600).toStdString();
    EXPECT_FALSE(project()->IsModified());

    // A write that cannot happen fails and leaves the project modified.
    project()->SetModified(true);
    // Save does not create missing folders. It returns false here, and the modified state
    // survives, so the unsaved changes are still known.
    EXPECT_FALSE(project()->Save(m_dir.filePath(QStringLiteral("no/such/dir/p.tqproj"))));
    EXPECT_TRUE(project()->IsModified());
}

// Saved with Save Project As under another name: the folder-to-$(ProjectDir)
// substitute of the old folder is not written as that folder replaced by
// itself, and the header names the new file.
TEST_F(Project, SaveAsUnderAnotherNameOrFolder)
{
    EXPECT_EQ(project()->LoadNewProject({QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM4\");")}), 0);
    project()->SetFileTime(m_dir.filePath(QStringLiteral("app.elf")));
    const QString first = m_dir.filePath(QStringLiteral("first.tqproj"));
    SetCurrentProjectFilePath(first);
    ASSERT_TRUE(project()->Save(first));
    // Made beforehand, since a save into a folder that does not exist fails.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Other/deeper")));
    const QString selfSubstitute = QStringLiteral("Project.AddPathSubstitute (\"%1\", \"%1\")").arg(m_dir.path());
    // app.elf lies in the old project folder. Moved to Other/deeper, the project no longer has the
    // program at or below its own folder, so the path is written whole and no substitute is
    // needed. Renamed within the folder, it keeps both $(ProjectDir) and the substitute line.
    const struct {
        const char* where;
        QString path;
        QString program;    // the File.Open name written
        QString substitute; // the substitute line written, or empty for none
    } cases[] = {
        {"another folder below", m_dir.filePath(QStringLiteral("Other/deeper/moved.tqproj")),
         m_dir.filePath(QStringLiteral("app.elf")), QString()},
        {"the same folder", m_dir.filePath(QStringLiteral("renamed.tqproj")), QStringLiteral("$(ProjectDir)/app.elf"),
         QStringLiteral("Project.AddPathSubstitute (\"%1\", \"$(ProjectDir)\")").arg(m_dir.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Each saved from the first file.
        SetCurrentProjectFilePath(first);
        ASSERT_TRUE(project()->Save(c.path));
        const QString text = ReadTextFile(c.path);
        EXPECT_FALSE(text.contains(selfSubstitute)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("File.Open (\"") + c.program + QStringLiteral("\")")))
            << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("Project.AddPathSubstitute")), c.substitute.isEmpty() ? 0 : 1);
        if (!c.substitute.isEmpty())
            EXPECT_TRUE(text.contains(c.substitute)) << text.toStdString();
        // The blank after the path ends the match, so a longer path that merely begins with this
        // one would not pass.
        EXPECT_TRUE(text.contains(QStringLiteral("File          : ") + c.path + u' ')) << text.left(600).toStdString();
        // The old file name must be gone from the whole text, the header included.
        EXPECT_FALSE(text.contains(first)) << text.toStdString();
    }
}

TEST_F(Project, CommandLineProject)
{
    StartupOptions options;
    QStringList lines;
    // Each row leaves out one required argument and names it as the message does; the first row,
    // without a device, must log that "device" is missing. The texts differ, so each is expected
    // exactly once.
    const struct {
        const char* device;
        const char* host;
        const char* tif;
        const char* missing;
    } missing[] = {
        {"", "USB", "SWD", "device"},
        {"QUELT_SIM_CM3", "", "SWD", "host interface"},
        {"QUELT_SIM_CM3", "USB", "", "target interface"},
    };
    for (const auto& m : missing) {
        options.device = QLatin1String(m.device);
        options.hostInterface = QLatin1String(m.host);
        options.targetInterface = QLatin1String(m.tif);
        EXPECT_FALSE(project()->CreateProjectFromCommandLine(options, lines));
        EXPECT_EQ(logged(QStringLiteral("Failed to create project from command line arguments: required argument "
                                        "\"%1\" is missing.")
                             .arg(QLatin1String(m.missing))),
                  1);
    }
    // A refused call must leave the caller's list untouched.
    EXPECT_TRUE(lines.isEmpty());

    // Composing lines leaves what File.Open's last run reported.
    SetCommandError(CommandId::FileOpen, QStringLiteral("File not found"), QString());

    options.device = QStringLiteral("QUELT_SIM_CM3");
    options.hostInterface = QStringLiteral("IP");
    options.hostId = QStringLiteral("localhost:1234");
    options.targetInterface = QStringLiteral("SWD");
    options.jtagConfig = QStringLiteral("1,2,3"); // not two parts: left out
    options.programFile = QStringLiteral("/fw/app.elf");
    Target().registerFile = QStringLiteral("$(InstallDir)/data/Cortex-M3.xml");
    ASSERT_TRUE(project()->CreateProjectFromCommandLine(options, lines));
    // The exact list also shows what is left out: no JTAG line for the three-part value and no
    // speed line, as no speed was given. The register file comes from the target, not from the
    // options.
    EXPECT_EQ(lines, (QStringList{"Project.SetDevice (\"QUELT_SIM_CM3\");",
                                  "Project.SetHostIF (\"IP\", \"localhost:1234\");", "Project.SetTargetIF (\"SWD\");",
                                  "Project.AddSvdFile (\"$(InstallDir)/data/Cortex-M3.xml\");",
                                  "File.Open (\"/fw/app.elf\");"}));
    EXPECT_EQ(GetCommandErrorText(CommandId::FileOpen), QStringLiteral("File not found"));
    // Emptied so that the lines found next can only stem from the second call. "1,4" has two parts
    // and becomes two numbers, while the speed is passed on as quoted text.
    lines.clear();
    options.jtagConfig = QStringLiteral("1,4");
    options.speed = QStringLiteral("4000");
    ASSERT_TRUE(project()->CreateProjectFromCommandLine(options, lines));
    EXPECT_TRUE(lines.contains("Project.SetJTAGConfig (1, 4);")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains("Project.SetTIFSpeed (\"4000\");")) << lines.join(u'\n').toStdString();

    // A project made from the command line merges those lines at every save.
    const QString path = write(QStringLiteral("cl.tqproj"), "void OnProjectLoad (void) {\r\n"
                                                           "  //\r\n  // Dialog-generated settings\r\n  //\r\n"
                                                           "  Project.SetDevice (\"OLD\");\r\n"
                                                           "  //\r\n  // User settings\r\n  //\r\n}\r\n");
    project()->OpenProjectFile(path);
    project()->SetCommandLineProject(true);
    // The save takes its lines from these global options. They are put back before the result is
    // asserted, since a failing ASSERT returns at once and would leave them set for later tests;
    // that is why the result is kept in saved.
    SetStartupOptions(options);
    const bool saved = project()->Save(path);
    SetStartupOptions(DefaultStartupOptions());
    ASSERT_TRUE(saved);
    const QString text = ReadTextFile(path);
    EXPECT_FALSE(text.contains(QStringLiteral("OLD")));
    // Exactly one device line: the command line's value replaces the old one instead of being
    // added beside it.
    EXPECT_EQ(text.count(QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM3\");")), 1);
    // File.Open goes below the user settings heading, not among the dialog-generated lines.
    EXPECT_TRUE(text.contains(QStringLiteral("  //\n  // User settings\n  //\n  File.Open (\"/fw/app.elf\");\n}")))
        << text.toStdString();
}

} // namespace
