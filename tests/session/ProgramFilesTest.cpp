// Opening program files and projects on the simulated Cortex-M3: raw binary
// files and their load address (asked in the memory dialog unless one is
// pending), the program image they make and its download, the windows'
// states across program opens, the reload question for a changed program
// file, and the default probe settings of every new or opened project.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "ui/CFileNameQuestion.h"
#include "ui/CMessageBox.h"
#include "ui/CModelViewWindow.h"
#include "views/wizard/CWarningsDialog.h"
#include "views/memory/CGenericMemoryDialog.h"
#include "foundation/FileFinder.h"
#include "views/source/CSourceFilesDataModel.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/CSourceWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

#include <QDateTime>
#include <QFile>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Opens program files and projects in a complete session world and checks what arrives in the core
// module, the device and the windows. A program file is open when OpenProgramFile returns, while
// OpenProjectAsync finishes later, so the tests poll for the project path, the program path or the
// loaded plug-in, bounded by this limit. Dialogs are answered by a single hook that the tests
// replace from step to step. The fixture gathers the session's status texts, and a test clears
// them before the step whose texts it wants to wait for.
constexpr int kProgramFilesLimitMs = qtest_support::WaitLimitMs(60000);

// Holds two ELF programs, a raw binary under a neutral name and a temporary folder for projects,
// around one device, main window and session.
class ProgramFiles : public ::testing::Test {
protected:
    // The firmware and the probe library are looked up before the session world is built, so a
    // missing one skips the test without creating any of its objects.
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        otherElf = qtest_support::firmwarePath(QStringLiteral("cm3_O2.elf"));
        const QString image = qtest_support::firmwarePath(QStringLiteral("cm3_O0.bin"));
        if (elf.isEmpty() || otherElf.isEmpty() || image.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0/cm3_O2 not built";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        // A fatal assertion inside a helper leaves only that helper, so it has to be asked for
        // here before session is used.
        if (HasFatalFailure())
            return;
        // Connected before a test body runs, so texts holds the status texts from the start of the
        // test unless the test clears it.
        QObject::connect(session, &CSessionHandlers::StatusTextShown, [this](const QString& t) { texts.append(t); });
        // The binary keeps a name without "cm3_O0", so the program it makes
        // is not the ELF file's.
        bin = dir.filePath(QStringLiteral("image.bin"));
        ASSERT_TRUE(QFile::copy(image, bin));
        QFile file(bin);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The expected content, both for the program image and for the flash after a download.
        binBytes = file.readAll();
    }

    void TearDown() override
    {
        // The hook may refer to locals of the finished test body, so it goes before stopping the
        // session can open a dialog.
        SetDialogAnswerHook({});
        // A test may end with its debug session still running; the session has to be over before
        // the device and the handlers are torn down.
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kProgramFilesLimitMs)) << "the session did not end";
        session_test::TearDownSessionWorld(device, session);
    }

    // The memory dialog answered with a start address (or cancelled); every
    // other question is accepted.
    void AnswerLoadAddress(const QString& start, bool accept)
    {
        // The start address and the flag are copied because the hook runs after this function has
        // returned.
        SetDialogAnswerHook([this, start, accept](CDialog& dialog) {
            auto* memory = qobject_cast<CGenericMemoryDialog*>(&dialog);
            if (!memory) {
                dialog.accept();
                return;
            }
            ++memoryDialogs;
            dialogFile = memory->GetFileName();
            dialogSize = memory->GetNumBytes();
            memory->editBoxAddress->setText(start);
            // QLineEdit emits textEdited for the user's typing but not for setText, so the signal
            // is sent by hand for the dialog to notice the address.
            emit memory->editBoxAddress->textEdited(start);
            if (accept)
                memory->OnButtonAcceptClicked();
            else
                memory->OnButtonCancelClicked();
        });
    }

    // The core module's program image as one block, with its address.
    QByteArray ProgramImage(U64* address)
    {
        // The sections are joined in index order without filling gaps, and the address is that of
        // section 0. Without sections the result is empty and the address stays at all ones.
        QByteArray bytes;
        *address = ~U64(0);
        for (U32 i = 0; i < Core::GetProgramSectionCount(); ++i) {
            ProgramSection s;
            EXPECT_TRUE(Core::GetProgramSection(i, &s));
            if (i == 0)
                *address = s.loadAddress;
            bytes.append(reinterpret_cast<const char*>(s.bytes), qsizetype(s.size));
        }
        return bytes;
    }

    // The load function's lines must bring their own indentation and line ends; empty text gives a
    // function without statements. Further functions follow its closing brace. A file of the same
    // name is overwritten.
    QString WriteProject(const QString& name, const QString& onProjectLoad, const QString& moreFunctions = {})
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Declared after the file and therefore destroyed before it, so the stream's buffered text
        // is flushed while the file is still open.
        QTextStream out(&file);
        out << "void OnProjectLoad (void)\r\n{\r\n" << onProjectLoad << "}\r\n" << moreFunctions;
        return path;
    }

    // Removed together with its files when the fixture is destroyed.
    QTemporaryDir dir;
    QString elf;
    QString otherElf;
    QString bin;
    QByteArray binBytes;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QStringList texts;
    // Counts the memory dialogs since a test last reset it; the file name and size below are those
    // of the latest one.
    int memoryDialogs = 0;
    QString dialogFile;
    U64 dialogSize = 0;
};

// Runs each case from a closed program, so neither a path nor an image can be left over from the
// case before.
TEST_F(ProgramFiles, RawBinaryTakesThePendingOrTheAskedLoadAddress)
{
    struct Case {
        const char* what;
        // -1 means that no address is pending and the dialog has to ask.
        I64 pending;
        const char* answer; // null: cancelled
        int dialogs;
        U64 address;
    };
    // The first case has an answer ready that must not be used: were the dialog consulted, the
    // image would lie at 0xFFFF instead of 0x1000. The second shows that the dialog reads its text
    // as hexadecimal without a prefix, 20000000 being 0x20000000.
    const Case cases[] = {
        {"pending address", 0x1000, "FFFF", 0, 0x1000},
        {"asked address", -1, "20000000", 1, 0x20000000},
        {"cancelled question", -1, nullptr, 1, 0},
    };
    QSignalSpy opened(main, &CMainWindow::ProgramFileOpened);
    for (const Case& c : cases) {
        session->OpenProgramFile(QString());
        // Emptied after the close above, so the count covers only the open under test.
        opened.clear();
        memoryDialogs = 0;
        AnswerLoadAddress(QLatin1String(c.answer ? c.answer : "0"), c.answer != nullptr);
        session->SetPendingLoadAddress(c.pending);
        session->OpenProgramFile(bin);
        EXPECT_EQ(memoryDialogs, c.dialogs) << c.what;
        U64 address = 0;
        const QByteArray image = ProgramImage(&address);
        if (!c.answer) {
            // Not opened at all.
            EXPECT_EQ(opened.count(), 0) << c.what;
            EXPECT_EQ(session->ProgramFilePath(), QString()) << c.what;
            EXPECT_TRUE(image.isEmpty()) << c.what;
            EXPECT_EQ(session->PendingLoadAddress(), -1) << c.what;
            // The cancelled case ends here; its address column is not compared.
            continue;
        }
        EXPECT_EQ(opened.count(), 1) << c.what;
        EXPECT_EQ(session->ProgramFilePath(), bin) << c.what;
        EXPECT_EQ(address, c.address) << c.what;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete images.
        EXPECT_TRUE(image == binBytes) << c.what;
    }
    // The dialog showed the file and took its size.
    EXPECT_EQ(dialogFile, bin);
    // Like the file name, the size is from the latest dialog, that of the cancelled case, so both
    // are known before the user decides.
    EXPECT_EQ(dialogSize, U64(binBytes.size()));
}

TEST_F(ProgramFiles, DownloadOfAnAskedBinaryWritesItToFlash)
{
    // Has to be in place before the project opens, since the project's own File.Open raises the
    // question. The answer 0 is also the address the flash is read from below.
    AnswerLoadAddress(QStringLiteral("0"), true);
    const QString project = WriteProject(QStringLiteral("bin.tqproj"),
                                         QStringLiteral("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                                        "  Project.SetTargetIF (\"SWD\");\r\n"
                                                        "  File.Open (\"")
                                             + bin + QStringLiteral("\");\r\n"));
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == bin && IsCorePluginLoaded(); },
                                kProgramFilesLimitMs));
    EXPECT_EQ(memoryDialogs, 1);
    // Emptied so that the completed download awaited below is the one of this start.
    texts.clear();
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Start"))), 0);
    // Waits for the halt in addition to the text, as the memory is read straight afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("Download Complete.") && device->IsTargetHaltedCopy(); },
                                kProgramFilesLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Writing Memory..."));
    QByteArray flash(binBytes.size(), '\0');
    // Returns the number of bytes read. Comparing it with the whole size makes a short read fail
    // here, before the zeros the buffer was filled with are taken for flash content.
    ASSERT_EQ(device->ReadMemDirect(0, nullptr, U32(flash.size()), 0, 0, device->GetDefaultMemAccessFlags(),
                                    reinterpret_cast<U8*>(flash.data()), nullptr),
              int(flash.size()));
    EXPECT_TRUE(flash == binBytes);
}

// Switches between two programs and back, each with its own selected row, to show that the state
// is kept per program and not per window.
TEST_F(ProgramFiles, WindowStateSurvivesReopeningTheSameProgram)
{
    // The key ignores the case of the path, so two spellings of one file share their state.
    EXPECT_EQ(CMainWindow::WindowStateKey(QStringLiteral("/Work/FW.elf")),
              CMainWindow::WindowStateKey(QStringLiteral("/work/fw.ELF")));
    EXPECT_NE(CMainWindow::WindowStateKey(elf), CMainWindow::WindowStateKey(otherElf));

    main->show();
    auto* files = qobject_cast<CModelViewWindow*>(main->sourceFilesWindow);
    ASSERT_NE(files, nullptr);
    main->ActivateDebugWindow(files, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->IsOpen(); }, kProgramFilesLimitMs));

    session->OpenProgramFile(elf);
    // Row 3 is selected next, so at least four rows are needed.
    ASSERT_GT(files->GetRowCount(false), 3);
    files->SetCurrentRow(3);
    // The selection is compared by its text and not by its row number, so the same number in a
    // different list would not pass.
    const QString chosen = files->GetCurrentIndex(0).data().toString();
    ASSERT_FALSE(chosen.isEmpty());

    session->OpenProgramFile(otherElf);
    ASSERT_GT(files->GetRowCount(false), 0);
    // Another row than in the first program, so that a state shared by both would show in the
    // comparisons below.
    files->SetCurrentRow(1);
    const QString otherChosen = files->GetCurrentIndex(0).data().toString();

    session->OpenProgramFile(elf);
    EXPECT_EQ(files->GetCurrentIndex(0).data().toString(), chosen);
    session->OpenProgramFile(otherElf);
    EXPECT_EQ(files->GetCurrentIndex(0).data().toString(), otherChosen);

    // Closing the program empties the window.
    session->OpenProgramFile(QString());
    EXPECT_EQ(files->GetRowCount(false), 0);
}

// CheckProgramFileModified returns -1 when nothing was asked, 1 when the file was reloaded and 0
// when the user declined.
TEST_F(ProgramFiles, ChangedProgramFileIsReloadedOnlyWhenAccepted)
{
    // A copy: the test changes the file's time.
    const QString program = dir.filePath(QStringLiteral("reloaded.elf"));
    ASSERT_TRUE(QFile::copy(elf, program));
    CMessageBox::ClearMessageTimeouts();
    session->OpenProgramFile(program);
    EXPECT_EQ(main->CheckProgramFileModified(), -1); // unchanged: nothing asked

    QSignalSpy opened(main, &CMainWindow::ProgramFileOpened);
    QStringList questions;
    // The hook refers to this variable, so changing it later changes the answer without a new
    // hook.
    int answer = 1;
    SetDialogAnswerHook([&](CDialog& dialog) {
        questions.append(dialog.windowTitle().trimmed());
        dialog.done(answer);
        dialog.SetResult(answer);
    });
    // Moves only the modification time and leaves the content alone. The file has to be open for
    // setFileTime to work.
    auto touch = [&](int seconds) {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    };
    touch(10);
    EXPECT_EQ(main->CheckProgramFileModified(), 1);
    EXPECT_EQ(questions, QStringList({"Reload Program File"}));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(main->OpenRequestFlags(), 0); // the open used and cleared the reload flag
    // The accepted reload took over the new time, so a second check finds nothing changed.
    EXPECT_EQ(main->CheckProgramFileModified(), -1);

    answer = 0;
    // 20 seconds and not 10 again, so that this time differs from the last one even if both calls
    // fall within the same second.
    touch(20);
    EXPECT_EQ(main->CheckProgramFileModified(), 0);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(main->CheckProgramFileModified(), -1); // the new time was remembered
}

// The files have the same content, so only the name and the answer decide whether a file becomes a
// source document, the program or neither.
TEST_F(ProgramFiles, FilesOpenByKindAndUnknownOnesAfterTheQuestion)
{
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    struct Case {
        const char* name;
        int answer; // to "File type unknown"; -1 not asked
        bool document;
        bool program;
    };
    const Case cases[] = {
        {"notes.txt", -1, true, false},
        {"readme", 1, true, false},  // Source File
        {"blob", 0, false, true},    // Binary File
        {"other", 2, false, false},  // cancelled
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int x;\n");
        file.close();
        // The hook refers to this list and to the current case; the next pass installs its own
        // hook before it opens anything.
        QStringList questions;
        SetDialogAnswerHook([&](CDialog& dialog) {
            questions.append(dialog.windowTitle().trimmed());
            dialog.done(c.answer);
            dialog.SetResult(c.answer);
        });
        session->OpenFile(path);
        EXPECT_EQ(questions.size(), c.answer < 0 ? 0 : 1) << c.name;
        EXPECT_EQ(source->GetFilePaths().contains(path), c.document) << c.name;
        // Compared with this pass's own path, so a program left open by an earlier pass does not
        // count.
        EXPECT_EQ(session->ProgramFilePath() == path, c.program) << c.name;
    }
}

TEST_F(ProgramFiles, FileOpenWithoutAFileAsksForOne)
{
    const int fileOpen = FindCommandIdByName(QStringLiteral("File.Open"));
    // The folder the file dialog starts in; opening a file moves it, as checked at the end.
    main->Layout().defaultDirOpen = dir.path();
    EXPECT_EQ(main->ui.actionFileOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    struct Asked {
        QString title;
        QString directory;
        QString filter;
    };
    QList<Asked> asked;
    // Read by the hook through a reference, so the same hook cancels first and chooses a file
    // later.
    QString choice; // empty: the dialog is cancelled
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* question = qobject_cast<CFileNameQuestion*>(&dialog);
        // Inside the lambda a fatal assertion leaves only the hook, not the test; the size checks
        // on asked then stop the test.
        ASSERT_NE(question, nullptr) << dialog.windowTitle().toStdString();
        EXPECT_EQ(question->GetKind(), CFileNameQuestion::OPEN_FILE);
        asked.append({question->windowTitle(), question->GetDirectory(), question->GetFilter()});
        if (!choice.isEmpty())
            question->ChooseFile(choice);
    });

    // Ctrl+O, cancelled: nothing opens, nothing is reported, and the open
    // that comes next is no interactive one.
    main->show();
    main->activateWindow();
    // Qt delivers a shortcut only to the active window, so without this wait the key press could
    // be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Open File"));
    EXPECT_EQ(asked[0].directory, dir.path());
    EXPECT_TRUE(asked[0].filter.contains(QStringLiteral("(*)"))) << asked[0].filter.toStdString();
    EXPECT_TRUE(session->ProgramFilePath().isEmpty());
    EXPECT_TRUE(GetCommandErrorText(fileOpen).isEmpty());
    // Masks the one flag, so other request flags do not matter here.
    EXPECT_EQ(main->OpenRequestFlags() & CMainWindow::kOpenInteractive, 0);

    // File.Open without an argument, a program chosen: it opens, and the
    // next dialog starts in its folder.
    choice = elf;
    EXPECT_EQ(ExecuteCommand(fileOpen), 0);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(session->ProgramFilePath(), elf);
    // The first dialog started in the temporary folder; the chosen program's folder has now
    // replaced it.
    EXPECT_EQ(main->Layout().defaultDirOpen, QFileInfo(elf).dir().path());
    EXPECT_TRUE(GetCommandErrorText(fileOpen).isEmpty());
}

// The session is started once and then sees three opens of the same program: an interactive one
// answered No, an interactive one answered Yes and one without the flag.
TEST_F(ProgramFiles, InteractiveOpenDuringASessionDownloadsOnlyAfterYes)
{
    const QString project = WriteProject(QStringLiteral("elf.tqproj"),
                                         QStringLiteral("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                                        "  Project.SetTargetIF (\"SWD\");\r\n"
                                                        "  File.Open (\"")
                                             + elf + QStringLiteral("\");\r\n"));
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                kProgramFilesLimitMs));
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Start"))), 0);
    // The text alone is not enough: the session must also be ready before a program is opened into
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsSessionReady() && texts.contains("CPU halted"); },
                                kProgramFilesLimitMs))
        << texts.join(" | ").toStdString();

    for (int answer : {0, 1}) {
        QStringList questions;
        SetDialogAnswerHook([&](CDialog& dialog) {
            questions.append(dialog.windowTitle().trimmed());
            dialog.done(answer);
            dialog.SetResult(answer);
        });
        texts.clear();
        // Set again for each pass, because the open uses it up, as the check for 0 below shows.
        main->SetOpenRequestFlags(CMainWindow::kOpenInteractive);
        session->OpenProgramFile(elf);
        EXPECT_EQ(questions.size(), 1) << answer;
        EXPECT_EQ(main->OpenRequestFlags(), 0) << answer;
        // The reset is reported before OpenProgramFile returns, so its absence after No can be
        // checked at once. The rest of the download comes later and is awaited.
        EXPECT_EQ(texts.contains("Resetting Device..."), answer == 1) << texts.join(" | ").toStdString();
        if (answer == 1) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return texts.contains("Download Complete."); }, kProgramFilesLimitMs))
                << texts.join(" | ").toStdString();
        }
    }
    // Without the flag nothing is asked and nothing downloaded. The session
    // first takes the halt that ends the download's start, so that none of
    // its texts arrives among the next open's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The last halt must stand behind the last completed download: with the download at
            // index 7, a halt at index 4 keeps waiting and one at index 9 ends it. With neither
            // text present both are -1 and the wait goes on.
            return device->IsSessionReady() && device->IsTargetHaltedCopy()
                   && texts.lastIndexOf(QStringLiteral("CPU halted")) > texts.lastIndexOf(QStringLiteral("Download Complete."));
        },
        kProgramFilesLimitMs))
        << texts.join(" | ").toStdString();
    int asked = 0;
    // Counts a question that should not come and rejects it, so that it cannot start a download.
    SetDialogAnswerHook([&](CDialog& dialog) {
        ++asked;
        dialog.reject();
    });
    texts.clear();
    session->OpenProgramFile(elf);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(texts.contains("Resetting Device...")) << texts.join(" | ").toStdString();
}

// The first project defines a function for the disconnect and the second does not, so the recorded
// calls show which project was current when the session ended.
TEST_F(ProgramFiles, ProjectOpenedDuringASessionWaitsForTheDisconnect)
{
    const QString first = WriteProject(QStringLiteral("first.tqproj"),
                                       QStringLiteral("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                                      "  File.Open (\"")
                                           + elf + QStringLiteral("\");\r\n"),
                                       QStringLiteral("void AfterTargetDisconnect (void) { }\r\n"));
    const QString second = WriteProject(QStringLiteral("second.tqproj"), QString());
    // The stopped session's project hears of the disconnect before the next
    // project replaces it.
    QStringList disconnectSeenIn;
    // Records the current project together with the function's result, which shows at once in
    // whose time the event fell and how it ended.
    QObject::connect(session, &CSessionHandlers::EventFunctionCalled, [&](int id, int result) {
        if (id == EVENT_AFTER_TARGET_DISCONNECT)
            disconnectSeenIn.append(QFileInfo(CurrentProjectFilePath()).fileName() + QLatin1Char(':')
                                    + QString::number(result));
    });
    session->OpenProjectAsync(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                kProgramFilesLimitMs));
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Start"))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsSessionReady() && texts.contains("CPU halted"); },
                                kProgramFilesLimitMs));

    // "No" keeps the session and the project.
    int answer = 0;
    QStringList questions;
    SetDialogAnswerHook([&](CDialog& dialog) {
        questions.append(dialog.windowTitle().trimmed());
        dialog.done(answer);
        dialog.SetResult(answer);
    });
    session->OpenProjectAsync(second);
    EXPECT_EQ(questions, QStringList({"Stop Debugging"}));
    // Asked No, the open is given up altogether: the session stays connected and the second
    // project is not opened later on its own.
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(CurrentProjectFilePath(), first);

    // "Yes" stops; the project opens once the disconnect is through.
    answer = 1;
    session->OpenProjectAsync(second);
    // Still the first project when the call returns, because the open is held back until the
    // device has disconnected.
    EXPECT_EQ(CurrentProjectFilePath(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentProjectFilePath() == second; }, kProgramFilesLimitMs));
    EXPECT_FALSE(device->IsConnected());
    // The second project's load function opens nothing, and the first project's program does not
    // carry over.
    EXPECT_EQ(session->ProgramFilePath(), QString());
    // Exactly one entry: the first project heard of the disconnect once and the second not at all.
    EXPECT_EQ(disconnectSeenIn, QStringList({"first.tqproj:0"}));
}

// A project that opens itself from its load function, or a ring of
// projects that open each other, stops at the first repeat with an error
// naming the chain; the last project opened stays open.
TEST_F(ProgramFiles, ProjectsThatOpenEachOtherStopAtTheFirstRepeat)
{
    auto openLine = [this](const char* name) {
        return QStringLiteral("  File.Open (\"%1\");\r\n").arg(dir.filePath(QString::fromLatin1(name)));
    };
    struct Case {
        const char* first;
        const char* last;
        // The number of successful opens. In the ring a, b and c open one after the other, the
        // repeated a is refused, and c stays as the current project.
        int opens;
        const char* chain;
    } cases[] = {
        {"self.tqproj", "self.tqproj", 1, "(self.tqproj > self.tqproj)"},
        {"ring_a.tqproj", "ring_c.tqproj", 3, "(ring_a.tqproj > ring_b.tqproj > ring_c.tqproj > ring_a.tqproj)"},
    };
    WriteProject(QStringLiteral("self.tqproj"), openLine("self.tqproj"));
    WriteProject(QStringLiteral("ring_a.tqproj"), openLine("ring_b.tqproj"));
    WriteProject(QStringLiteral("ring_b.tqproj"), openLine("ring_c.tqproj"));
    WriteProject(QStringLiteral("ring_c.tqproj"), openLine("ring_a.tqproj"));
    auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
    ASSERT_NE(console, nullptr);
    const QString refused = QStringLiteral("the projects would open each other without end");
    for (const Case& c : cases) {
        // Emptied for each case, so that the refusal awaited and counted below belongs to this
        // chain.
        console->Clear();
        // Made anew for each case, so its count starts at 0.
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        session->OpenProjectAsync(dir.filePath(QString::fromLatin1(c.first)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return console->GetText().contains(refused); }, kProgramFilesLimitMs))
            << c.first;
        const QString text = console->GetText();
        // The refused open is the chain's first project, opened again.
        const QString expected =
            QStringLiteral("Project %1 not opened: %2 %3")
                .arg(QDir::toNativeSeparators(dir.filePath(QString::fromLatin1(c.first))), refused, QLatin1String(c.chain));
        EXPECT_TRUE(text.contains(expected)) << text.toStdString();
        // One refusal ends the chain; a second would mean that the loop had gone on.
        EXPECT_EQ(text.count(refused), 1) << text.toStdString();
        // Nothing more is on its way: the refused open left no request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetScriptHostState().runningFunctionId == -1; }, kProgramFilesLimitMs));
        // An idle script host may still have a request in the event queue. Handling the events
        // lets such an open happen before the opens are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(opened.count(), c.opens) << c.first;
        EXPECT_EQ(CurrentProjectFilePath(), dir.filePath(QString::fromLatin1(c.last)));
    }
}

// What a project's commands declared ends with the project: the next
// project's program is not relocated.
TEST_F(ProgramFiles, RelocationsEndWithTheirProject)
{
    // Neither project opens a program; the number of declared relocations alone is compared.
    const QString relocating = WriteProject(QStringLiteral("relocating.tqproj"),
                                            QStringLiteral("  Project.RelocateSymbols (\"*\", 0x100);\r\n"));
    const QString plain = WriteProject(QStringLiteral("plain.tqproj"), QString());
    session->OpenProjectAsync(relocating);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentProjectFilePath() == relocating; }, kProgramFilesLimitMs));
    // Proves that the command took effect, without which the 0 expected after the second project
    // would say nothing.
    EXPECT_EQ(ELF_GetSymbolRelocationCount(), 1u);
    session->OpenProjectAsync(plain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentProjectFilePath() == plain; }, kProgramFilesLimitMs));
    EXPECT_EQ(ELF_GetSymbolRelocationCount(), 0u);
}

// A frame's locals at the first halt read the location lists, a large
// program's megabytes of them: the open reads them, and the other debug
// sections the reader leaves to their first request, on its worker, so that
// their first use on the user-interface thread reads nothing from the file.
TEST_F(ProgramFiles, AnOpenReadsTheDebugSectionsAHaltNeedsBeforehand)
{
    session->OpenProgramFile(otherElf);
    ElfFile* file = ELF_GetDebugProgramFile();
    ASSERT_NE(file, nullptr);
    const DwarfContext* dwarf = file->dwarf;
    ASSERT_NE(dwarf, nullptr);
    ASSERT_TRUE(dwarf->sectionStates);
    // Taken after the open and compared at the end, so any read caused by the section requests in
    // between shows up as a difference.
    const U64 readByTheOpen = file->image.BytesRead();
    // The optimised program has all three (readelf -S).
    for (const DwarfSectionName name : {DW_SECT_LOC, DW_SECT_RANGES, DW_SECT_FRAME}) {
        // A negative index means that the program lacks the section, so it has to be ruled out
        // before the index is used on the states.
        const I32 index = dwarf->sectionIndex[name];
        ASSERT_GE(index, 0) << name;
        // Looked at before named_section is called, since that request could load the section
        // itself and hide that the open had not.
        EXPECT_NE(dwarf->sectionStates[index].load(), 0) << name;
        const DwarfSection* section = dwarf::named_section(dwarf, name);
        ASSERT_NE(section, nullptr) << name;
        EXPECT_GT(section->size, 0u) << name;
        EXPECT_NE(section->data, nullptr) << name;
    }
    EXPECT_EQ(file->image.BytesRead(), readByTheOpen);
}

TEST_F(ProgramFiles, TargetByteOrderFollowsTheProgramFile)
{
    // Only this test needs the big-endian firmware, so it is looked up here and not in SetUp,
    // where its absence would skip the whole fixture.
    const QString bigEndian = qtest_support::firmwarePath(QStringLiteral("cm3_be.elf"));
    if (bigEndian.isEmpty())
        GTEST_SKIP() << "test firmware cm3_be not built";
    ASSERT_EQ(device->GetDataEndian(), 0);
    session->OpenProgramFile(bigEndian);
    // The byte order reaches the device after the open has returned, so it is awaited. Going back
    // to the little-endian program checks that the order is not merely set once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->GetDataEndian() == 1; }, kProgramFilesLimitMs));
    session->OpenProgramFile(elf);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->GetDataEndian() == 0; }, kProgramFilesLimitMs));
}

TEST_F(ProgramFiles, NewAndOpenedProjectsStartFromTheDefaultProbeSettings)
{
    // Built from the default settings themselves, so the expected text follows when a default
    // changes.
    const QByteArray defaults = CDevice::BuildTraxoSettingsXml(DefaultDeviceSettings());
    // Moves the device away from the defaults, so that finding them afterwards proves a reset and
    // not an untouched device.
    auto changeSettings = [&] {
        device->SetConfigParamAsync(DCP_HOST_IF, 2);
        device->SetConfigParamStringAsync(DCP_HOST_NAME, "probe.example");
        // The second job's text shows that both have run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->GetTraxoSettingsText().contains("probe.example"); },
                                    kProgramFilesLimitMs));
        ASSERT_EQ(device->GetSettings().HostIF, 2);
    };

    changeSettings();
    const QString opened = WriteProject(QStringLiteral("opened.tqproj"), QString());
    session->OpenProjectAsync(opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentProjectFilePath() == opened; }, kProgramFilesLimitMs));
    // The project path changes before the device has taken the defaults, so this needs a wait of
    // its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->GetSettings().HostIF == 1; }, kProgramFilesLimitMs));
    EXPECT_STREQ(device->GetSettings().HostName, DefaultDeviceSettings().HostName);
    // Comparing the whole text also covers the settings that are not looked at one by one.
    EXPECT_EQ(device->GetTraxoSettingsText(), defaults);

    changeSettings();
    session->CreateProject(dir.filePath(QStringLiteral("new.tqproj")),
                           {QStringLiteral("void OnProjectLoad (void)"), QStringLiteral("{"), QStringLiteral("}")},
                           false);
    // Read without waiting: unlike the asynchronous open, CreateProject has the defaults in the
    // device when it returns.
    EXPECT_EQ(device->GetSettings().HostIF, 1);
    EXPECT_EQ(device->GetTraxoSettingsText(), defaults);
}

// A project with hints shows the warnings after it opened; Ignore keeps it,
// Cancel leaves a new, empty project instead. Made from the command line
// (no dialogs) the hints are only logged.
TEST_F(ProgramFiles, ProjectWarningsAfterAnOpenKeepOrReplaceTheProject)
{
    SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, false);
    for (const QDialogButtonBox::StandardButton button : {QDialogButtonBox::Ignore, QDialogButtonBox::Cancel}) {
        SCOPED_TRACE(button == QDialogButtonBox::Ignore ? "Ignore" : "Cancel");
        int shown = 0;
        SetDialogAnswerHook([&](CDialog& dialog) {
            auto* warnings = qobject_cast<CWarningsDialog*>(&dialog);
            // Other dialogs are accepted, so they neither hold up the open nor count as warnings.
            if (!warnings) {
                dialog.accept();
                return;
            }
            ++shown;
            warnings->ui.buttonBox->button(button)->click();
        });
        const QString path = WriteProject(QStringLiteral("hints.tqproj"), QString());
        session->OpenProjectAsync(path);
        // The warnings come after the project has opened, so the dialog is awaited and not the
        // path.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown > 0; }, kProgramFilesLimitMs));
        // Handles the pending events, so that the effect of the button, and a second dialog if
        // there were one, comes before the checks.
        QTest::qWait(0);
        EXPECT_EQ(shown, 1);
        if (button == QDialogButtonBox::Ignore)
            EXPECT_EQ(CurrentProjectFilePath(), path);
        else
            EXPECT_NE(CurrentProjectFilePath(), path);
        // The hook refers to locals of this pass, so it is removed before they go out of scope.
        SetDialogAnswerHook({});
    }

    int shown = 0;
    // Counts whatever dialog appears; the creation below must not raise one.
    SetDialogAnswerHook([&](CDialog&) { ++shown; });
    session->CreateProject(dir.filePath(QStringLiteral("cmdline.tqproj")),
                           {QStringLiteral("void OnProjectLoad (void)"), QStringLiteral("{"), QStringLiteral("}")},
                           false);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(session->CheckProjectWarnings(false), 1);
}

// A source file the finder resolves under another path takes that path in
// the source files window; the same path changes nothing.
TEST_F(ProgramFiles, LocatedSourceFileTakesItsNewPath)
{
    auto* files = qobject_cast<CSourceFilesWindow*>(main->sourceFilesWindow);
    ASSERT_NE(files, nullptr);
    session->OpenProgramFile(elf);
    CSourceFilesDataModel* model = files->GetDataModel();
    ASSERT_FALSE(model->GetItems().isEmpty());
    // A copy, since the model's own entry is changed by the signal below.
    const QString old = model->GetItems().first().path;
    // No file is created there; the new path reaches the model with the signal alone.
    const QString moved = dir.filePath(QStringLiteral("moved/") + QFileInfo(old).fileName());
    // The test emits the finder's signal itself instead of letting it search. The checks follow at
    // once, so the model must have handled the signal when emit returns.
    emit CFileFinder::Instance()->SrcFilePathResolved(old, old);
    EXPECT_EQ(model->GetItems().first().path, old);
    emit CFileFinder::Instance()->SrcFilePathResolved(old, moved);
    EXPECT_EQ(model->GetItems().first().path, moved);
}

} // namespace
