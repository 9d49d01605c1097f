// A project kept in its own folder, opened with -project from a program
// started elsewhere: the program file, the board's SVD file and the
// sources lie beside the project and are named through $(ProjectDir), by
// a name relative to the project, and through a path substitute. The
// program's own service installation finds all three; after a save the
// project opens again and still finds them.
#include "tests/app/AppRoadFixture.h"

#include "commands/CProject.h"
#include "foundation/FileServices.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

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
                                            "  Project.AddSvdFile (\"board.svd\");\r\n"
                                            "  Project.AddPathSubstitute (\"%1\", \"$(ProjectDir)/src\");\r\n"
                                            "%2"
                                            "}\r\n")
                                 .arg(m_recordedFolder,
                                      ProjectOpensTheProgram()
                                          ? QStringLiteral("  File.Open (\"$(ProjectDir)/app.elf\");\r\n")
                                          : QString());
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
