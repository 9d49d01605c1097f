// The project commands that tell where register descriptions, sources, the
// core support plug-in and relocated symbols are: what each changes, and the
// errors of a missing or unsuitable file and of a bad offset.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileFinder.h"
#include "session/CSessionHandlers.h"
#include "target/CorePluginHost.h"
#include "tests/commands/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs project commands by id through ExecuteCommand, each bound to a CSessionHandlers slot, and
// checks the return code, the console's last line and the state left in CProject, CFileFinder and
// the core plug-in path. Input files are created empty in a temporary folder of the test's own.
// CProject and CFileFinder are reached through Instance() and outlive a test, so the project is
// closed both before and after each one; otherwise paths and aliases could leak into the next.
class ProjectPathCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        CProject::Instance()->Close();
        SetConsoleWindowExists();
        for (const auto& [name, handler] : std::initializer_list<std::pair<const char*, void (CSessionHandlers::*)()>>{
                 {"Project.AddSvdFile", &CSessionHandlers::OnActionProjectAddSvdFileTriggered},
                 {"Project.AddSearchPath", &CSessionHandlers::OnActionProjectAddSearchPathTriggered},
                 {"Project.AddRootPath", &CSessionHandlers::OnActionProjectAddRootPathTriggered},
                 {"Project.AddFileAlias", &CSessionHandlers::OnActionProjectAddFileAliasTriggered},
                 {"Project.AddPathSubstitute", &CSessionHandlers::OnActionProjectAddPathSubstituteTriggered},
                 {"Project.SetCorePlugin", &CSessionHandlers::OnActionProjectSetCorePluginTriggered},
                 {"Project.RelocateSymbols", &CSessionHandlers::OnActionProjectRelocateSymbolsTriggered}}) {
            const int id = FindCommandIdByName(QString::fromLatin1(name));
            ids.insert(QString::fromLatin1(name), id);
            // The init-capture copies the member pointer, so the callback does not depend on the
            // loop's binding, which is gone when a command runs.
            commands.add(id, [this, slot = handler] { (session.*slot)(); });
        }
        commands.link();
    }
    void TearDown() override
    {
        CProject::Instance()->Close();
        session.OnProjectFileClosed(QString());
    }

    // Creates the parent folders first, because opening a QFile does not. The check is EXPECT
    // since ASSERT needs a function returning void.
    QString Touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // A null b, the default, means a one-argument call; an empty but non-null string would still
    // be passed as second argument. A name missing from ids yields id 0.
    I64 Run(const char* name, const QString& a, const QString& b = QString())
    {
        const int id = ids.value(QString::fromLatin1(name));
        return b.isNull() ? ExecuteCommand(id, a) : ExecuteCommand(id, a, b);
    }
    // The error of the console's last line ("Name (arguments): error").
    std::string Error()
    {
        const QString line = console.lines().value(console.lines().size() - 1);
        // "Name (x): File not found" gives "File not found": the cut starts three characters after
        // the first "): ". With no console line, the result is empty and the comparison fails.
        return line.mid(line.indexOf(QStringLiteral("): ")) + 3).toStdString();
    }

    QTemporaryDir dir;
    QHash<QString, int> ids;
    // Declared before commands, whose callbacks use it, so it is destroyed after them.
    CSessionHandlers session;
    command_test::CommandWindow commands;
    command_test::ConsoleCapture console;
};

TEST_F(ProjectPathCommands, SvdFilesMustExistAndBeDescriptions)
{
    // The upper-case extension must be accepted too.
    const QString svd = Touch(QStringLiteral("chip/STM32.XML"));
    const QString text = Touch(QStringLiteral("chip/notes.txt"));
    // This file exists, so the refusal is about its kind; the next one has a fitting extension but
    // is missing.
    EXPECT_EQ(Run("Project.AddSvdFile", text), -1);
    EXPECT_EQ(Error(), "Invalid parameter");
    EXPECT_EQ(Run("Project.AddSvdFile", dir.filePath(QStringLiteral("chip/none.svd"))), -1);
    EXPECT_EQ(Error(), "File not found");
    EXPECT_TRUE(CProject::Instance()->GetSvdFiles().isEmpty());
    EXPECT_EQ(Run("Project.AddSvdFile", svd), 0);
    EXPECT_EQ(CProject::Instance()->GetSvdFiles(), QStringList({svd}));
}

TEST_F(ProjectPathCommands, PathsAliasesAndSubstitutesFindSources)
{
    CFileFinder* finder = CFileFinder::Instance();
    const QString source = Touch(QStringLiteral("src/board/main.c"));
    // Shows that the later match comes from the search path alone.
    EXPECT_NE(finder->ResolveFile(QStringLiteral("main.c")), source);
    EXPECT_EQ(Run("Project.AddSearchPath", dir.filePath(QStringLiteral("src/board"))), 0);
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("main.c")), source);

    // A second alias of the same old path replaces the first.
    const QString moved = Touch(QStringLiteral("moved/start.s"));
    // The alias target does not exist, yet the command succeeds.
    EXPECT_EQ(Run("Project.AddFileAlias", QStringLiteral("/build/start.s"), QStringLiteral("/nowhere/start.s")), 0);
    EXPECT_EQ(Run("Project.AddFileAlias", QStringLiteral("/build/start.s"), moved), 0);
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/build/start.s")), moved);

    // A build machine's folder stands for the checkout here.
    const QString driver = Touch(QStringLiteral("tree/drivers/uart.c"));
    EXPECT_EQ(Run("Project.AddPathSubstitute", QStringLiteral("/home/ci/work"), dir.filePath(QStringLiteral("tree"))),
              0);
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("/home/ci/work/drivers/uart.c")), driver);

    // The project's close forgets them.
    CProject::Instance()->Close();
    EXPECT_NE(finder->ResolveFile(QStringLiteral("/build/start.s")), moved);
}

TEST_F(ProjectPathCommands, CorePluginAndRelocations)
{
    EXPECT_EQ(Run("Project.SetCorePlugin", QStringLiteral("no_such_core_plugin.so")), -1);
    EXPECT_EQ(Error(), "File not found"); // a one-argument call shows no detail
    const QString plugin = Touch(QStringLiteral("plugins/libcore_test.so"));
    // An empty file is enough for the command to succeed.
    EXPECT_EQ(Run("Project.SetCorePlugin", plugin), 0);
    EXPECT_EQ(CProject::Instance()->GetCorePluginPath(), plugin);
    EXPECT_EQ(GetProjectCorePluginPath(), plugin);

    EXPECT_EQ(Run("Project.RelocateSymbols", QStringLiteral("*"), QStringLiteral("abc")), -1);
    // With two arguments the error quotes the offending one.
    EXPECT_EQ(Error(), "Invalid parameter \"abc\"");
    // A negative hexadecimal offset is valid, even though this test opens no program.
    EXPECT_EQ(Run("Project.RelocateSymbols", QStringLiteral("*"), QStringLiteral("-0x1000")), 0);
}

} // namespace
