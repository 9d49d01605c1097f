// A project kept in its own folder, opened with -project from a program
// started elsewhere: the program file, the board's SVD file and the
// sources lie beside the project and are named through $(ProjectDir), by
// a name relative to the project, and through a path substitute. The
// program's own service installation finds all three; after a save the
// project opens again and still finds them.
#include "tests/app/AppRoadFixture.h"
#include "tests/support/RepeatedText.h"

#include "commands/CProject.h"
#include "commands/ScriptInterrupt.h"
#include "commands/ScriptHost.h"
#include "foundation/FileServices.h"
#include "ui/ItemDataRoles.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

using namespace app_road;

class ProjectFolderRoad : public AppRoad {
protected:
    // Built as if on another machine: its sources are recorded under
    // /build-host, which does not exist here.
    QString FirmwareName() const override { return QStringLiteral("cm3_moved.elf"); }
    QString ShotSuite() const override { return QStringLiteral("ProjectFolderRoad"); }
    QStringList ProgramArguments() const override
    {
        return {QStringLiteral("quelt"), QStringLiteral("-project"), m_projectPath};
    }
    // Whether the project's OnProjectLoad opens the program itself.
    virtual bool ProjectOpensTheProgram() const { return true; }
    // How the project names its register file.
    virtual QString SvdName() const { return QStringLiteral("board.svd"); }
    // Functions of the project besides OnProjectLoad.
    virtual QString MoreFunctions() const { return {}; }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(QDir(m_folder.path()).canonicalPath(), QDir::current().canonicalPath());
        const QString elf = qtest_support::firmwarePath(FirmwareName());
        const QString svd = qtest_support::binDir() + QStringLiteral("/Config/SVD/QUELT_SIM_CM4.svd");
        if (elf.isEmpty() || !QFileInfo::exists(svd))
            GTEST_SKIP() << "test firmware or the board's SVD file not built";
        // The sources the compiler saw (addr2line names them under the
        // build machine's folder) are copied below the project, and the
        // project reads them there.
        const QString addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (addr2line.isEmpty() || nm.isEmpty())
            GTEST_SKIP() << "the Arm binutils are not installed";
        FirmwareFacts probe;
        probe.elf = elf;
        probe.nm = nm;
        const QString where = qtest_support::runTool(
                                  addr2line, {QStringLiteral("-e"), elf,
                                              QStringLiteral("0x") + QString::number(probe.SymbolAddress(QStringLiteral("main")), 16)})
                                  .trimmed()
                                  .section(QLatin1Char(':'), 0, 0);
        const QString buildHost = QStringLiteral("/build-host/");
        ASSERT_TRUE(where.startsWith(buildHost)) << where.toStdString();
        ASSERT_FALSE(QFileInfo::exists(where));
        m_recordedFolder = QFileInfo(where).path();
        m_mainFile = QFileInfo(where).fileName();
        const QDir project(m_folder.path());
        ASSERT_TRUE(project.mkpath(QStringLiteral("src")));
        ASSERT_TRUE(QFile::copy(qtest_support::sourceDir() + QStringLiteral("/firmware/") + where.mid(buildHost.size()),
                                project.filePath(QStringLiteral("src/") + m_mainFile)));
        ASSERT_TRUE(QFile::copy(elf, project.filePath(QStringLiteral("app.elf"))));
        ASSERT_TRUE(QFile::copy(svd, project.filePath(QStringLiteral("board.svd"))));
        m_projectPath = project.filePath(QStringLiteral("board.tqproj"));
        const QString text = QStringLiteral("void OnProjectLoad (void) {\r\n"
                                            "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                            "  Project.SetHostIF (\"USB\", \"\");\r\n"
                                            "  Project.SetTargetIF (\"SWD\");\r\n"
                                            "  Project.SetTIFSpeed (\"4 MHz\");\r\n"
                                            "  Project.AddSvdFile (\"%4\");\r\n"
                                            "  Project.AddPathSubstitute (\"%1\", \"$(ProjectDir)/src\");\r\n"
                                            "%2"
                                            "  Util.Log (\"%3\");\r\n"
                                            "}\r\n"
                                            "%5")
                                 .arg(m_recordedFolder,
                                      ProjectOpensTheProgram()
                                          ? QStringLiteral("  File.Open (\"$(ProjectDir)/app.elf\");\r\n")
                                          : QString(),
                                      QLatin1String(kLoadMarker), SvdName(), MoreFunctions());
        ASSERT_TRUE(WriteTextFile(m_projectPath, text, false));
        AppRoad::SetUp();
    }

    // The program, SVD file and the halt's source file all come from the
    // project's folder.
    void ExpectEverythingFromTheProjectFolder(const char* step, bool sources)
    {
        SCOPED_TRACE(step);
        const QString folder = QDir(m_folder.path()).canonicalPath();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo(session->ProgramFilePath()).canonicalFilePath()
                        == folder + QStringLiteral("/app.elf")
                    && IsCorePluginLoaded();
            },
            kRoadLimitMs))
            << "program: " << session->ProgramFilePath().toStdString() << "\n"
            << Console()->GetText().toStdString();
        const QStringList svdFiles = CProject::Instance()->GetSvdFiles();
        EXPECT_TRUE(std::any_of(svdFiles.cbegin(), svdFiles.cend(),
                                [&](const QString& path) {
                                    return QFileInfo(path).canonicalFilePath() == folder + QStringLiteral("/board.svd");
                                }))
            << svdFiles.join(QStringLiteral(", ")).toStdString();
        EXPECT_FALSE(Console()->GetText().contains(QStringLiteral("File not found"))) << Console()->GetText().toStdString();

        StartWithTheButton();
        ASSERT_FALSE(HasFatalFailure());
        if (sources) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return QFileInfo(Source()->GetActiveFile().path).canonicalFilePath()
                        == folder + QStringLiteral("/src/") + m_mainFile;
                },
                kRoadLimitMs))
                << "source shown: " << Source()->GetActiveFile().path.toStdString() << "\n"
                << Console()->GetText().toStdString();
        }
        QTest::keyClick(main, Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
    }

    // The line the project's OnProjectLoad prints, once for each run.
    static constexpr char kLoadMarker[] = "board project loaded";
    int LoadRuns() const
    {
        const QStringList lines = Console()->GetText().split(QLatin1Char('\n'));
        return int(std::count_if(lines.cbegin(), lines.cend(),
                                 [](const QString& line) { return line.trimmed() == QLatin1String(kLoadMarker); }));
    }

    QTemporaryDir m_folder;
    QString m_projectPath;
    QString m_recordedFolder;
    QString m_mainFile;
};

TEST_F(ProjectFolderRoad, ProgramSvdAndSourcesAreFoundBesideTheProjectAlsoAfterASave)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ExpectEverythingFromTheProjectFolder("opened with -project", true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(questions.isEmpty()) << questions.join(QStringLiteral(" | ")).toStdString();
    // The board's SVD file is read once for the project's open.
    const QString board = QDir(m_folder.path()).filePath(QStringLiteral("board.svd"));
    EXPECT_EQ(CRegisterTree::FileReadCount(board), 1);
    Shot(QStringLiteral("opened"));

    // Saved, closed and opened again.
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.SaveProjectAs (\"") + m_projectPath
                                                + QStringLiteral("\")"),
                                            QStringLiteral("File.SaveProjectAs")));
    const QString saved = ReadTextFile(m_projectPath);
    EXPECT_TRUE(saved.contains(QStringLiteral("File.Open (\"$(ProjectDir)/app.elf\")"))) << saved.toStdString();
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.NewProject ()"), QStringLiteral("File.NewProject")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath().isEmpty(); }, kRoadLimitMs));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + m_projectPath + QStringLiteral("\")"),
                                            QStringLiteral("File.Open")));
    // The program and the SVD file again.
    ExpectEverythingFromTheProjectFolder("opened again after the save", false);
    EXPECT_EQ(CRegisterTree::FileReadCount(board), 1) << "the file, unchanged, is not read again";
    Shot(QStringLiteral("reopened"));
}

// The project names everything through $(ProjectDir) and is saved with
// Save Project As into another folder: opened from there it finds its
// program, register file and sources where they were. Below the new folder
// they stay $(ProjectDir) names, elsewhere they are written whole.
class ProjectSavedElsewhere : public ProjectFolderRoad {
protected:
    QString SvdName() const override { return QStringLiteral("$(ProjectDir)/board.svd"); }
};

TEST_F(ProjectSavedElsewhere, OpensFromItsNewFolderWithItsProgram)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ExpectEverythingFromTheProjectFolder("opened with -project", false);
    ASSERT_FALSE(HasFatalFailure());

    QTemporaryDir beside;
    ASSERT_TRUE(beside.isValid());
    const QDir project(m_folder.path());
    QDir above = project;
    ASSERT_TRUE(above.cdUp());
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const struct {
        const char* where;
        QString path;
        QString program; // the File.Open name the saved project holds
    } cases[] = {
        {"a folder beside", QDir(beside.path()).filePath(QStringLiteral("moved.tqproj")),
         project.filePath(QStringLiteral("app.elf"))},
        {"the folder above", above.filePath(QStringLiteral("quelt-moved-") + pid + QStringLiteral(".tqproj")),
         QStringLiteral("$(ProjectDir)/") + project.dirName() + QStringLiteral("/app.elf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QString from = CurrentProjectFilePath();
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.SaveProjectAs (\"") + c.path + QStringLiteral("\")"),
                                                QStringLiteral("File.SaveProjectAs")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(c.path); }, kRoadLimitMs));
        const QString saved = ReadTextFile(c.path);
        EXPECT_TRUE(saved.contains(QStringLiteral("File.Open (\"") + c.program + QStringLiteral("\")"))) << saved.toStdString();
        // The sources' folder of the path substitute, said the same way.
        const QString sources = QString(c.program).replace(QStringLiteral("/app.elf"), QStringLiteral("/src"));
        EXPECT_TRUE(saved.contains(QStringLiteral("Project.AddPathSubstitute (\"%1\", \"%2\")").arg(m_recordedFolder, sources)))
            << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("$(ProjectDir)/app.elf"))) << saved.toStdString();
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.NewProject ()"), QStringLiteral("File.NewProject")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath().isEmpty(); }, kRoadLimitMs));
        const qsizetype said = Console()->GetText().size();
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + c.path + QStringLiteral("\")"),
                                                QStringLiteral("File.Open (\"") + c.path));
        ExpectEverythingFromTheProjectFolder("opened from its new folder", false);
        EXPECT_FALSE(Console()->GetText().mid(said).contains(QStringLiteral("not found"), Qt::CaseInsensitive))
            << Console()->GetText().mid(said).toStdString();
        EXPECT_EQ(CurrentProjectFilePath(), c.path) << "saved from " << from.toStdString();
        // The next save is made from the project's own folder again.
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + m_projectPath + QStringLiteral("\")"),
                                                QStringLiteral("File.Open (\"") + m_projectPath));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return CurrentProjectFilePath() == m_projectPath && !session->ProgramFilePath().isEmpty(); },
            kRoadLimitMs));
    }
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.NewProject ()"), QStringLiteral("File.NewProject")));
    for (const auto& c : cases) {
        QFile::remove(c.path);
        QFile::remove(CProject::MakeUserFilePath(c.path));
    }
}

// The project's user file names the document the last run left open: after
// a restart that document is the one shown, with its text, and the PC line
// is marked in it at the halt, after a step and after Show.Source.
class ProjectReopenedAfterARestart : public ProjectFolderRoad {
protected:
    void ExpectTheMainFileShownAtThePc(const char* step)
    {
        SCOPED_TRACE(step);
        ExpectCodeViewsAtPc(step);
        ASSERT_FALSE(HasFatalFailure());
        const QString file = QDir(m_folder.path()).filePath(QStringLiteral("src/") + m_mainFile);
        const qsizetype lines = ReadTextFile(file).count(QLatin1Char('\n'));
        EXPECT_GE(Source()->ui.textEditor->GetLineCount(), int(lines)) << "the document's text is not shown";
        EXPECT_EQ(Source()->GetOpenDocs().size(), 1);
        EXPECT_EQ(Source()->ui.tabWidget->tabText(Source()->ui.tabWidget->currentIndex()).remove(u'&'), m_mainFile);
    }
};

TEST_F(ProjectReopenedAfterARestart, ShowsTheDocumentOfItsUserFileAtThePc)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ExpectEverythingFromTheProjectFolder("first run", true);
    ASSERT_FALSE(HasFatalFailure());
    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString userFile = ReadTextFile(CProject::MakeUserFilePath(m_projectPath));
    ASSERT_TRUE(userFile.contains(QStringLiteral("OpenDocument=\"") + m_mainFile)) << userFile.toStdString();

    RestartTheProgram();
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->ProgramFilePath().isEmpty() && IsCorePluginLoaded(); },
                                kRoadLimitMs))
        << Console()->GetText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Source()->GetOpenDocs().size() == 1; }, kRoadLimitMs));
    EXPECT_EQ(QFileInfo(Source()->GetActiveFile().path).fileName(), m_mainFile) << "the reopened document is not shown";
    Shot(QStringLiteral("restarted"));
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    ExpectTheMainFileShownAtThePc("halted at main");
    Shot(QStringLiteral("restarted-halted-at-main"));
    StepOverWithTheButton("a step");
    ASSERT_FALSE(HasFatalFailure());
    ExpectTheMainFileShownAtThePc("after a step");
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Show.Source (\"main\")"), QStringLiteral("Show.Source")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(Source()->GetActiveFile().path).fileName() == m_mainFile; }, kRoadLimitMs));
    EXPECT_GT(Source()->ui.textEditor->GetLineCount(), 1);
    Shot(QStringLiteral("restarted-after-step"));
    QTest::keyClick(main, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
}

// A project whose user file holds watch expressions far too long to be one
// (chains of 100,000 and 1,000,000 terms, as a script or an editor may have
// written them) among others: the project opens, each of the two is dropped
// with the reason in the console, the others are watched with their own
// settings, and the file the exit writes holds them no more, so the next
// start opens the project as cleanly.
class ProjectWithTooComplexWatches : public ProjectFolderRoad {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // A million terms of one letter keep the file below the size the
        // program reads at all (4 MiB).
        using qtest_support::RepeatedText;
        const QString lines = QStringLiteral("OpenWindow=\"Watched Data\", DockArea=RIGHT, x=0, y=0, w=420, h=500\r\n"
                                             "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=900, h=250\r\n"
                                             "WatchedExpression=\"g_counter\"\r\n"
                                             "WatchedExpression=\"%1\"\r\n"
                                             "WatchedExpression=\"%2\", DisplayFormat=DISPLAY_FORMAT_BINARY\r\n"
                                             "WatchedExpression=\"g_array[1]\", DisplayFormat=DISPLAY_FORMAT_HEX\r\n")
                                  .arg(RepeatedText("main", "+main", 99999), RepeatedText("x", "+x", 999999));
        ASSERT_TRUE(WriteTextFile(QDir(m_folder.path()).filePath(QStringLiteral("board.tqproj.user")), lines, false));
        ProjectFolderRoad::SetUp();
    }

    QStringList Watched() const
    {
        QStringList texts;
        if (auto* watch = qobject_cast<CWatchWindow*>(main->watchWindow)) {
            for (const CExpression& e : watch->GetWatchModel()->expressions)
                texts << e.GetText();
        }
        return texts;
    }

    int Refusals() const
    {
        return int(Console()->GetText().count(QStringLiteral("cannot be watched: expression too complex")));
    }

    void ExpectTheTwoWatched(const char* step)
    {
        SCOPED_TRACE(step);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Watched().size() == 2; }, kRoadLimitMs))
            << Watched().join(QStringLiteral(" | ")).left(300).toStdString() << "\n"
            << Console()->GetText().right(2000).toStdString();
        EXPECT_EQ(Watched(), (QStringList{"g_counter", "g_array[1]"}));
        auto* watch = qobject_cast<CWatchWindow*>(main->watchWindow);
        EXPECT_EQ(watch->GetWatchModel()->index(0, 0).data(DisplayFormatRole).toInt(), 0);
        EXPECT_EQ(watch->GetWatchModel()->index(1, 0).data(DisplayFormatRole).toInt(), 16);
    }
};

TEST_F(ProjectWithTooComplexWatches, OpensWithoutThemAndWritesThemNoMore)
{
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ExpectTheTwoWatched("opened with -project");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Refusals() == 2; }, kRoadLimitMs))
        << Console()->GetText().right(600).toStdString();
    Shot(QStringLiteral("too-complex-watches-dropped"));
    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString userFile = ReadTextFile(CProject::MakeUserFilePath(m_projectPath));
    EXPECT_EQ(userFile.count(QStringLiteral("WatchedExpression=")), 2) << userFile.left(600).toStdString();
    EXPECT_LT(userFile.size(), 100000);

    RestartTheProgram();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ExpectTheTwoWatched("started again");
    EXPECT_EQ(Refusals(), 0);
}

// Project functions that poll, in a sleeping loop and on the target's halt,
// run from the console: Escape ends them where they wait, as the console's
// stop button does, says so, and the console takes commands again. A user's
// interruption is no fault of the project file.
class ProjectWithAPollingLoop : public ProjectFolderRoad {
protected:
    QString MoreFunctions() const override
    {
        return QStringLiteral("void Poll (void) {\r\n"
                              "  while (1) {\r\n"
                              "    Util.Sleep (10);\r\n"
                              "  }\r\n"
                              "}\r\n"
                              "void PollHalt (void) {\r\n"
                              "  while (Debug.IsHalted () == 0) {\r\n"
                              "  }\r\n"
                              "}\r\n");
    }

    // Runs the console line and presses Escape as soon as the function runs.
    void EscapeWhileItRuns(const QString& line)
    {
        // Escape as soon as the function runs: that is inside its first
        // wait, long before the interpreter lets the window's events through
        // itself.
        bool escaped = false;
        bool rescued = false;
        QTimer escape;
        escape.setInterval(0);
        QObject::connect(&escape, &QTimer::timeout, [&] {
            if (GetScriptHostState().callDepth == 0)
                return;
            escape.stop();
            escaped = true;
            QTest::keyClick(main, Qt::Key_Escape);
        });
        // Only what keeps a failing test from hanging: a run Escape did not
        // end is ended here, and the test fails.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            rescued = true;
            RequestScriptInterrupt();
        });
        const qsizetype said = Console()->GetText().size();
        escape.start();
        rescue.start(kRoadLimitMs);
        TypeInConsole(line);
        EXPECT_TRUE(escaped);
        EXPECT_FALSE(rescued) << "Escape did not end the loop";
        EXPECT_EQ(GetScriptHostState().callDepth, 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Console()->GetText().mid(said).contains(QStringLiteral("interrupted by the user")); },
            kRoadLimitMs))
            << Console()->GetText().mid(said).toStdString();
        rescue.stop();
        // No project warning for it, and the console runs the next command.
        const QStringList hints = CProject::Instance()->BuildProjectHints();
        EXPECT_TRUE(hints.filter(QStringLiteral("interrupted"), Qt::CaseInsensitive).isEmpty())
            << hints.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Util.Log (\"after the stop\")"),
                                                QStringLiteral("after the stop")));
        EXPECT_FALSE(questions.contains(QStringLiteral("Project File Warnings")))
            << questions.join(QStringLiteral(" | ")).toStdString();
    }
};

TEST_F(ProjectWithAPollingLoop, EscapeStopsItWhileItSleeps)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->ProgramFilePath().isEmpty() && IsCorePluginLoaded(); },
                                kRoadLimitMs))
        << Console()->GetText().toStdString();
    EscapeWhileItRuns(QStringLiteral("Script.Exec (\"Poll\")"));
}

TEST_F(ProjectWithAPollingLoop, EscapeStopsItWhileItWaitsForAHalt)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->ProgramFilePath().isEmpty() && IsCorePluginLoaded(); },
                                kRoadLimitMs))
        << Console()->GetText().toStdString();
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    QTest::keyClick(main, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy(); }, kRoadLimitMs));
    EscapeWhileItRuns(QStringLiteral("Script.Exec (\"PollHalt\")"));
    ASSERT_FALSE(HasFatalFailure());
    // The project's warnings are looked at again when the session starts
    // anew: none.
    QTest::keyClick(main, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
    StartWithTheButton();
    EXPECT_FALSE(questions.contains(QStringLiteral("Project File Warnings")))
        << questions.join(QStringLiteral(" | ")).toStdString();
}

// The project named on the command line whole, relative to the folder the
// program starts in, and through a parent folder: one open, one run of its
// OnProjectLoad, one path in the recent list.
class ProjectNamedAnyWay : public ProjectFolderRoad, public ::testing::WithParamInterface<const char*> {
protected:
    QStringList ProgramArguments() const override
    {
        return {QStringLiteral("quelt"), QStringLiteral("-project"), m_named};
    }

    void SetUp() override
    {
        m_startFolder = QDir::currentPath();
        ProjectFolderRoad::SetUp();
    }

    void TearDown() override
    {
        ProjectFolderRoad::TearDown();
        QDir::setCurrent(m_startFolder);
    }

    // The options are read again with the name as a user gives it, from
    // the folder the user is in.
    void NameTheProject()
    {
        const QDir folder(m_folder.path());
        const QString way = QString::fromLatin1(GetParam());
        if (way == QLatin1String("whole")) {
            m_named = m_projectPath;
        } else if (way == QLatin1String("relative")) {
            ASSERT_TRUE(QDir::setCurrent(folder.path()));
            m_named = QStringLiteral("board.tqproj");
        } else {
            ASSERT_TRUE(QDir::setCurrent(folder.filePath(QStringLiteral("src"))));
            m_named = QStringLiteral("../../") + folder.dirName() + QStringLiteral("/board.tqproj");
        }
        ASSERT_TRUE(QFileInfo(m_named).isFile()) << m_named.toStdString();
        SetStartupOptions(ParseCommandLine(ProgramArguments()));
    }

    QString m_startFolder;
    QString m_named;
};

TEST_P(ProjectNamedAnyWay, OpensAndRunsItsLoadFunctionOnce)
{
    NameTheProject();
    ASSERT_FALSE(HasFatalFailure());
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ExpectEverythingFromTheProjectFolder("opened", false);
    ASSERT_FALSE(HasFatalFailure());
    const QString whole = QFileInfo(m_projectPath).absoluteFilePath();
    EXPECT_EQ(CurrentProjectFilePath(), whole);
    // Every open the start-up asked for has come by the time the session
    // has run: none is pending.
    EXPECT_TRUE(CProject::Instance()->GetPendingOpenPath().isEmpty());
    EXPECT_EQ(LoadRuns(), 1) << Console()->GetText().toStdString();
    EXPECT_EQ(main->RecentProjects(), QStringList{whole});
}

INSTANTIATE_TEST_SUITE_P(Names, ProjectNamedAnyWay, ::testing::Values("whole", "relative", "parent"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The same project without a File.Open of its own, and the program named
// with -programfile beside -project: the program opens after the project.
class ProjectAndProgramOptions : public ProjectFolderRoad {
protected:
    bool ProjectOpensTheProgram() const override { return false; }
    QStringList ProgramArguments() const override
    {
        return ProjectFolderRoad::ProgramArguments()
            << QStringLiteral("-programfile") << QDir(m_folder.path()).filePath(QStringLiteral("app.elf"));
    }
};

TEST_F(ProjectAndProgramOptions, TheProgramFileOpensWithTheProject)
{
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ExpectEverythingFromTheProjectFolder("opened with -project and -programfile", true);
    EXPECT_EQ(CurrentProjectFilePath(), m_projectPath);
}

// Started as `./dev.sh run` is, but from the firmware's parent folder with
// the program named relative to it: Recent Programs and a project saved
// elsewhere with Save Project As keep the program's whole path, and the
// project's folder is written as a path substitute once.
class SaveAsFromAnotherFolder : public AppRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("ProjectFolderRoad"); }
    QStringList ProgramArguments() const override { return DevShRunArguments(m_relativeElf); }

    void SetUp() override
    {
        m_startFolder = QDir::currentPath();
        const QString elf = qtest_support::firmwarePath(FirmwareName());
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware not built";
        const QDir parent = QFileInfo(QFileInfo(elf).absolutePath()).dir();
        ASSERT_TRUE(QDir::setCurrent(parent.path()));
        m_relativeElf = parent.relativeFilePath(elf);
        ASSERT_TRUE(QFileInfo(m_relativeElf).isRelative());
        // A folder spelt in lower case: its substitute and the lower-case
        // one are the same line.
        m_projectFolder = QDir::temp().filePath(QStringLiteral("quelt-saveas-") + QString::number(QCoreApplication::applicationPid()));
        ASSERT_TRUE(QDir().mkpath(m_projectFolder));
        ASSERT_EQ(m_projectFolder, m_projectFolder.toLower());
        AppRoad::SetUp();
    }

    void TearDown() override
    {
        AppRoad::TearDown();
        QDir(m_projectFolder).removeRecursively();
        QDir::setCurrent(m_startFolder);
    }

    QString m_startFolder;
    QString m_relativeElf;
    QString m_projectFolder;
};

TEST_F(SaveAsFromAnotherFolder, TheProgramsWholePathIsKept)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    const QString whole = QFileInfo(facts.elf).absoluteFilePath();
    EXPECT_EQ(main->RecentProgramPaths().value(0), whole)
        << main->RecentProgramPaths().join(QStringLiteral(", ")).toStdString();

    const QString projectPath = m_projectFolder + QStringLiteral("/saved.tqproj");
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.SaveProjectAs (\"") + projectPath
                                                + QStringLiteral("\")"),
                                            QStringLiteral("File.SaveProjectAs")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(projectPath); }, kRoadLimitMs));
    const QString text = ReadTextFile(projectPath);
    EXPECT_TRUE(text.contains(QStringLiteral("File.Open (\"") + whole + QStringLiteral("\")"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("File.Open (\"") + m_relativeElf)) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Project.AddPathSubstitute")), 1) << text.toStdString();
    // The project the options made names the device core's register set.
    static const QRegularExpression registerSet(QStringLiteral("Project\\.AddSvdFile \\(\"[^\"]*/Config/CPU/ARMv7-M\\.xml\"\\)"));
    EXPECT_TRUE(text.contains(registerSet)) << text.toStdString();
}

} // namespace
