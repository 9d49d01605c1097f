// The project's user file across File > Exit, on the program's own
// installation: a project that works keeps its watch through an exit; a
// project whose user file never reached the session (a script with a
// syntax error, an OnProjectLoad that opens another project, a user file
// that is a link to a FIFO or a device node of the test's own) leaves that
// file on disk as it was, byte for byte or node for node, and the session
// says so.
#include "tests/app/AppRoadFixture.h"

#include "commands/CProject.h"
#include "commands/ScriptHost.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"

namespace {

using namespace app_road;

QByteArray UserFileRoadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UserFileRoad : public ProjectRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("UserFileRoad"); }
    QString StartProjectName() const override { return QStringLiteral("good"); }

    // The program started again with another project.
    void StartWith(const QString& project)
    {
        m_projectPath = project;
        RestartTheProgram();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }

    bool WaitProjectOpen(const QString& project)
    {
        return QTest::qWaitFor([&] { return CProject::Instance()->GetProjectFilePath() == project; }, kRoadLimitMs);
    }
};

TEST_F(UserFileRoad, WhatTheSessionDidNotReadIsNotRewrittenAtExit)
{
    // A working project: a watch added, File > Exit, and the user file
    // holds it.
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Window.Add (\"Watched Data\", \"g_counter\")"),
                                            QStringLiteral("Window.Add")));
    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString goodUser = CProject::MakeUserFilePath(m_projectPath);
    const QByteArray kept = UserFileRoadBytes(goodUser);
    ASSERT_TRUE(kept.contains("WatchedExpression=\"g_counter\"")) << kept.toStdString();
    ASSERT_TRUE(kept.contains("OpenWindow=")) << kept.toStdString();

    const QString elf = facts.elf;
    const QString other = WriteProject(QStringLiteral("other"), SimulatedCm3ProjectLines(elf));
    const QString fifo = m_folder.filePath(QStringLiteral("private.fifo"));
    const QString node = m_folder.filePath(QStringLiteral("private.node"));
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    const bool nodeMade = qtest_support::makeDeviceNode(node);
    struct Case {
        const char* name;
        QString body;
        QString close;       // the end of OnProjectLoad's head
        QString linkTo;      // the user file is a link to this special file
        QString openAtExit;  // the project open at the exit, when another
    };
    QList<Case> cases = {
        {"a syntax error", SimulatedCm3ProjectLines(elf), QStringLiteral(""), QString(), QString()},
        {"an OnProjectLoad that opens another project", QStringLiteral("  File.Open (\"%1\");\r\n").arg(other),
         QStringLiteral(")"), QString(), other},
        {"a user file linking to a FIFO", SimulatedCm3ProjectLines(elf), QStringLiteral(")"), fifo, QString()},
    };
    if (nodeMade)
        cases.append({"a user file linking to a device node", SimulatedCm3ProjectLines(elf), QStringLiteral(")"), node, QString()});
    for (const Case& c : std::as_const(cases)) {
        SCOPED_TRACE(c.name);
        const QString project = WriteProject(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')),
                                             c.body, c.close);
        const QString user = CProject::MakeUserFilePath(project);
        QFile::remove(user);
        if (c.linkTo.isEmpty()) {
            QFile file(user);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
        } else {
            ASSERT_TRUE(QFile::link(c.linkTo, user));
        }
        const QString kind = qtest_support::fileKind(user);
        StartWith(project);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitProjectOpen(c.openAtExit.isEmpty() ? project : c.openAtExit))
            << Console()->GetText().toStdString();
        if (c.close.isEmpty()) {
            EXPECT_TRUE(GetScriptHostState().failed);
        } else {
            // The program the opened project names is there before the exit.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !session->ProgramFilePath().isEmpty() && IsCorePluginLoaded(); },
                                        kRoadLimitMs))
                << "program " << session->ProgramFilePath().toStdString() << ", core plug-in "
                << IsCorePluginLoaded() << ", project " << CProject::Instance()->GetProjectFilePath().toStdString()
                << "\n"
                << Console()->GetText().toStdString();
        }
        ExitWithTheMenu();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(qtest_support::fileKind(user), kind);
        // The console shows what it was told up to the exit.
        const auto told = [&](const QString& text) {
            return QTest::qWaitFor([&] { return Console()->GetText().contains(text); }, kRoadLimitMs);
        };
        if (c.linkTo.isEmpty()) {
            EXPECT_EQ(UserFileRoadBytes(user), kept);
        } else {
            EXPECT_EQ(QFileInfo(user).symLinkTarget(), c.linkTo);
            EXPECT_TRUE(told(QStringLiteral("The project's user file %1 is not read: it is not a regular file").arg(user)))
                << Console()->GetText().toStdString();
        }
        EXPECT_TRUE(told(
            QStringLiteral("The project's user file %1 was not read in this session; it is left as it is").arg(user)))
            << Console()->GetText().toStdString();
    }

    // The working project again: its watch came back and went out with it.
    StartWith(m_folder.filePath(QStringLiteral("good.tqproj")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitProjectOpen(m_projectPath));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->ProgramFilePath().isEmpty() && IsCorePluginLoaded(); },
                                kRoadLimitMs));
    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(UserFileRoadBytes(goodUser).contains("WatchedExpression=\"g_counter\""))
        << UserFileRoadBytes(goodUser).toStdString();
    if (!nodeMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the other cases ran");
}

} // namespace
