// Debug.SaveSnapshot and Debug.LoadSnapshot through the command catalogue:
// refusals, the dialog's part when no file is given (cancel, accept), the
// echo of chosen values, the reader's and writer's errors, a snapshot
// opened as a file, and the snapshot selection a project open leaves.
#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/StartupOptions.h"
#include "mainwindow/CMainWindow.h"
#include "tests/support/MainWindowViewOverrides.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "views/wizard/CWarningsDialog.h"
#include "ui/CDialog.h"
#include "ui/CMessageBox.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "views/timeline/CSnapshotDialog.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotHost.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"
#include "tests/ui/DialogTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int kSnapshotWaitMs = qtest_support::WaitLimitMs(60000);
constexpr int kLoadSnapshot = 57;
constexpr int kSaveSnapshot = 58;
constexpr int kFileOpen = 2;

QStringList& SnapshotCommandConsole()
{
    static QStringList lines;
    return lines;
}

class SnapshotCommands : public ::testing::Test {
protected:
    class DialogHost final : public SnapshotDialogHost {};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session_test::SetUpSessionWorld(device, main, session);
        // The snapshot reaches the target and the dialog as in the program.
        static DialogHost host;
        SetSnapshotHostServices(&host);
        // The main window writes and reads the dialog's lines of the user
        // file as the program has it do.
        MainWindowViewHooks views;
        views.snapshotUserConfig = &SnapshotDialogUserConfig;
        views.configureSnapshotUser = &ConfigureSnapshotDialogUser;
        SetMainWindowViewHooks(views);
        // The console prints a command's error and then forgets it.
        SnapshotCommandConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { SnapshotCommandConsole().append(text); });
    }
    // The error lines of the two commands: the call with ":" and the error.
    static QStringList SnapshotCommandErrors()
    {
        QStringList errors;
        for (const QString& line : SnapshotCommandConsole()) {
            if (line.contains(QLatin1String("Snapshot (")) && line.contains(QLatin1String("): ")))
                errors.append(line);
        }
        return errors;
    }
    // The console's last line that holds text, else empty.
    static QString ConsoleLineWith(const QString& text)
    {
        for (qsizetype i = SnapshotCommandConsole().size() - 1; i >= 0; --i) {
            if (SnapshotCommandConsole()[i].contains(text))
                return SnapshotCommandConsole()[i];
        }
        return {};
    }
    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kSnapshotWaitMs)) << "the session did not end";
        SetDialogAnswerHook({});
        SetConsoleLineReceiver(nullptr);
        SetMainWindowViewHooks({});
        SetSnapshotHostServices(nullptr);
        delete CSnapshotDialog::Existing();
        session_test::TearDownSessionWorld(device, session);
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

    // Debug.SaveSnapshot runs only while connected; these tests need no
    // target for what they check, so they enable it as a connection would.
    // Why the simulated target cannot run the test firmware; empty when it
    // can.
    QString MissingFirmware()
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            return QStringLiteral("test firmware cm3_O0 not built");
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            return QStringLiteral("probe library libTraxo_x64.so not built");
        return {};
    }

    // A project on the simulated Cortex-M3 with the test firmware, opened.
    bool OpenFirmwareProject()
    {
        const QString project = dir.filePath(QStringLiteral("fw.tqproj"));
        EXPECT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        const bool opened = QTest::qWaitFor(
            [&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded() && CSnapshotDialog::Existing(); },
            kSnapshotWaitMs);
        EXPECT_TRUE(opened);
        return opened;
    }

    static void EnableSaveWithoutTarget() { SetCommandScriptEnabled(kSaveSnapshot, true); }

    QTemporaryDir dir;
    QString elf;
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
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, missing), -1) << "disabled while not connected";
    EnableSaveWithoutTarget();
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, missing), 2);
    EXPECT_TRUE(ConsoleLineWith("Debug.SaveSnapshot").contains("): Invalid filename"))
        << SnapshotCommandConsole().join('\n').toStdString();
    // With the flags as well the detail shows, quoted for its blank.
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, missing, 4), 2);
    EXPECT_TRUE(ConsoleLineWith("Debug.SaveSnapshot").contains("): Invalid filename: \"" + missing + "\""))
        << SnapshotCommandConsole().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(dialogRuns, 0);
}

TEST_F(SnapshotCommands, LoadReportsTheReadersMessage)
{
    // A file that is no snapshot: the reader's message is the error (and
    // the result -1). Opening it as a file does the same.
    const QString text = dir.filePath(QStringLiteral("text.tqsnap"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no snapshot here\n");
    file.close();
    // The failed load's message is also shown in the snapshot dialog's
    // warnings, naming the file.
    QStringList shown;
    SetDialogAnswerHook([&shown](CDialog& dialog) {
        auto* warnings = qobject_cast<CWarningsDialog*>(&dialog);
        ASSERT_NE(warnings, nullptr) << dialog.objectName().toStdString();
        shown << warnings->windowTitle() << warnings->ui.labelAbove->text();
        for (int i = 0; i < warnings->ui.listBox->count(); ++i)
            shown << warnings->ui.listBox->item(i)->text();
        dialog.accept();
    });
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, text), -1);
    const QString message = CopySnapshotMessage();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(ConsoleLineWith("Debug.LoadSnapshot").contains("): " + message))
        << SnapshotCommandConsole().join('\n').toStdString();
    ASSERT_EQ(shown.size(), 3) << shown.join('|').toStdString();
    EXPECT_EQ(shown.mid(0, 2), QStringList({"Load Snapshot", "Warnings occurred during loading of debug snapshot: \n" + text}));
    // The console, the script's answer and the dialog give one reason,
    // also when the dialog was made to show it.
    EXPECT_EQ(shown[2], message);
    SnapshotCommandConsole().clear();
    SetCommandResult(kLoadSnapshot, 0);
    ExecuteCommand(kFileOpen, text);
    EXPECT_EQ(GetCommandResult(kLoadSnapshot), -1);
    EXPECT_FALSE(CopySnapshotMessage().isEmpty());
    EXPECT_TRUE(ConsoleLineWith("Debug.LoadSnapshot").contains("): " + CopySnapshotMessage()))
        << SnapshotCommandConsole().join('\n').toStdString();

    // Two arguments: the count check refuses.
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, text, text), -1);
    EXPECT_TRUE(ConsoleLineWith("Debug.LoadSnapshot").contains("): Wrong parameter count"))
        << SnapshotCommandConsole().join('\n').toStdString();
    EXPECT_EQ(dialogRuns, 0);
}

TEST_F(SnapshotCommands, WithoutAFileTheDialogDecides)
{
    // Cancelled: result 0 (load) and 2 (save), no echo, no error.
    AnswerSnapshotDialog(QString());
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot), 0);
    EnableSaveWithoutTarget();
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot), 2);
    // The console printed nothing for either.
    EXPECT_TRUE(ConsoleLineWith("Snapshot").isEmpty()) << SnapshotCommandConsole().join('\n').toStdString();
    EXPECT_EQ(titles, QStringList({"Load Debug Snapshot", "Save Debug Snapshot"}));
    EXPECT_EQ(dialogRuns, 2);
}

TEST_F(SnapshotCommands, SaveAndLoadOnTheSimulatedTarget)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(OpenFirmwareProject());
    // The start has ended (its run to main included) before the snapshot
    // is taken: a halt after the reset is not yet the session's state.
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kSnapshotWaitMs));

    // By path, flags that are no number count as 0.
    const QString path = dir.filePath(QStringLiteral("by path.tqsnap"));
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot, path, QStringLiteral("junk")), 1);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();
    EXPECT_EQ(ConsoleLineWith("Debug.SaveSnapshot"), "Debug.SaveSnapshot (\"" + path + "\", 0);");
    QString info;
    EXPECT_EQ(CheckSnapshotFile(path, info), 0) << CopySnapshotMessage().toStdString();

    // Each load is announced to the main window, which tells its windows.
    QSignalSpy announced(main, &CMainWindow::DebugSnapshotLoaded);
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path), 1);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();
    SetCommandResult(kLoadSnapshot, 0);
    ExecuteCommand(kFileOpen, path);
    EXPECT_EQ(GetCommandResult(kLoadSnapshot), 1);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();

    // Through the dialog: the chosen path and flags are the arguments.
    const QString chosen = dir.filePath(QStringLiteral("chosen.tqsnap"));
    AnswerSnapshotDialog(chosen, 0x14);
    EXPECT_EQ(ExecuteCommand(kSaveSnapshot), 1);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();
    EXPECT_EQ(ConsoleLineWith("Debug.SaveSnapshot"), "Debug.SaveSnapshot (\"" + chosen + "\", 20);");
    EXPECT_EQ(CheckSnapshotFile(chosen, info), 0);

    main->Layout().defaultDirOpen = QStringLiteral("/");
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot), 1);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();
    EXPECT_EQ(ConsoleLineWith("Debug.LoadSnapshot"), "Debug.LoadSnapshot (\"" + chosen + "\");");
    EXPECT_EQ(main->Layout().defaultDirOpen, dir.path());
    EXPECT_EQ(titles, QStringList({"Save Debug Snapshot", "Load Debug Snapshot"}));
    EXPECT_EQ(announced.size(), 3);

    // The main window takes the disconnection before the world goes.
    EXPECT_TRUE(session_test::StopSessionAndWait(device, kSnapshotWaitMs));
}

TEST_F(SnapshotCommands, ProjectOpenResetsTheSelectionAndKeepsTheUserFileLines)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(OpenFirmwareProject());
    const QString project = dir.filePath(QStringLiteral("fw.tqproj"));
    const QStringList names = CSnapshotDialog::Existing()->memoryRegionDialog->GetRegionNames();
    // The firmware's loaded sections form two ranges: code and constants
    // in flash, data and zero-initialised data in RAM.
    EXPECT_EQ(names, QStringList({"FLASH0 (auto)", "RAM0 (auto)", "Region0 (ELF)", "Region1 (ELF)"}));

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

// A project made from the command line (no project file to open) selects
// the device's and program's regions as an opened
// one does, so a snapshot holds the target's memory.
TEST_F(SnapshotCommands, CommandLineProjectSelectsTheDeviceAndProgramRegions)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    StartupOptions options;
    options.device = QStringLiteral("QUELT_SIM_CM3");
    options.hostInterface = QStringLiteral("USB");
    options.targetInterface = QStringLiteral("SWD");
    options.programFile = elf;
    QStringList lines;
    ASSERT_TRUE(CProject::Instance()->CreateProjectFromCommandLine(options, lines));
    session->CreateProject(dir.filePath(QStringLiteral("cmdline.tqproj")), lines, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                kSnapshotWaitMs));
    CSnapshotDialog* dialog = CSnapshotDialog::Existing();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->memoryRegionDialog->GetRegionNames(),
              QStringList({"FLASH0 (auto)", "RAM0 (auto)", "Region0 (ELF)", "Region1 (ELF)"}));
}

// A snapshot saved with the defaults, nothing chosen among the registers,
// brings the CPU registers back with the memory; one saved without them
// says so on its load instead of leaving the live PC and SP in silence.
TEST_F(SnapshotCommands, DefaultSnapshotRestoresTheCpuRegisters)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ASSERT_TRUE(OpenFirmwareProject());
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kSnapshotWaitMs));
    const std::vector<U32> regs = {4, 5, 13, 15}; // r4, r5, sp, pc
    const auto readRegs = [&] {
        std::vector<U64> values(regs.size());
        std::vector<U8> states(regs.size());
        std::unique_lock hold(device->DeviceThreadLock());
        EXPECT_EQ(device->ReadRegs(U32(regs.size()), regs.data(), values.data(), states.data()), 0);
        return values;
    };
    const auto writeRegs = [&](const std::vector<U64>& values) {
        std::unique_lock hold(device->DeviceThreadLock());
        EXPECT_EQ(device->WriteRegs(U32(regs.size()), regs.data(), values.data()), 0);
    };
    writeRegs({0x12345678, 0x9ABCDEF0, 0x20000F00, readRegs()[3]});
    const std::vector<U64> saved = readRegs();
    QStringList warnings;
    SetDialogAnswerHook([&warnings](CDialog& dialog) {
        if (auto* shown = qobject_cast<CWarningsDialog*>(&dialog)) {
            for (int i = 0; i < shown->ui.listBox->count(); ++i)
                warnings << shown->ui.listBox->item(i)->text();
        }
        dialog.accept();
    });

    const QString path = dir.filePath(QStringLiteral("defaults.tqsnap"));
    ASSERT_EQ(ExecuteCommand(kSaveSnapshot, path), 1) << SnapshotCommandErrors().join('\n').toStdString();
    writeRegs({0, 0, 0x20000800, saved[3] + 2});
    ASSERT_EQ(ExecuteCommand(kLoadSnapshot, path), 1) << SnapshotCommandErrors().join('\n').toStdString();
    EXPECT_EQ(readRegs(), saved);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    const QString withoutRegisters = dir.filePath(QStringLiteral("no-registers.tqsnap"));
    ASSERT_EQ(ExecuteCommand(kSaveSnapshot, withoutRegisters, QStringLiteral("2")), 1);
    writeRegs({1, 2, 0x20000800, saved[3]});
    ASSERT_EQ(ExecuteCommand(kLoadSnapshot, withoutRegisters), 1);
    EXPECT_EQ(readRegs(), (std::vector<U64>{1, 2, 0x20000800, saved[3]}));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String("CPU registers not restored: the snapshot holds none")))
        << warnings[0].toStdString();
    EXPECT_TRUE(session_test::StopSessionAndWait(device, kSnapshotWaitMs));
}

// A snapshot taken of one program and loaded into another (the test
// firmware, and its build with the linker's build-id note) asks first,
// naming both by file and build (the build-id as readelf reads it); a No
// restores nothing, a Yes restores the registers.
TEST_F(SnapshotCommands, ASnapshotOfAnotherProgramAsksBeforeItRestoresAnything)
{
    if (const QString missing = MissingFirmware(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString other = qtest_support::firmwarePath(QStringLiteral("cm3_buildid.elf"));
    if (other.isEmpty())
        GTEST_SKIP() << "test firmware cm3_buildid not built";
    const QString readelf = qtest_support::toolPath(QStringLiteral("arm-none-eabi-readelf"));
    if (readelf.isEmpty())
        GTEST_SKIP() << "the Arm binutils are not installed";
    const QRegularExpression buildIdLine(QStringLiteral("Build ID: ([0-9a-f]+)"));
    const QString buildId =
        buildIdLine.match(qtest_support::runTool(readelf, {QStringLiteral("-n"), other})).captured(1);
    ASSERT_FALSE(buildId.isEmpty());

    ASSERT_TRUE(OpenFirmwareProject());
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kSnapshotWaitMs));
    const U32 r4 = 4;
    const auto readR4 = [&] {
        U64 value = 0;
        U8 state = 0;
        std::unique_lock hold(device->DeviceThreadLock());
        EXPECT_EQ(device->ReadRegs(1, &r4, &value, &state), 0);
        return value;
    };
    const auto writeR4 = [&](U64 value) {
        std::unique_lock hold(device->DeviceThreadLock());
        EXPECT_EQ(device->WriteRegs(1, &r4, &value), 0);
    };
    writeR4(0x12345678);
    const QString path = dir.filePath(QStringLiteral("of O0.tqsnap"));
    ASSERT_EQ(ExecuteCommand(kSaveSnapshot, path), 1) << SnapshotCommandErrors().join('\n').toStdString();
    QString info;
    ASSERT_EQ(CheckSnapshotFile(path, info), 0);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("\nProgram build:   \tdigest [0-9a-f]{40}\n"))))
        << info.toStdString();
    // Into the program it was taken of: no question.
    SetDialogAnswerHook([](CDialog& dialog) {
        ADD_FAILURE() << "asked: " << dialog.windowTitle().toStdString();
        dialog.reject();
    });
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path), 1) << SnapshotCommandErrors().join('\n').toStdString();
    SetDialogAnswerHook({});
    ASSERT_TRUE(session_test::StopSessionAndWait(device, kSnapshotWaitMs));

    // The other program, started.
    const QString project = dir.filePath(QStringLiteral("other.tqproj"));
    ASSERT_TRUE(session_test::WriteSimulatedProject(project, other));
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == other && IsCorePluginLoaded(); },
                                kSnapshotWaitMs));
    ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kSnapshotWaitMs));
    writeR4(0);

    QSignalSpy announced(main, &CMainWindow::DebugSnapshotLoaded);
    QStringList asked;
    SetDialogAnswerHook([&asked](CDialog& dialog) {
        auto* box = qobject_cast<CMessageBox*>(&dialog);
        ASSERT_NE(box, nullptr) << dialog.objectName().toStdString();
        asked << box->windowTitle().trimmed() << box->ui.labelMessage->text();
        box->show();
        box->adjustSize();
        qtest_support::saveScreenshot(box, QStringLiteral("SnapshotCommands"), QStringLiteral("other-program"));
        FindDialogButtonBox(box)->button(QDialogButtonBox::No)->click();
    });
    EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path), 2);
    SetDialogAnswerHook({});
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Load Snapshot"));
    EXPECT_TRUE(asked[1].contains(QRegularExpression(QStringLiteral("\ncm3_O0\\.elf, digest [0-9a-f]{40}\n"))))
        << asked[1].toStdString();
    EXPECT_TRUE(asked[1].contains(QStringLiteral("\ncm3_buildid.elf, build-id ") + buildId + QLatin1Char('\n')))
        << asked[1].toStdString();
    EXPECT_EQ(readR4(), 0u) << "declined: nothing restored";
    EXPECT_EQ(announced.size(), 0);
    EXPECT_TRUE(SnapshotCommandErrors().isEmpty()) << SnapshotCommandErrors().join('\n').toStdString();
    {
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Yes));
        EXPECT_EQ(ExecuteCommand(kLoadSnapshot, path), 1) << SnapshotCommandErrors().join('\n').toStdString();
        EXPECT_EQ(answerer.asked.size(), 1);
    }
    EXPECT_EQ(readR4(), 0x12345678u);
    EXPECT_EQ(announced.size(), 1);
    EXPECT_TRUE(session_test::StopSessionAndWait(device, kSnapshotWaitMs));
}
