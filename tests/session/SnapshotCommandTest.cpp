// Debug.SaveSnapshot and Debug.LoadSnapshot through the command catalogue:
// refusals, the dialog's part when no file is given (cancel, accept), the
// echo of chosen values, the reader's and writer's errors, a snapshot
// opened as a file, and the snapshot selection a project open leaves.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "views/timeline/CMemMapConfigDialog.h"
#include "views/timeline/CSnapshotDialog.h"
#include "views/timeline/DebugSnapshot.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int kSnapshotWaitMs = 60000;
constexpr int kLoadSnapshot = 57;
constexpr int kSaveSnapshot = 58;
constexpr int kFileOpen = 2;

class SnapshotCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session_test::SetUpSessionWorld(device, main, session);
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        delete CSnapshotDialog::Existing();
        delete session;
        CMainWindow::DeleteInstance();
        ReleaseScriptInterpreter();
        CloseProgramSymbols();
        DeinitCorePlugin();
        CDeviceDataManager::DeleteInstance();
        delete device;
        ClearAppSettings();
    }

    // The snapshot dialog answers with this path and OK, or with Cancel
    // when the path is empty; counts its runs.
    void AnswerSnapshotDialog(const QString& path, U32 flags = 0)
    {
        SetDialogAnswerHook([this, path, flags](CDialog& dialog) {
            auto* snapshot = qobject_cast<CSnapshotDialog*>(&dialog);
            ASSERT_NE(snapshot, nullptr) << dialog.objectName().toStdString();
            ++dialogRuns;
            titles << snapshot->windowTitle();
            if (path.isEmpty()) {
                FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            snapshot->ui.editBoxFile->setText(path);
            snapshot->SetExcludeFlags(flags);
            FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
        });
    }

    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    int dialogRuns = 0;
    QStringList titles;
};

} // namespace

TEST_F(SnapshotCommands, SaveRefusesAPathThatCannotBeCreated)
{
    const QString missing = dir.filePath(QStringLiteral("no such folder/a b.tqsnap"));
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, missing), 2);
    EXPECT_EQ(GetCommandErrorText(kSaveSnapshot), "Invalid filename");
    // With the flags as well the detail shows, quoted for its blank.
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, missing, 4), 2);
    EXPECT_EQ(GetCommandErrorText(kSaveSnapshot), "Invalid filename: \"" + missing + "\"");
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(dialogRuns, 0);
}

TEST_F(SnapshotCommands, SaveAndLoadByPath)
{
    const QString path = dir.filePath(QStringLiteral("by_path.tqsnap"));
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, path, QStringLiteral("junk")), 1);
    EXPECT_TRUE(GetCommandErrorText(kSaveSnapshot).isEmpty()) << GetCommandErrorText(kSaveSnapshot).toStdString();
    ASSERT_TRUE(QFile::exists(path));
    QString info;
    EXPECT_EQ(CheckSnapshotFile(path, info), 0);

    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path), 1);
    EXPECT_TRUE(GetCommandErrorText(kLoadSnapshot).isEmpty()) << GetCommandErrorText(kLoadSnapshot).toStdString();

    // A file that is no snapshot: the reader's message is the error; the
    // command ran (1).
    const QString text = dir.filePath(QStringLiteral("text.tqsnap"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no snapshot here\n");
    file.close();
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, text), 1);
    EXPECT_FALSE(GetCommandErrorText(kLoadSnapshot).isEmpty());
    EXPECT_EQ(GetCommandErrorText(kLoadSnapshot), CopySnapshotMessage());

    // Two arguments: the count check refuses.
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path, path), 0);
    EXPECT_EQ(GetCommandErrorText(kLoadSnapshot), "Wrong parameter count");
    EXPECT_EQ(dialogRuns, 0);
}

TEST_F(SnapshotCommands, WithoutAFileTheDialogDecides)
{
    // Cancelled: result 0 (load) and 2 (save), no echo, no error.
    AnswerSnapshotDialog(QString());
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot), 0);
    EXPECT_TRUE(AreCommandArgumentsCleared(kLoadSnapshot));
    EXPECT_TRUE(GetCommandErrorText(kLoadSnapshot).isEmpty());
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot), 2);
    EXPECT_TRUE(AreCommandArgumentsCleared(kSaveSnapshot));
    EXPECT_TRUE(GetCommandErrorText(kSaveSnapshot).isEmpty());
    EXPECT_EQ(titles, QStringList({"Load Debug Snapshot", "Save Debug Snapshot"}));

    // Accepted: the chosen path and flags are the command's arguments.
    const QString path = dir.filePath(QStringLiteral("chosen.tqsnap"));
    AnswerSnapshotDialog(path, 0x14);
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot), 1);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(FormatCommandCall(kSaveSnapshot), "Debug.SaveSnapshot(\"" + path + "\", 20);");

    main->Layout().defaultDirOpen = QStringLiteral("/");
    AnswerSnapshotDialog(path);
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot), 1);
    EXPECT_TRUE(GetCommandErrorText(kLoadSnapshot).isEmpty()) << GetCommandErrorText(kLoadSnapshot).toStdString();
    EXPECT_EQ(FormatCommandCall(kLoadSnapshot), "Debug.LoadSnapshot(\"" + path + "\");");
    EXPECT_EQ(main->Layout().defaultDirOpen, dir.path());
    EXPECT_EQ(dialogRuns, 4);
}

TEST_F(SnapshotCommands, OpeningASnapshotFileLoadsIt)
{
    const QString path = dir.filePath(QStringLiteral("opened.tqsnap"));
    ASSERT_EQ(ExecuteCommand(kSaveSnapshot, path, 0), 1);
    // A text file named like a snapshot is handed to the loader as well.
    const QString text = dir.filePath(QStringLiteral("fake.tqsnap"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text\n");
    file.close();

    ExecuteCommand(kFileOpen, path);
    EXPECT_EQ(GetCommandResult(kLoadSnapshot), 1);
    EXPECT_TRUE(GetCommandErrorText(kLoadSnapshot).isEmpty()) << GetCommandErrorText(kLoadSnapshot).toStdString();
    ExecuteCommand(kFileOpen, text);
    EXPECT_EQ(GetCommandErrorText(kLoadSnapshot), CopySnapshotMessage());
    EXPECT_EQ(dialogRuns, 0);
}

TEST_F(SnapshotCommands, ProjectOpenResetsTheSelectionAndKeepsTheUserFileLines)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    LoadTraxoApi(qtest_support::binDir());
    if (!IsTraxoApiLoaded())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const QString project = dir.filePath(QStringLiteral("fw.tqproj"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                       << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                       << "  File.Open (\"" << elf << "\");\r\n"
                       << "}\r\n";
    file.close();

    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && CSnapshotDialog::Existing(); },
                                kSnapshotWaitMs));
    const QStringList names = CSnapshotDialog::Existing()->memoryRegionDialog->GetRegionNames();
    ASSERT_GE(names.size(), 3) << names.join(", ").toStdString();
    EXPECT_EQ(names[0], "FLASH0 (auto)");
    EXPECT_TRUE(names.contains("RAM0 (auto)")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Region0 (ELF)")) << names.join(", ").toStdString();

    // Closing writes the selection lines of the user file; the next open
    // reads them over the device's and program's regions.
    CSnapshotDialog* dialog = CSnapshotDialog::Existing();
    SetDialogAnswerHook([](CDialog& d) {
        auto* regions = qobject_cast<CMemMapConfigDialog*>(&d);
        ASSERT_NE(regions, nullptr);
        regions->RemoveAllRegions();
        regions->AddRegion(QStringLiteral("Stack"), 0x20001000, 0x400);
        FindDialogButtonBox(&d)->button(QDialogButtonBox::Save)->click();
    });
    dialog->ui.buttonSelectMem->click();
    SetDialogAnswerHook({});
    main->OnProjectAboutToClose(project);
    QFile user(CProject::MakeUserFilePath(project));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_TRUE(user.readAll().contains("SnapshotMemoryRegion=\"Stack\", Address=0x20001000, Size=0x400"));

    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, kSnapshotWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CSnapshotDialog::Existing()->memoryRegionDialog->GetRegionNames() == QStringList({"Stack"}); },
        kSnapshotWaitMs))
        << CSnapshotDialog::Existing()->memoryRegionDialog->GetRegionNames().join(", ").toStdString();
    EXPECT_EQ(CSnapshotDialog::Existing()->GetMemoryRegions(), QAddrRanges({{0x20001000, 0x400}}));
}
