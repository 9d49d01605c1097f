// A debug session end to end on the simulated Cortex-M3: a project file
// names the device and the test firmware, Debug.Start connects, resets,
// downloads and halts at main, with the project's event functions and the
// status texts in their order; then attach, stop, start again, download
// errors, an unknown break symbol, replacing event functions, and steps.
#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "scripting/OsPluginHost.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/CDialog.h"
#include "ui/CWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QTextStream>

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr int kLimitMs = qtest_support::WaitLimitMs(60000);

QStringList& LoggedErrors()
{
    static QStringList errors;
    return errors;
}

const char* const kAllEventFunctions =
    "void BeforeTargetConnect (void) { }\n"
    "void AfterTargetConnect (void) { }\n"
    "void BeforeTargetReset (void) { }\n"
    "void AfterTargetReset (void) { }\n"
    "void BeforeTargetDownload (void) { }\n"
    "void AfterTargetDownload (void) { }\n"
    "void AfterTargetHalt (void) { }\n"
    "void BeforeTargetDisconnect (void) { }\n"
    "void AfterTargetDisconnect (void) { }\n";

class SessionStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        image = qtest_support::firmwarePath(QStringLiteral("cm3_O0.bin"));
        if (elf.isEmpty() || image.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        QObject::connect(session, &CSessionHandlers::StatusTextShown, [this](const QString& t) { texts.append(t); });
        QObject::connect(session, &CSessionHandlers::EventFunctionCalled, [this](int id, int result) {
            if (result != -2)
                events.append(GetEventHandlerName(id));
        });
    }

    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kLimitMs)) << "the session did not end";
        session_test::TearDownSessionWorld(device, session);
    }

    static int CommandId(const char* name) { return FindCommandIdByName(QString::fromLatin1(name)); }

    // A project that names the simulated device and the firmware, with the
    // functions given.
    QString WriteProject(const QString& functions)
    {
        const QString path = dir.filePath(QStringLiteral("fw.tqproj"));
        EXPECT_TRUE(session_test::WriteSimulatedProject(path, elf, QStringLiteral("  Project.SetTIFSpeed (\"4 MHz\");\r\n"),
                                                        functions));
        return path;
    }

    bool OpenProject(const QString& functions)
    {
        const QString path = WriteProject(functions);
        session->OpenProjectAsync(path);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); }, kLimitMs);
    }

    U64 MainAddress() const { return GetAddrOfExpression(QStringLiteral("main")) & ~U64(1); }

    bool WaitHaltedAt(U64 pc)
    {
        return QTest::qWaitFor(
            [&] { return device->IsTargetHaltedCopy() && U64(device->GetCurrentPC()) == pc && texts.contains("CPU halted"); },
            kLimitMs);
    }

    // The status texts say "CPU halted" after "Download Complete.": the halt
    // that counts is the one after the download.
    bool WaitHaltedAfterDownload()
    {
        return QTest::qWaitFor(
            [&] {
                const qsizetype downloaded = texts.indexOf(QStringLiteral("Download Complete."));
                return downloaded >= 0 && texts.indexOf(QStringLiteral("CPU halted"), downloaded) > downloaded;
            },
            kLimitMs);
    }

    QByteArray ReadFlash(int size)
    {
        QByteArray bytes(size, '\0');
        const int read = device->ReadMemDirect(0, nullptr, U32(size), 0, 0, device->GetDefaultMemAccessFlags(),
                                               reinterpret_cast<U8*>(bytes.data()), nullptr);
        EXPECT_EQ(read, size);
        return bytes;
    }

    QTemporaryDir dir;
    QString elf;
    QString image;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QStringList texts;
    QStringList events;
};

TEST_F(SessionStart, ConnectsResetsDownloadsAndHaltsAtMain)
{
    ASSERT_TRUE(OpenProject(QString::fromLatin1(kAllEventFunctions)));
    texts.clear();
    events.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    // AfterTargetHalt follows 100 ms after the halt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("AfterTargetHalt"); }, kLimitMs));

    // The run to main is a resume like any other: "CPU running..." until the
    // halt. The halt after the reset that it ends is not reported.
    EXPECT_EQ(texts, QStringList({"Connecting...", "Connected", "Resetting Device...", "Writing Memory...",
                                  "Download Complete.", "CPU running...", "CPU halted"}));
    EXPECT_EQ(events, QStringList({"BeforeTargetConnect", "AfterTargetConnect", "BeforeTargetReset", "AfterTargetReset",
                                   "BeforeTargetDownload", "AfterTargetDownload", "AfterTargetHalt"}));
    EXPECT_TRUE(device->IsSessionReady());

    QFile bin(image);
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    const QByteArray expected = bin.readAll();
    EXPECT_EQ(ReadFlash(int(expected.size())), expected);

    // Stop, then start again.
    events.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected() && events.contains("AfterTargetDisconnect"); },
                                kLimitMs));
    EXPECT_EQ(events, QStringList({"BeforeTargetDisconnect", "AfterTargetDisconnect"}));
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    EXPECT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
}

TEST_F(SessionStart, StartWhileConnectedOnlyReportsIt)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    texts.clear();
    const int id = CommandId("Debug.Start");
    // Disabled while connected: the command does not run at all.
    EXPECT_EQ(ExecuteCommand(id), -1);
    session->OnActionDebugStartTriggered();
    EXPECT_EQ(GetCommandErrorText(id), QStringLiteral("Already connected"));
    EXPECT_TRUE(texts.isEmpty());
}

// Sources edited since the program was opened no longer match it: Debug.Start
// asks first, No leaves the target unconnected and Yes starts, and that
// session says nothing more about them. A session started with the sources
// unchanged tells once, at the next halt shown, that an edited source no
// longer matches.
TEST_F(SessionStart, ModifiedSourcesAreAskedAboutAtStartAndNoticedOnceDuringASession)
{
    ASSERT_TRUE(OpenProject(QString()));
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    const QString mainFile = [&] {
        QMutexLocker lock(&SymbolLayerMutex);
        return GetSourceFilePath(GetSourceLocOfAddr(MainAddress()).fileId);
    }();
    ASSERT_FALSE(mainFile.isEmpty());
    QStringList asked;
    bool startAnyway = false;
    SetDialogAnswerHook([&](CDialog& dialog) {
        QString text;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            text += label->text();
        // Editing while connected asks too (answered yes): not counted.
        if (text.contains(QLatin1String("Start debugging?")))
            asked << QStringLiteral("start");
        else if (text.contains(QLatin1String("no longer matches")))
            asked << QStringLiteral("changed");
        QDialogButtonBox* buttons = FindDialogButtonBox(&dialog);
        QPushButton* yes = buttons ? buttons->button(QDialogButtonBox::Yes) : nullptr;
        QPushButton* no = buttons ? buttons->button(QDialogButtonBox::No) : nullptr;
        if (yes && no)
            (startAnyway ? yes : no)->click();
        else
            dialog.accept();
    });
    const auto guard = qScopeGuard([] { SetDialogAnswerHook({}); });
    const auto typeInto = [&] {
        source->Open(mainFile, DOC_OPEN_SHOW, -1, QPoint(0, 0));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        source->GetTextEditor()->OnKeyPressed(&key);
        ASSERT_TRUE(source->HasDocumentWithUnsavedChanges(true));
    };

    // Edited before the start: asked; No starts nothing.
    typeInto();
    ASSERT_FALSE(HasFatalFailure());
    const int start = CommandId("Debug.Start");
    ExecuteCommand(start);
    EXPECT_EQ(asked, QStringList{QStringLiteral("start")});
    EXPECT_FALSE(device->IsConnected());
    // Yes starts, and the halt shown says nothing about the edit.
    startAnyway = true;
    ASSERT_EQ(ExecuteCommand(start), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetPcLocation().line != 0; }, kLimitMs));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kLimitMs));

    // Unchanged at the start: no question; the edit made during the session
    // is told once, at the halts shown after it.
    source->CloseAll();
    asked.clear();
    // Start comes back once the main window has seen the disconnection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsCommandEnabled(start); }, kLimitMs));
    ASSERT_EQ(ExecuteCommand(start), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    // The source window has shown this halt before the edit: the edit is
    // made during the session, not before the first PC display.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return source->GetPcLocation().line != 0 && source->GetPcAddress() == U64(device->GetCurrentPC()); },
        kLimitMs));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
    typeInto();
    ASSERT_FALSE(HasFatalFailure());
    for (int step = 0; step < 2; ++step) {
        const qsizetype halts = texts.count(QStringLiteral("CPU halted"));
        ASSERT_EQ(ExecuteCommand(CommandId("Debug.StepOver")), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return texts.count(QStringLiteral("CPU halted")) > halts && !device->IsSourceStepActive()
                    && source->GetPcAddress() == U64(device->GetCurrentPC());
            },
            kLimitMs));
        EXPECT_EQ(asked, QStringList{QStringLiteral("changed")}) << "after step " << step + 1;
    }
}

// Download & Reset stays enabled while connected: it writes the program
// again and resets in the reset mode, without a new connection.
TEST_F(SessionStart, DownloadAndResetWhileConnectedWritesTheProgramAgain)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    QFile bin(image);
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    const QByteArray expected = bin.readAll();
    // A word of the program overwritten: only a download brings it back.
    ASSERT_EQ(ExecuteCommand(CommandId("Target.WriteU32"), QStringLiteral("0x100"), QStringLiteral("0xDEADBEEF")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFlash(int(expected.size())) != expected; }, kLimitMs));
    const auto resetModeBack = qScopeGuard([] { ResetSysVar(VAR_RESET_MODE); });
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.SetResetMode"), QStringLiteral("RM_RESET_HALT")), 0);

    texts.clear();
    ASSERT_TRUE(main->ui.actionDebugDownloadReset->isEnabled());
    main->ui.actionDebugDownloadReset->trigger();
    const U64 resetHandler = GetAddrOfExpression(QStringLiteral("Reset_Handler")) & ~U64(1);
    // The reset halts once before the download.
    ASSERT_TRUE(WaitHaltedAfterDownload()) << texts.join(" | ").toStdString();
    ASSERT_TRUE(WaitHaltedAt(resetHandler)) << texts.join(" | ").toStdString();
    ASSERT_EQ(WaitForPostedJobs(device, true, kLimitMs), 0);
    EXPECT_EQ(ReadFlash(int(expected.size())), expected);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_FALSE(texts.contains("Connecting...")) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.indexOf(QStringLiteral("Resetting Device...")), 0) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Writing Memory..."))) << texts.join(" | ").toStdString();
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_CONNECT_MODE)), U64(CM_DOWNLOAD_RESET));
}

// A download while connected is not preceded by a reset: the run to main
// starts where the program stands (here at its reset handler).
TEST_F(SessionStart, ADownloadWhileConnectedRunsToMainFromWhereTheProgramStands)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    {
        const auto resetModeBack = qScopeGuard([] { ResetSysVar(VAR_RESET_MODE); });
        ASSERT_EQ(ExecuteCommand(CommandId("Debug.SetResetMode"), QStringLiteral("RM_RESET_HALT")), 0);
        ASSERT_EQ(ExecuteCommand(CommandId("Debug.Reset")), 0);
        ASSERT_TRUE(WaitHaltedAt(GetAddrOfExpression(QStringLiteral("Reset_Handler")) & ~U64(1)));
        ASSERT_EQ(WaitForPostedJobs(device, true, kLimitMs), 0);
    }

    texts.clear();
    ASSERT_TRUE(main->ui.actionDebugDownload->isEnabled());
    main->ui.actionDebugDownload->trigger();
    ASSERT_TRUE(WaitHaltedAfterDownload()) << texts.join(" | ").toStdString();
    EXPECT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Resetting Device..."))) << texts.join(" | ").toStdString();
}

TEST_F(SessionStart, UnknownBreakSymbolHaltsAtTheFirstInstruction)
{
    ASSERT_TRUE(OpenProject(QString()));
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "no_such_function");
    session->UpdateBreakAtSymbolAddress(QStringLiteral("no_such_function"));
    QStringList boxes;
    SetDialogAnswerHook([&](CDialog& dialog) {
        boxes.append(dialog.windowTitle().trimmed());
        dialog.accept();
    });
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && texts.contains("CPU halted"); },
                                kLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_NE(U64(device->GetCurrentPC()), MainAddress());
    // The program stays at its first instruction: the reset handler.
    EXPECT_EQ(U64(device->GetCurrentPC()), GetAddrOfExpression(QStringLiteral("Reset_Handler")) & ~U64(1));
    // Shortly after, the message that the symbol is unknown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.contains(QStringLiteral("Break at Symbol")); }, kLimitMs));
    SetDialogAnswerHook({});
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "main");
    session->UpdateBreakAtSymbolAddress(QStringLiteral("main"));
}

TEST_F(SessionStart, DebugStartOfTheProjectReplacesTheSequence)
{
    ASSERT_TRUE(OpenProject(QStringLiteral("void DebugStart (void) { }\n")));
    texts.clear();
    events.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    // The command runs the project's function in place of the sequence,
    // whose first step shows its status text and queues the connection
    // before the command returns: had it run, both would show already.
    EXPECT_EQ(events, QStringList({"DebugStart"}));
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(IsJobPending(device, JT_CONNECT));
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(SessionStart, ReplacingConnectResetAndDownloadFunctions)
{
    ASSERT_TRUE(OpenProject(QStringLiteral("void TargetConnect (void) { Exec.Connect(); }\n"
                                           "void AfterTargetConnect (void) { }\n"
                                           "void TargetReset (void) { Exec.Reset(); }\n"
                                           "void AfterTargetReset (void) { }\n")));
    events.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    EXPECT_EQ(events.count("AfterTargetConnect"), 1);
    EXPECT_EQ(events.count("AfterTargetReset"), 1);
    EXPECT_EQ(events.indexOf("TargetConnect"), 0);
    EXPECT_LT(events.indexOf("AfterTargetConnect"), events.indexOf("TargetReset"));
}

TEST_F(SessionStart, TargetDownloadOfTheProjectReplacesTheDownload)
{
    const QString hex = qtest_support::firmwarePath(QStringLiteral("cm3_O0.hex"));
    ASSERT_FALSE(hex.isEmpty());
    ASSERT_TRUE(OpenProject(QStringLiteral("void TargetDownload (void) { Exec.Download (\"") + hex
                            + QStringLiteral("\"); }\nvoid AfterTargetDownload (void) { }\n")));
    events.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    const qsizetype replaced = events.indexOf(QStringLiteral("TargetDownload"));
    ASSERT_GE(replaced, 0) << events.join(" | ").toStdString();
    EXPECT_EQ(events.mid(replaced, 2), QStringList({"TargetDownload", "AfterTargetDownload"}));
    QFile bin(image);
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    const QByteArray expected = bin.readAll();
    EXPECT_EQ(ReadFlash(int(expected.size())), expected);
}

TEST_F(SessionStart, AttachToARunningProgramDownloadsNothing)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Continue")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy(); }, kLimitMs));
    // The start is enabled again once the disconnection is reported, not
    // when the device has let go.
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected() && texts.contains("Ready"); }, kLimitMs));

    ASSERT_EQ(ExecuteCommand(CommandId("Debug.SetConnectMode"), QStringLiteral("CM_ATTACH")), 0);
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("CPU running..."); }, kLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Writing Memory..."));
    EXPECT_FALSE(texts.contains("Resetting Device..."));
    EXPECT_FALSE(device->IsTargetHaltedCopy());
    SysVarSetValue(SysVarAt(VAR_CONNECT_MODE), CM_DOWNLOAD_RESET, false);
}

TEST_F(SessionStart, StepThroughTheCommand)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    const U64 mainAddress = MainAddress();
    ASSERT_TRUE(WaitHaltedAt(mainAddress));

    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.StepInto")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) != mainAddress && texts.contains("CPU halted"); },
                                kLimitMs));
}

TEST_F(SessionStart, AStepRefusedWhileTheTargetRunsIsReportedAsFailed)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    int failed = 0;
    QObject::connect(session, &CSessionHandlers::StepFailed, [&](int, U64) { ++failed; });
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Continue")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy(); }, kLimitMs));
    // The command refuses a running target itself; a step job that reaches
    // the device anyway comes back failed, and the listeners learn it.
    ASSERT_EQ(device->StepInstAsync(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 1; }, kLimitMs));
}

TEST_F(SessionStart, TheSameFromTheStartupOptionsAlone)
{
    StartupOptions options = DefaultStartupOptions();
    options.device = QStringLiteral("QUELT_SIM_CM3");
    options.hostInterface = QStringLiteral("USB");
    options.targetInterface = QStringLiteral("SWD");
    options.speed = QStringLiteral("4000");
    options.programFile = elf;
    SetStartupOptions(options);
    ASSERT_TRUE(session->CreateProjectFromCmdLine());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); }, kLimitMs));
    EXPECT_EQ(device->GetSettings().Speed, 4000000);
    // Made from the options, not by the user: nothing to save.
    EXPECT_FALSE(CProject::Instance()->IsModified());
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    EXPECT_TRUE(WaitHaltedAt(MainAddress())) << texts.join(" | ").toStdString();
    SetStartupOptions(DefaultStartupOptions());
}

// The address nm gives for a function of the firmware (bit 0, the Thumb
// mark, cleared); 0 when the tool is missing or does not list it.
U64 NmFunctionAddress(const QString& elfPath, const QString& name)
{
    const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
    if (nm.isEmpty())
        return 0;
    const QStringList lines = qtest_support::runTool(nm, {elfPath}).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() == 3 && parts.at(2) == name)
            return parts.at(0).toULongLong(nullptr, 16) & ~U64(1);
    }
    return 0;
}

// "file:line" of an address as addr2line gives it, the folder left off.
QString Addr2LineOf(const QString& elfPath, U64 address)
{
    const QString tool = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
    if (tool.isEmpty())
        return QString();
    const QString out = qtest_support::runTool(tool, {QStringLiteral("-e"), elfPath,
                                                      QStringLiteral("0x") + QString::number(address, 16)})
                            .trimmed();
    return out.mid(out.lastIndexOf(QLatin1Char('/')) + 1).section(QLatin1Char(' '), 0, 0);
}

TEST_F(SessionStart, RunToAndSetNextPCThroughTheCommands)
{
    const U64 fact = NmFunctionAddress(elf, QStringLiteral("fact"));
    const U64 level1 = NmFunctionAddress(elf, QStringLiteral("level1"));
    if (fact == 0 || level1 == 0)
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    // Their menu entries stay disabled without a selection to act on; a
    // call with arguments runs them all the same.
    const auto run = [&](const char* command, const QString& argument) {
        ASSERT_EQ(ExecuteCommand(CommandId(command), argument), 0) << command;
    };

    // To a function, then to a source line inside it: the target runs and
    // halts where the firmware's own tools place them.
    texts.clear();
    run("Debug.RunTo", QStringLiteral("fact"));
    ASSERT_TRUE(WaitHaltedAt(fact)) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.mid(texts.indexOf(QStringLiteral("CPU running..."))),
              QStringList({"CPU running...", "CPU halted"}));
    texts.clear();
    run("Debug.RunTo", QStringLiteral("work.c:39"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device->IsTargetHaltedCopy() && texts.contains("CPU halted") && U64(device->GetCurrentPC()) != fact; },
        kLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_EQ(Addr2LineOf(elf, U64(device->GetCurrentPC())), QStringLiteral("work.c:39"));

    // The PC moved by a hexadecimal address, then by a symbol; the target
    // stays halted and runs on from there.
    run("Debug.SetNextPC", QString::number(level1, 16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == level1; }, kLimitMs));
    EXPECT_TRUE(device->IsTargetHaltedCopy());
    run("Debug.SetNextStatement", QStringLiteral("fact"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == fact; }, kLimitMs));
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.StepInto")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("CPU halted"); }, kLimitMs));
    EXPECT_GT(U64(device->GetCurrentPC()), fact);
    EXPECT_LT(U64(device->GetCurrentPC()), NmFunctionAddress(elf, QStringLiteral("op_add")));

    // Refused: a location that names nothing, a number that is none; the
    // PC stays where it was.
    const I64 pcBefore = device->GetCurrentPC();
    const struct {
        const char* command;
        const char* argument;
    } refused[] = {{"Debug.RunTo", "no_such_function"},
                   {"Debug.SetNextStatement", "no_such_function"},
                   {"Debug.SetNextPC", "xyz"}};
    for (const auto& c : refused) {
        const int id = CommandId(c.command);
        EXPECT_EQ(ExecuteCommand(id, QString::fromLatin1(c.argument)), -1) << c.command;
    }
    EXPECT_EQ(device->GetCurrentPC(), pcBefore);
}

// File.ExportDisassembly reaches the export: a function's lines written
// to the file the call names.
TEST_F(SessionStart, ExportDisassemblyCommandWritesTheFile)
{
    ASSERT_TRUE(OpenProject(QString()));
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("main.csv"));
    EXPECT_EQ(ExecuteCommand(CommandId("File.ExportDisassembly"), path, QStringLiteral("main")), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QString::number(MainAddress(), 16), Qt::CaseInsensitive)) << text.left(400).toStdString();
}

// The simulated probe fails the end of the download with this code; the
// fault is injected right after the connection (a fresh connection clears
// it).
const char* const kDownloadErrorProject = "void AfterTargetConnect (void) { Exec.Command(\"SimDownloadError=-3\"); }\n";

TEST_F(SessionStart, AFailedDownloadWithVerificationStopsTheSessionAndShowsTheError)
{
    ASSERT_TRUE(OpenProject(QString::fromLatin1(kDownloadErrorProject)));
    LoggedErrors().clear();
    SetLogErrorHook([](const QString& text) { LoggedErrors().append(text); });
    QStringList boxes;
    SetDialogAnswerHook([&](CDialog& dialog) {
        boxes.append(dialog.windowTitle());
        dialog.reject();
    });
    SysVarSetValue(SysVarAt(VAR_VERIFY_DOWNLOAD), 1, false);
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("Download Failed.") && !device->IsConnected(); }, kLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_EQ(boxes, QStringList({"Download failed"}));
    EXPECT_TRUE(LoggedErrors().contains("Download failed: error during program/erase phase"))
        << LoggedErrors().join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Download Complete."));
    EXPECT_FALSE(texts.contains("CPU halted"));
    SetDialogAnswerHook({});
    SetLogErrorHook(nullptr);
}

TEST_F(SessionStart, AFailedDownloadWithoutVerificationIsLoggedAndTheSessionGoesOn)
{
    ASSERT_TRUE(OpenProject(QString::fromLatin1(kDownloadErrorProject)));
    LoggedErrors().clear();
    SetLogErrorHook([](const QString& text) { LoggedErrors().append(text); });
    int boxes = 0;
    SetDialogAnswerHook([&](CDialog& dialog) {
        ++boxes;
        dialog.reject();
    });
    SysVarSetValue(SysVarAt(VAR_VERIFY_DOWNLOAD), 0, false);
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LoggedErrors().contains("Download failed: error during program/erase phase"); }, kLimitMs))
        << LoggedErrors().join(" | ").toStdString();
    // The chain went on to the initial operation: the run to main started.
    // A failure box or text would have come before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("CPU running..."); }, kLimitMs))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(device->IsConnected());
    EXPECT_FALSE(texts.contains("Download Failed."));
    EXPECT_EQ(boxes, 0);
    SysVarSetValue(SysVarAt(VAR_VERIFY_DOWNLOAD), 1, false);
    SetDialogAnswerHook({});
    SetLogErrorHook(nullptr);
}

// A program whose file holds no loadable segment (every program header's
// type made PT_NULL) opens, and its download says why nothing is written;
// the session goes on to the halt as after any download.
TEST_F(SessionStart, AProgramWithoutLoadableSegmentsSaysThatNothingIsDownloaded)
{
    QFile original(elf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    ASSERT_GE(bytes.size(), 0x34);
    ASSERT_EQ(bytes.at(4), 1) << "a 32-bit ELF file";
    const auto u32At = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16At = [&bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const quint32 headers = u32At(0x1C);
    const quint16 size = u16At(0x2A);
    const quint16 count = u16At(0x2C);
    ASSERT_GT(count, 0);
    ASSERT_LE(qsizetype(headers) + qsizetype(size) * count, bytes.size());
    for (quint16 i = 0; i < count; ++i)
        qToLittleEndian<quint32>(0, bytes.data() + headers + qsizetype(i) * size); // PT_NULL
    elf = dir.filePath(QStringLiteral("noload.elf"));
    QFile patched(elf);
    ASSERT_TRUE(patched.open(QIODevice::WriteOnly) && patched.write(bytes) == bytes.size());
    patched.close();

    ASSERT_TRUE(OpenProject(QString()));
    LoggedErrors().clear();
    SetLogErrorHook([](const QString& text) { LoggedErrors().append(text); });
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    const QString told = QStringLiteral("Nothing is downloaded: the program file %1 holds no loadable segment").arg(elf);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoggedErrors().contains(told); }, kLimitMs))
        << LoggedErrors().join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts.contains("Download Complete."); }, kLimitMs))
        << texts.join(" | ").toStdString();
    SetLogErrorHook(nullptr);
}

// The RTOS awareness plug-in starts after the first halt of a session that
// the project script has seen, not again at later halts, and ends with the
// session.
TEST_F(SessionStart, TheRtosPluginStartsOncePerSessionAndEndsWithIt)
{
    // A plug-in library built for the tests counts its calls; the test
    // holds it open with a handle of its own to read the counts.
    struct FakeRtosCalls {
        int getName, getVersion, setApi, getApi, onInit, onDebugStart, onDebugEnd, onUpdate, getTaskRegs,
            getTaskRegsV2;
        const void* api;
    };
    struct HeldRtosLibrary {
        const QString path = qtest_support::testBinDir() + QStringLiteral("/rtos/FakeRtosGood.so");
        void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        ~HeldRtosLibrary()
        {
            UnloadAllOsPlugins();
            if (handle)
                dlclose(handle);
        }
    } library;
    if (!library.handle)
        GTEST_SKIP() << "the test RTOS library is not built: " << library.path.toStdString();
    auto* calls = static_cast<FakeRtosCalls*>(dlsym(library.handle, "fake_calls"));
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(OpenProject(QStringLiteral("void AfterTargetHalt (void) { }\n")));
    ASSERT_TRUE(LoadOsPlugin(library.path));
    // No session is reported to the library before this one.
    OsPluginOnDebugEnd();
    calls->onDebugStart = calls->onDebugEnd = 0;
    const int& starts = calls->onDebugStart;
    const int& ends = calls->onDebugEnd;
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    ASSERT_TRUE(WaitHaltedAt(MainAddress()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count("AfterTargetHalt") == 1; }, kLimitMs));
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.StepInto")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count("AfterTargetHalt") == 2; }, kLimitMs));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 0);
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    EXPECT_EQ(ends, 1);
    // The main window takes the disconnection (Start enabled again) before
    // the world goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected() && IsCommandEnabled(CommandId("Debug.Start")); },
                                kLimitMs));
}

// A project that drives the session from its event functions: at the first
// halt it sets a breakpoint on a function named in quotes and continues, at
// the second it quits. Each run in a new main window, as each would be a new
// program: the same halts and event functions every time, and the end.
TEST_F(SessionStart, AScriptDrivenSessionRunsTheSameWayEveryTime)
{
    const QString functions = QStringLiteral("int halts;\n"
                                             "void AfterTargetHalt (void) {\n"
                                             "  halts = halts + 1;\n"
                                             "  if (halts == 1) {\n"
                                             "    Break.Set (\"fact\");\n"
                                             "    Debug.Continue ();\n"
                                             "  } else {\n"
                                             "    File.Exit ();\n"
                                             "  }\n"
                                             "}\n"
                                             "void BeforeTargetDisconnect (void) { }\n"
                                             "void AfterTargetDisconnect (void) { }\n");
    QStringList firstEvents;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        ResetMainWindowProcessFlags();
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Yes));
        QList<U64> halts;
        QObject::connect(session, &CSessionHandlers::StatusTextShown, [&](const QString& t) {
            if (t == QLatin1String("CPU halted"))
                halts.append(U64(device->GetCurrentPC()));
        });
        ASSERT_TRUE(OpenProject(functions));
        texts.clear();
        events.clear();
        ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return IsMainWindowClosingFlagSet(); }, kLimitMs))
            << events.join(" | ").toStdString() << "; " << texts.join(" | ").toStdString();
        EXPECT_FALSE(device->IsConnected());
        const U64 fact = GetAddrOfExpression(QStringLiteral("fact")) & ~U64(1);
        EXPECT_EQ(halts, QList<U64>({MainAddress(), fact})) << texts.join(" | ").toStdString();
        // Quitting while connected asks to stop the session first.
        ASSERT_EQ(answerer.asked.size(), 1);
        EXPECT_EQ(answerer.asked[0].title.trimmed(), QStringLiteral("Stop Debugging"));
        if (run == 0) {
            firstEvents = events;
            EXPECT_EQ(events.count(QStringLiteral("AfterTargetHalt")), 2) << events.join(" | ").toStdString();
            EXPECT_EQ(events.last(), QStringLiteral("AfterTargetDisconnect"));
        } else {
            EXPECT_EQ(events, firstEvents);
        }
    }
    ResetMainWindowProcessFlags();
}

// A debug window that reads target memory while the program runs (as a
// memory window refreshing itself would), entered into the main window's
// windows list for as long as it lives.
class MemoryFollowingWindow : public CWindow {
public:
    explicit MemoryFollowingWindow(CMainWindow* main)
        : CWindow(nullptr, QStringLiteral("MemoryFollowing"))
        , m_main(main)
    {
        List().append(this);
    }
    ~MemoryFollowingWindow() override { List().removeAll(this); }

    bool IsOpen() override { return open; }
    bool IsBackgrMemAccRequired() override { return followsMemory; }

    bool open = true;
    bool followsMemory = false;

private:
    QList<CWindow*>& List() { return const_cast<QList<CWindow*>&>(m_main->Windows()); }
    CMainWindow* m_main;
};

class BackgroundAccessQuestion : public SessionStart {
protected:
    void SetUp() override
    {
        SessionStart::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CMessageBox::ClearMessageTimeouts();
        SysVarSetValue(SysVarAt(PREF_DIALOG_SHOW_DNSA), 1, false);
        ASSERT_TRUE(OpenProject(QString()));
        ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
        ASSERT_TRUE(WaitHaltedAt(MainAddress()));
        ASSERT_FALSE(IsSysVarChanged(SysVarAt(VAR_ALLOW_BMA_EMULATION)));
        // The probe reaches the memory of a running target only by halting
        // it, and that is not allowed yet.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        char answer[256] = {};
        Traxo().TRAXOARM_ExecCommand("SimBMALevel=2", answer, int(sizeof answer));
        device->UpdateHWCapabilityFlags();
        ASSERT_EQ(device->GetCapability(0), 2);
        ASSERT_FALSE(device->HasBMACapability());
    }

    void TearDown() override
    {
        SetDialogAnswerHook({});
        CMessageBox::ClearMessageTimeouts();
        SessionStart::TearDown();
    }

    bool Run()
    {
        return ExecuteCommand(CommandId("Debug.Continue")) == 0
            && QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy() && texts.last() == "CPU running..."; },
                               kLimitMs);
    }

    bool Halt()
    {
        return ExecuteCommand(CommandId("Debug.Halt")) == 0
            && QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && texts.last() == "CPU halted"; },
                               kLimitMs);
    }

    QString ConsoleText() const
    {
        auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
        return console ? console->GetText() : QString();
    }

    static U64 Allowed() { return SysVarValue(SysVarAt(VAR_ALLOW_BMA_EMULATION)); }
    static bool Answered() { return IsSysVarChanged(SysVarAt(VAR_ALLOW_BMA_EMULATION)); }
};

TEST_F(BackgroundAccessQuestion, ThePollAsksOnceWhileTheProgramRuns)
{
    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::No));
    MemoryFollowingWindow window(main);

    // No open window reads memory of the running program: nothing to ask.
    ASSERT_TRUE(Run());
    session->OnPeriodicUpdateTimerTimeout();
    window.followsMemory = true;
    window.open = false;
    session->OnPeriodicUpdateTimerTimeout();
    EXPECT_TRUE(answerer.asked.isEmpty());

    // It is opened: the next poll asks, and the answer becomes the
    // variable, echoed as the command that sets it.
    window.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.asked.isEmpty(); }, kLimitMs));
    EXPECT_EQ(answerer.asked[0].title, QStringLiteral("   Background Memory Access Emulation"));
    EXPECT_EQ(answerer.asked[0].icon, QStringLiteral("question-48.png"));
    EXPECT_EQ(Allowed(), 0u);
    EXPECT_TRUE(Answered());
    EXPECT_FALSE(device->HasBMACapability());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ConsoleText().contains(QStringLiteral("Edit.SysVar (VAR_ALLOW_BMA_EMULATION, 0);")); }, kLimitMs))
        << ConsoleText().right(300).toStdString();

    // Answered once: neither the polls nor the next resume ask again.
    for (int i = 0; i < 3; ++i)
        session->OnPeriodicUpdateTimerTimeout();
    ASSERT_TRUE(Halt());
    ASSERT_TRUE(Run());
    EXPECT_EQ(answerer.asked.size(), 1);
}

TEST_F(BackgroundAccessQuestion, AResumeAsksBeforeItRunsAndAPermanentYesGoesIntoTheProject)
{
    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Yes, true));
    MemoryFollowingWindow window(main);
    window.followsMemory = true;

    // A run to a location is no resume of the program: nothing asked.
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.RunTo"), QStringLiteral("fact")), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device->IsTargetHaltedCopy() && U64(device->GetCurrentPC()) != MainAddress(); }, kLimitMs));
    EXPECT_TRUE(answerer.asked.isEmpty());

    // Continue asks at once, before the target runs.
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Continue")), 0);
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(Allowed(), 1u);
    EXPECT_TRUE(Answered());
    EXPECT_TRUE(device->HasBMACapability());
    QFile project(dir.filePath(QStringLiteral("fw.tqproj")));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_TRUE(QString::fromUtf8(project.readAll()).contains(QStringLiteral("Edit.SysVar (VAR_ALLOW_BMA_EMULATION")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsTargetHaltedCopy(); }, kLimitMs));
    session->OnPeriodicUpdateTimerTimeout();
    EXPECT_EQ(answerer.asked.size(), 1);
}

} // namespace
