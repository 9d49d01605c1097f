// The File, Help and appearance commands from the console and scripts: what
// each saves, loads, closes or opens, the echoes, and the refusals with their
// texts.
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/ActionRegistry.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "foundation/AppFolders.h"
#include "foundation/ColorFontTables.h"
#include "session/DesktopOpen.h"
#include "target/TraxoApi.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CAboutDialog.h"
#include "ui/CDialog.h"
#include "ui/CMessageBox.h"
#include "views/source/CSourceWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs the commands against a real main window and session, either by id with an argument list or
// as a script line whose console output is examined. Where the script route is closed, a test
// stores the arguments and calls the session's handler itself. Requests to the desktop end in a
// recording function, so no outside program is started and their order can be checked. That
// function, the colours and the fonts are global and are reset before the session is torn down.
class FileHelpCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        session_test::SetUpSessionWorld(device, main, session);
        // Returning true tells the caller that the desktop has opened the path. The request is
        // kept in order of arrival, so a test can check both its kind and its position.
        SetDesktopOpener([this](DesktopRequest request, const QString& path) {
            opened.append({request, path});
            return true;
        });
    }
    void TearDown() override
    {
        // The installed function refers to this fixture, so it must be gone before the fixture is
        // destroyed.
        SetDesktopOpener({});
        ResetApplicationColors();
        ResetApplicationFonts();
        session_test::TearDownSessionWorld(device, session);
    }

    QString Console(const QString& line) { return session_test::ConsoleOutputOf(main, line); }
    // The result is read back by id after the run. Its meaning depends on the command: a project
    // saved under a new name gives 1, while many others give 0 on success.
    static I64 Run(int id, const QStringList& arguments = {})
    {
        ExecuteCommandWithList(id, arguments);
        return GetCommandResult(id);
    }
    // The file is closed when the function returns, so its bytes are on disk for the command that
    // reads it. The path comes back even if the file could not be opened for writing.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
    // Null if the main window has no source window of this type; the document test checks that
    // before using it.
    CSourceWindow* Source() const { return qobject_cast<CSourceWindow*>(main->sourceWindow); }

    QTemporaryDir dir;
    QList<QPair<DesktopRequest, QString>> opened;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(FileHelpCommands, SaveProjectAsAddsTheSuffixAndRefusesOtherNames)
{
    ASSERT_FALSE(HasFatalFailure());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    EXPECT_EQ(Run(CommandId::FileSaveProjAs, {plain}), 1);
    EXPECT_TRUE(QFileInfo::exists(plain + QStringLiteral(".tqproj")));
    EXPECT_EQ(CProject::Instance()->GetProjectFilePath(), plain + QStringLiteral(".tqproj"));
    EXPECT_FALSE(CProject::Instance()->IsModified());

    struct Refused {
        QString path;
    };
    // A name with another suffix is refused and does not get .tqproj appended, unlike the bare
    // name above. The second path has the right suffix, but its folder does not exist and is not
    // created.
    for (const Refused& row : {Refused{dir.filePath(QStringLiteral("notes.txt"))},
                               Refused{dir.filePath(QStringLiteral("no/such/folder/p.tqproj"))}}) {
        SCOPED_TRACE(row.path.toStdString());
        const QString text = Console(QStringLiteral("File.SaveProjectAs (\"%1\");").arg(row.path));
        EXPECT_TRUE(text.contains(QLatin1String("Invalid project filename"))) << text.toStdString();
        // 2 stands for the refusal, against 1 for the saved project.
        EXPECT_EQ(GetCommandResult(CommandId::FileSaveProjAs), 2);
        EXPECT_FALSE(QFileInfo::exists(row.path));
    }

    // Save All writes the modified project under its own path again.
    QFile(plain + QStringLiteral(".tqproj")).resize(0);
    // The project file has just been cut to 0 bytes, so a size above 0 afterwards proves that it
    // was written anew. UpdateActions comes after the flag is set, so the actions reflect the
    // modified state when the script line runs.
    CProject::Instance()->SetModified(true);
    main->UpdateActions();
    const QString saveAll = Console(QStringLiteral("File.SaveAll ();"));
    EXPECT_GT(QFileInfo(plain + QStringLiteral(".tqproj")).size(), 0) << saveAll.toStdString();
    EXPECT_FALSE(CProject::Instance()->IsModified());
}

TEST_F(FileHelpCommands, LoadNeedsAnAddressForARawBinaryOnly)
{
    ASSERT_FALSE(HasFatalFailure());
    const QString bin = WriteFile(QStringLiteral("data.bin"), QByteArray(16, '\x5a'));
    EXPECT_TRUE(Console(QStringLiteral("File.Load (\"%1\");").arg(bin)).contains(QLatin1String("Invalid Address Parameter")));
    // No address is given here either, yet the missing file is what gets reported: the file is
    // looked for before the address is asked for.
    EXPECT_TRUE(Console(QStringLiteral("File.Load (\"%1\");").arg(dir.filePath(QStringLiteral("none.bin"))))
                    .contains(QLatin1String("File not found")));

    EXPECT_EQ(Run(CommandId::FileLoad, {bin, QStringLiteral("0x20000100")}), 0);
    // The same command has just been refused twice, so this also shows that no error text remains
    // from those calls.
    EXPECT_TRUE(GetCommandErrorText(CommandId::FileLoad).isEmpty());
    EXPECT_EQ(session->PendingLoadAddress(), 0x20000100);
    EXPECT_EQ(session->ProgramFilePath(), bin);

    // The raw binary checks above need no firmware, so they have already run when the test is
    // skipped here.
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    // An ELF file's addresses come from the file.
    EXPECT_EQ(Run(CommandId::FileLoad, {elf, QStringLiteral("0x1000")}), 0);
    // -1 means that no load address is pending. Neither the 0x1000 given with the ELF file nor the
    // 0x20000100 of the earlier load may remain.
    EXPECT_EQ(session->PendingLoadAddress(), -1);
}

TEST_F(FileHelpCommands, RecentProgramsOpenByIndexAndIgnoreIndexesBeyondTheList)
{
    ASSERT_FALSE(HasFatalFailure());
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    main->SetRecentProgramList({elf});
    ASSERT_EQ(main->RecentProgramPaths(), QStringList{elf});
    // The list has one entry, so 0 is its only valid index and 4 lies beyond it.
    const QString beyond = Console(QStringLiteral("File.OpenRecent (4);"));
    // The text without its first letter matches both "Error" and "error".
    EXPECT_FALSE(beyond.contains(QLatin1String("rror"))) << beyond.toStdString();
    EXPECT_TRUE(session->ProgramFilePath().isEmpty());
    const QString opened = Console(QStringLiteral("File.OpenRecent (0);"));
    // The command returns before the program is open, so the path is awaited and not compared at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, 60000)) << opened.toStdString();
}

TEST_F(FileHelpCommands, DocumentsAreSavedAgainAndClosed)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(Source(), nullptr);
    // Nothing open: closing does nothing and reports nothing.
    EXPECT_FALSE(Console(QStringLiteral("File.Close ();")).contains(QLatin1String("File is not open")));

    const QString path = WriteFile(QStringLiteral("doc.c"), "int answer = 42;\n");
    Source()->Open(path);
    ASSERT_TRUE(Source()->IsDocumentOpen(path));
    // An unchanged document is written again. Scripts cannot ask for that
    // (the command is off while nothing changed); the menu's handler can.
    QFile::remove(path);
    // The file has just been deleted, so finding it again later proves a write. The refused script
    // line must not be what wrote it.
    const QString saved = Console(QStringLiteral("File.Save ();"));
    EXPECT_TRUE(saved.contains(QLatin1String("Command disabled"))) << saved.toStdString();
    // The handler takes its arguments from this store. Calling it directly skips the dispatch that
    // normally fills the store, so an empty list is put there to ask for the current document.
    StoreCommandArguments(CommandId::FileSave, {});
    session->OnActionFileSaveTriggered();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << saved.toStdString();
    EXPECT_TRUE(file.readAll().contains("int answer = 42;"));

    EXPECT_TRUE(Console(QStringLiteral("File.Close (\"%1\");").arg(path)).contains(QStringLiteral("File.Close")));
    EXPECT_FALSE(Source()->IsDocumentOpen(path));
    // Naming a file that is not open is an error, whereas File.Close without a name stays silent
    // when there is nothing to close.
    EXPECT_TRUE(Console(QStringLiteral("File.Close (\"%1\");").arg(path)).contains(QLatin1String("File is not open")));
    StoreCommandArguments(CommandId::FileSave, {path});
    session->OnActionFileSaveTriggered();
    EXPECT_EQ(GetCommandErrorText(CommandId::FileSave), QStringLiteral("File is not open"));

    // The project file as a document.
    const QString project = dir.filePath(QStringLiteral("doc.tqproj"));
    ASSERT_EQ(Run(CommandId::FileSaveProjAs, {project}), 1);
    EXPECT_EQ(Run(CommandId::FileOpenProjectInEditor), 0);
    EXPECT_TRUE(Source()->IsDocumentOpen(project));
    // The project was opened and not edited, so this command closes it.
    Run(CommandId::FileCloseAllUnedited);
    EXPECT_FALSE(Source()->IsDocumentOpen(project));
}

TEST_F(FileHelpCommands, FilesAreShownAndTheManualOpenedThroughTheDesktop)
{
    ASSERT_FALSE(HasFatalFailure());
    const QString path = WriteFile(QStringLiteral("shown.txt"), "x");
    EXPECT_EQ(Run(CommandId::FileSelectInExplorer, {path}), 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).first, DesktopRequest::Reveal);
    EXPECT_EQ(opened.at(0).second, path);
    // A folder or a missing file is no file to show.
    for (const QString& bad : {dir.path(), dir.filePath(QStringLiteral("missing.txt"))}) {
        EXPECT_TRUE(Console(QStringLiteral("File.SelectInExplorer (\"%1\");").arg(bad))
                        .contains(QLatin1String("Invalid parameter")));
    }
    // The count is unchanged, so neither refused path reached the desktop.
    EXPECT_EQ(opened.size(), 1);

    // The guide set from the README at build time ships in Doc/: a whole
    // PDF with pages, titled as the README is.
    const QString output = Console(QStringLiteral("Help.UserGuide ();"));
    EXPECT_FALSE(output.contains(QLatin1String("not found"))) << output.toStdString();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1).first, DesktopRequest::Open);
    // Canonical paths make two spellings of the same file equal. They are empty for a missing
    // file, so opening it below is what proves that the guide exists.
    EXPECT_EQ(QFileInfo(opened.at(1).second).canonicalFilePath(),
              QFileInfo(GetDocDir() + QStringLiteral("QueltUserGuide.pdf")).canonicalFilePath());
    QFile shipped(opened.at(1).second);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray pdf = shipped.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    // The newline is part of the search text, so the "/Type /Pages" node of the page tree is not
    // counted as a page.
    EXPECT_GE(pdf.count("/Type /Page\n"), 2);
    const qsizetype title = pdf.indexOf("/Title (");
    ASSERT_GE(title, 0);
    // "/Title (" is 8 bytes long, so the text starts at title + 8 and runs up to the next closing
    // bracket. With title at 100 and the bracket at 120, 12 bytes are taken from 108 on.
    const QByteArray utf16 = pdf.mid(title + 8, pdf.indexOf(')', title) - title - 8);
    // FE FF is the byte order mark of big-endian UTF-16, the form the loop below decodes.
    ASSERT_TRUE(utf16.startsWith("\xFE\xFF"));
    QString titleText;
    // Starts at 2 to pass the mark and joins two bytes at a time, high byte first: 00 51 gives
    // 0x0051, the letter Q. The casts to U8 keep bytes from 0x80 up from being sign-extended.
    for (qsizetype i = 2; i + 1 < utf16.size(); i += 2)
        titleText += QChar(char16_t((U8(utf16[i]) << 8) | U8(utf16[i + 1])));
    QFile readme(qtest_support::sourceDir() + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // The first line of the README is a heading, so its "# " is put before the title for the
    // comparison.
    EXPECT_EQ(QStringLiteral("# ") + titleText, QString::fromUtf8(readme.readLine()).trimmed());

    // A guide in a search path of the project comes first.
    const QString manual = WriteFile(QStringLiteral("QueltUserGuide.pdf"), "%PDF-1.4\n");
    // The file just written has the same name as the shipped guide, so the folder of the opened
    // path tells which of the two was chosen.
    ExecuteCommand(CommandId::ProjAddSearchPath, dir.path());
    EXPECT_EQ(Run(CommandId::HelpManual), 0);
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(2).first, DesktopRequest::Open);
    EXPECT_EQ(QFileInfo(opened.at(2).second).canonicalFilePath(), QFileInfo(manual).canonicalFilePath());
}

// A machine with no program for PDF files: the desktop opens nothing, and
// the user is told where the guide is, from the menu as from the console.
TEST_F(FileHelpCommands, WithoutAPdfViewerTheGuidesPlaceIsShown)
{
    ASSERT_FALSE(HasFatalFailure());
    // Takes the place of the fixture's function: the request is still recorded, but false reports
    // that nothing could be opened.
    SetDesktopOpener([this](DesktopRequest request, const QString& path) {
        opened.append({request, path});
        return false;
    });
    QStringList shown;
    // Notes the title of a dialog, and for a message box its text too. reject() then ends the
    // dialog, so the modal call returns without a user.
    SetDialogAnswerHook([&](CDialog& dialog) {
        shown << dialog.windowTitle().trimmed();
        if (auto* box = qobject_cast<CMessageBox*>(&dialog))
            shown << box->ui.labelMessage->text();
        dialog.reject();
    });
    const QString guide = QFileInfo(GetDocDir() + QStringLiteral("QueltUserGuide.pdf")).canonicalFilePath();
    // The canonical path of a missing file is empty, so a guide that was not built is reported
    // here and not as a wrong path later.
    ASSERT_FALSE(guide.isEmpty()) << "the guide is not built";
    main->ui.actionHelpManual->trigger();
    Console(QStringLiteral("Help.UserGuide ();"));
    // The hook refers to local variables of this test, so it is removed before the assertions, any
    // of which may leave the function.
    SetDialogAnswerHook({});
    ASSERT_EQ(opened.size(), 2);
    // Two attempts with one message box each give a title and a text per attempt: entries 0 and 1
    // come from the menu, 2 and 3 from the console.
    ASSERT_EQ(shown.size(), 4) << shown.join(QStringLiteral(" | ")).toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(shown.at(2 * i), QStringLiteral("User Guide"));
        const QString text = shown.at(2 * i + 1);
        EXPECT_TRUE(text.contains(QLatin1String("No program to open PDF files"))) << text.toStdString();
        // The path as the desktop was given it, which is the shipped guide.
        EXPECT_TRUE(text.contains(opened.at(i).second)) << text.toStdString();
        EXPECT_EQ(QFileInfo(opened.at(i).second).canonicalFilePath(), guide);
    }
}

TEST_F(FileHelpCommands, AboutRunsModallyAndItsButtonClosesIt)
{
    ASSERT_FALSE(HasFatalFailure());
    QString shown;
    // Must be set up before the command runs, because that call does not return while the dialog
    // is open. The timer fires in the dialog's own event loop and clicks the button from there.
    QTimer::singleShot(0, [&shown] {
        auto* about = qobject_cast<CAboutDialog*>(QApplication::activeModalWidget());
        // If some other dialog or none is active, the name stays empty and the last check fails.
        if (!about)
            return;
        shown = QString::fromLatin1(about->metaObject()->className());
        about->ui.buttonClose->click();
    });
    EXPECT_EQ(Run(CommandId::HelpAbout), 0);
    EXPECT_EQ(shown, QStringLiteral("CAboutDialog"));
}

TEST_F(FileHelpCommands, ColoursAndFontsAreSetForTheRun)
{
    ASSERT_FALSE(HasFatalFailure());
    struct ColorRow {
        QString value;
        QRgb expected;
    };
    // The first row gives alpha, red, green and blue in that order. The name and the # form carry
    // no alpha and come out opaque, with FF on top.
    for (const ColorRow& row : {ColorRow{QStringLiteral("0xFF112233"), 0xFF112233u},
                                ColorRow{QStringLiteral("red"), 0xFFFF0000u},
                                ColorRow{QStringLiteral("#00ff00"), 0xFF00FF00u}}) {
        SCOPED_TRACE(row.value.toStdString());
        EXPECT_EQ(Run(CommandId::EditColor, {QStringLiteral("3"), row.value}), 0);
        EXPECT_EQ(GetApplicationColor(3).rgba(), row.expected);
    }

    struct Refusal {
        QString line;
        QString text;
    };
    // Colour and font are each refused once for an unknown name and once for a bad value. "Sans"
    // alone is no font value, since it lacks the size and the style.
    for (const Refusal& row : {Refusal{QStringLiteral("Edit.Color (\"COLOR_NOTHING\", \"red\");"),
                                       QStringLiteral("Unknown color")},
                               Refusal{QStringLiteral("Edit.Color (3, \"no colour\");"), QStringLiteral("Invalid parameter")},
                               Refusal{QStringLiteral("Edit.Font (\"FONT_NOTHING\", \"Sans, 9pt, Normal\");"),
                                       QStringLiteral("Unknown font")},
                               Refusal{QStringLiteral("Edit.Font (0, \"Sans\");"), QStringLiteral("Invalid parameter")}}) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_TRUE(Console(row.line).contains(row.text));
    }
    // Colour 3 still has the green of the last accepted row, so the refused value did not touch
    // it.
    EXPECT_EQ(GetApplicationColor(3).rgba(), 0xFF00FF00u);

    // The font is given by its index as text, and the value holds family, size and style separated
    // by commas. Size and weight are checked; the family is not.
    EXPECT_EQ(Run(CommandId::EditFont, {QString::number(FONT_CONSOLE), QStringLiteral("Monospace, 13pt, Bold")}), 0);
    EXPECT_EQ(GetApplicationFont(FONT_CONSOLE).pointSize(), 13);
    EXPECT_TRUE(GetApplicationFont(FONT_CONSOLE).bold());
}

TEST_F(FileHelpCommands, EveryCatalogueCommandWithoutHandlerIsRefusedAsNotSupported)
{
    ASSERT_FALSE(HasFatalFailure());
    // Commands that would be refused anyway are no proof: run each enabled.
    for (const int id : CommandIdsWithoutHandler()) {
        const CommandDefinition& row = GetCommandDefinition(id);
        SCOPED_TRACE(row.actionName.toStdString());
        SetCommandScriptEnabled(id, true);
        // No arguments are needed, as the refusal does not depend on them. If every command has a
        // handler, the list is empty and the test passes without a check.
        EXPECT_EQ(ExecuteCommand(id), -1);
        EXPECT_TRUE(GetCommandErrorText(id).startsWith(QLatin1String("Command not supported"))) << GetCommandErrorText(id).toStdString();
    }
}
