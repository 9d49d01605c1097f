// Every action of the main window's action table, triggered as its menu
// entry triggers it, first with no program and then with the Cortex-M3 test
// firmware halted at main on the simulated target. Each row says what the
// action must leave behind in each state: a dialog asked, an error or result
// in the console (its bare echo does not count), a window shown, the desktop
// asked to open a file, or a change of the session or the main window; or
// that the action is disabled there. Every question is answered "no" or
// cancelled.
#include "app/ProgramHooks.h"
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/StartupOptions.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowForm.h"
#include "views/rtos/CRTOSWindow.h"
#include "session/CSessionHandlers.h"
#include "session/DesktopOpen.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/DeviceJobRing.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/session/SessionWorld.h"
#include "commands/CProject.h"
#include "views/source/CSourceWindow.h"
#include "ui/CDialog.h"
#include "ui/CDockWindow.h"
#include "ui/CMessageBox.h"
#include "ui/CWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QApplication>
#include <QDialogButtonBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <string_view>


namespace {

constexpr int kActionTableLimitMs = qtest_support::WaitLimitMs(60000);
// How long a row that shows nothing at once is watched for a late change,
// and a quiet row for events still queued once the device is idle.
constexpr int kLateChangeMs = 1000;
constexpr int kQuietSettleMs = 100;

// A command call as the console echoes it, which reports nothing by itself.
const QRegularExpression kEchoLine(QStringLiteral(R"(^[A-Za-z]+\.[A-Za-z0-9]+ ?\(.*\);( //.*)?$)"));

// The traces an action may leave; a row names those it must leave.
enum : unsigned {
    kDialog = 1,     // a dialog or question asked
    kReport = 2,     // a console line besides its own echo (an error, a message, another command)
    kResult = 4,     // its echo with the result
    kWindow = 8,     // a window shown or closed
    kDesktop = 16,   // the desktop asked to open or reveal a file
    kChanged = 32,   // the session or the main window changed
    kDisabled = 64,  // the action is disabled in that state
    kQuiet = 128,    // enabled, leaves no trace: nothing to do there, or still to build (the row says)
    kEndsProgram = 256, // not triggered: it would end the test's program
};

struct ActionRow {
    const char* name;
    unsigned off; // no program, not connected
    unsigned on;  // the firmware halted at main
};

// Arguments are what a bare menu entry gives: none, or what the action holds.
const ActionRow kActionRows[] = {
    {"actionFileExit", kEndsProgram, kDialog},
    {"actionFileOpen", kDialog, kDialog},
    {"actionFileLoad", kDialog, kDialog},
    {"actionFileSave", kDisabled, kDisabled},
    {"actionFileSaveAll", kDisabled, kDisabled},
    {"actionFileSaveProjAs", kDialog, kDialog},
    {"actionFileNewProject", kQuiet, kDialog}, // no project open: the new one is as empty as the last
    {"actionFileNewProjectWizard", kDialog, kDialog},
    {"actionFileClose", kChanged, kChanged},
    {"actionFileCloseAll", kChanged, kChanged},
    {"actionFileCloseAllButThis", kQuiet, kQuiet}, // the one open document is "this"
    {"actionFileCloseAllUnedited", kChanged, kChanged},
    {"actionFileSelectInExplorer", kDesktop, kDesktop},
    {"actionFileLocateOnDisk", kDialog, kDialog},
    {"actionFileOpenProjectInEditor", kDisabled, kChanged},
    {"actionFileOpenRecentProgram", kDisabled, kDisabled},
    {"actionFindTextInFiles", kWindow, kWindow},
    {"actionToolsTraxoSettings", kDialog, kDialog},
    {"actionToolsTraceSettings", kDialog, kDialog},
    {"actionFileExportInstTrace", kDialog, kDialog},
    {"actionFileExportCodeProfile", kDialog, kDialog},
    {"actionFileExportDasm", kDialog, kDialog},
    {"actionFileExportPowerGraphs", kDialog, kDialog},
    {"actionFileExportDataGraphs", kDialog, kDialog},
    {"actionToolsSemihostSettings", kDialog, kDialog},
    {"actionToolsPreferences", kDialog, kDialog},
    {"actionToolsSysVars", kDialog, kDialog},
    {"actionEditCopy", kQuiet, kQuiet}, // the focused console has no selection
    {"actionEditPaste", kQuiet, kQuiet}, // has no handler: nothing pastes yet
    {"actionEditSysVar", kReport, kReport},
    {"actionEditColor", kReport, kReport},
    {"actionEditFont", kReport, kReport},
    {"actionEditPreference", kReport, kReport},
    {"actionEditDisplayFormat", kReport, kReport},
    {"actionWindowShow", kReport, kReport},
    {"actionWindowClose", kWindow, kWindow},
    {"actionWindowCloseAll", kWindow, kWindow},
    {"actionWindowDock", kQuiet, kQuiet}, // no window floats
    {"actionWindowUndock", kChanged, kChanged},
    {"actionWindowSetDisplayFormat", kReport, kReport},
    {"actionWindowAdd", kReport, kReport},
    {"actionWindowInsert", kReport, kReport},
    {"actionWindowRemove", kReport, kReport},
    {"actionWindowClear", kReport, kReport},
    {"actionWindowExpandAll", kReport, kReport},
    {"actionWindowCollapseAll", kReport, kReport},
    {"actionWindowShowRegisters", kWindow, kWindow},
    {"actionWindowShowDisassembly", kWindow, kWindow},
    {"actionWindowShowConsole", kWindow, kWindow},
    {"actionWindowShowMemory", kWindow, kWindow},
    {"actionWindowShowGlobalData", kWindow, kWindow},
    {"actionWindowShowWatchedData", kWindow, kWindow},
    {"actionWindowShowInstTrace", kWindow, kWindow},
    {"actionWindowShowBreakpoints", kWindow, kWindow},
    {"actionWindowShowLocalData", kWindow, kWindow},
    {"actionWindowShowFunctions", kWindow, kWindow},
    {"actionWindowShowCallGraph", kWindow, kWindow},
    {"actionWindowShowCodeProfile", kWindow, kWindow},
    {"actionWindowShowDataGraph", kWindow, kWindow},
    {"actionWindowShowTraxoCtrlPanel", kReport, kReport}, // our probe library serves no panel: it says so
    {"actionWindowShowFindResults", kWindow, kWindow},
    {"actionWindowShowSrcFiles", kWindow, kWindow},
    {"actionWindowShowTerminal", kWindow, kWindow},
    {"actionWindowShowTimeline", kWindow, kWindow},
    {"actionWindowShowOS", kDisabled, kDisabled},
    {"actionWindowShowMemoryUsage", kWindow, kWindow},
    {"actionWindowShowCallStack", kWindow, kWindow},
    {"actionWindowShowPowerGraph", kWindow, kWindow},
    {"actionWindowShowFullScreen", kChanged, kChanged},
    {"actionWindowNewMemoryWindow", kWindow, kWindow},
    {"actionWindowNewRegistersWindow", kWindow, kWindow},
    {"actionWindowWaitForUpdate", kReport, kReport},
    {"actionToolbarShow", kReport, kReport},
    {"actionToolbarClose", kReport, kReport},
    {"actionToolbarShowDebug", kChanged, kChanged},
    {"actionToolbarShowFile", kChanged, kChanged},
    {"actionToolbarShowViews", kChanged, kChanged},
    {"actionShowSource", kReport, kReport},
    {"actionShowDefinition", kDisabled, kReport},
    {"actionShowDeclaration", kDisabled, kReport},
    {"actionShowDisassembly", kReport, kReport},
    {"actionShowData", kReport, kReport},
    {"actionShowMemoryMap", kReport, kReport},
    {"actionShowCallGraph", kDisabled, kReport},
    {"actionShowLine", kReport, kReport},
    {"actionShowInstTrace", kReport, kReport},
    {"actionShowMemory", kReport, kReport},
    {"actionShowNextResult", kQuiet, kQuiet}, // no find results
    {"actionShowPrevResult", kQuiet, kQuiet}, // no find results
    {"actionShowPC", kDisabled, kDisabled},
    {"actionShowPCLine", kDisabled, kDisabled},
    {"actionDebugLoadSnapshot", kDialog, kDialog},
    {"actionDebugSaveSnapshot", kDisabled, kDialog},
    {"actionDebugHalt", kDisabled, kDisabled},
    {"actionDebugStepOut", kDisabled, kChanged},
    {"actionDebugStepInto", kDisabled, kChanged},
    {"actionDebugStepOver", kDisabled, kChanged},
    {"actionDebugDownload", kDisabled, kChanged},
    {"actionDebugDownloadReset", kDisabled, kChanged}, // connected: the program downloaded again
    {"actionDebugAttach", kDisabled, kDisabled},
    {"actionDebugAttachHalt", kDisabled, kDisabled},
    {"actionDebugSetNextPC", kDisabled, kDisabled},
    {"actionDebugSetNextStmnt", kDisabled, kDisabled},
    {"actionDebugRunTo", kDisabled, kDisabled},
    {"actionDebugExec", kReport, kReport},
    {"actionDebugConnect", kDisabled, kReport},
    {"actionDebugDisconnect", kDisabled, kChanged},
    {"actionDebugStop", kDisabled, kChanged},
    {"actionDebugContinue", kDisabled, kChanged},
    {"actionDebugResetHalt", kDisabled, kChanged},
    {"actionDebugResetBreakAtSymbol", kDisabled, kChanged},
    {"actionDebugResetRun", kDisabled, kChanged},
    {"actionDebugSetResetMode", kReport, kReport},
    {"actionDebugSetConnectMode", kReport, kReport},
    {"actionDebugReadIntoInstCache", kDisabled, kReport},
    {"actionDebugIsHalted", kResult, kResult},
    {"actionBreakSetOnSrc", kReport, kReport},
    {"actionBreakSetOnSrcEx", kReport, kReport},
    {"actionBreakClearOnSrc", kReport, kReport},
    {"actionBreakEnableOnSrc", kReport, kReport},
    {"actionBreakDisableOnSrc", kReport, kReport},
    {"actionBreakSetOnData", kReport, kReport},
    {"actionBreakClearOnData", kReport, kReport},
    {"actionBreakEnableOnData", kReport, kReport},
    {"actionBreakDisableOnData", kReport, kReport},
    {"actionBreakSetOnSymbol", kReport, kReport},
    {"actionBreakClearOnSymbol", kReport, kReport},
    {"actionBreakEnableOnSymbol", kReport, kReport},
    {"actionBreakDisableOnSymbol", kReport, kReport},
    {"actionBreakSet", kReport, kReport},
    {"actionBreakSetEx", kReport, kReport},
    {"actionBreakClear", kReport, kReport},
    {"actionBreakClearAll", kDisabled, kDisabled},
    {"actionBreakClearAllOnData", kDisabled, kDisabled},
    {"actionBreakEnable", kReport, kReport},
    {"actionBreakDisable", kReport, kReport},
    {"actionBreakEdit", kReport, kReport},
    {"actionBreakEditOnData", kReport, kReport},
    {"actionBreakEditOnSymbol", kReport, kReport},
    {"actionBreakSetVectorCatch", kReport, kReport},
    {"actionBreakSetType", kReport, kReport},
    {"actionBreakSetCommand", kReport, kReport},
    {"actionBreakSetCommandOnAddr", kReport, kReport},
    {"actionTargetSetAccessWidth", kReport, kReport},
    {"actionTargetPowerOn", kReport, kReport},
    {"actionTargetSetReg", kReport, kReport},
    {"actionTargetGetReg", kReport | kResult, kReport | kResult},
    {"actionTargetWriteU64", kReport, kReport},
    {"actionTargetWriteU32", kReport, kReport},
    {"actionTargetWriteU16", kReport, kReport},
    {"actionTargetWriteU8", kReport, kReport},
    {"actionTargetReadU64", kReport | kResult, kReport | kResult},
    {"actionTargetReadU32", kReport | kResult, kReport | kResult},
    {"actionTargetReadU16", kReport | kResult, kReport | kResult},
    {"actionTargetReadU8", kReport | kResult, kReport | kResult},
    {"actionTargetFillMemory", kReport, kReport},
    {"actionTargetReadMemory", kReport | kResult, kReport | kResult},
    {"actionTargetSaveMemory", kReport, kReport},
    {"actionTargetLoadMemory", kReport, kReport},
    {"actionTargetSetEndianess", kReport, kReport},
    {"actionTargetLoadMemoryMap", kReport, kReport},
    {"actionTargetAddMemorySegment", kReport, kReport},
    {"actionRegisterGetAddr", kReport | kResult, kReport | kResult},
    {"actionHelpAbout", kDialog, kDialog},
    {"actionHelpManual", kReport, kReport},
    {"actionHelpCommands", kReport, kReport},
    {"actionOSAddContextSwitchSymbol", kReport, kReport},
    {"actionSetDevice", kDialog, kDisabled},
    {"actionSetTraxoScript", kReport, kDisabled},
    {"actionSetTraxoLogFile", kReport, kReport},
    {"actionSetHostInterface", kReport, kDisabled},
    {"actionSetTargetInterface", kReport, kDisabled},
    {"actionSetJTAGConfig", kReport, kDisabled},
    {"actionSetTIFSpeed", kReport, kReport},
    {"actionProjAddSvdFile", kReport, kReport},
    {"actionProjConfigSWO", kReport, kReport},
    {"actionProjSetSWO", kReport, kReport},
    {"actionSetSemihosting", kReport, kReport},
    {"actionConfigSemihosting", kReport, kReport},
    {"actionSetVDX", kReport, kReport},
    {"actionTraceSetPoint", kReport, kReport},
    {"actionTraceClearPoint", kReport, kReport},
    {"actionTraceEnablePoint", kReport, kReport},
    {"actionTraceDisablePoint", kReport, kReport},
    {"actionTraceClearAllPoints", kDisabled, kDisabled},
    {"actionTraceExportCSV", kDialog, kDialog},
    {"actionTraceReset", kQuiet, kQuiet}, // no trace recorded
    {"actionWatchDialog", kDialog, kDialog},
    {"actionWatchQuick", kReport, kReport},
    {"actionWatchAdd", kReport, kReport},
    {"actionWatchInsert", kReport, kReport},
    {"actionWatchRemove", kReport, kReport},
    {"actionUtilSleep", kReport, kReport},
    {"actionUtilLog", kQuiet, kQuiet}, // logs its empty text
    {"actionUtilLogHex", kQuiet, kQuiet}, // logs its empty text
    {"actionScriptExec", kReport, kReport},
    {"actionScriptDefineConst", kReport, kReport},
    {"actionExecConnect", kChanged, kReport},
    {"actionExecReset", kReport, kChanged},
    {"actionExecDownload", kReport, kReport},
    {"actionProjSetOSPlugin", kReport, kReport},
    {"actionProjSetCorePlugin", kReport, kDisabled},
    {"actionProjSetDasmPlugin", kReport, kReport},
    {"actionProjSetBPType", kReport, kReport},
    {"actionProjRelocateSymbols", kReport, kReport},
    {"actionProjSetConsoleLogFile", kReport, kReport},
    {"actionProjSetTerminalLogFile", kReport, kReport},
    {"actionProjDisableSessionSave", kReport, kReport},
    {"actionProjSetMemZoneRunning", kReport, kReport},
    {"actionProjSetTraceSource", kReport, kReport},
    {"actionProjSetTracePortWidth", kReport, kReport},
    {"actionProjSetTraceTiming", kReport, kReport},
    {"actionProjSetTraceFile", kReport, kReport},
    {"actionProjAddRootPath", kReport, kReport},
    {"actionProjAddSearchPath", kReport, kReport},
    {"actionProjAddFileAlias", kReport, kReport},
    {"actionProjAddPathSubstitute", kReport, kReport},
    {"actionElfGetBaseAddr", kResult, kResult},
    {"actionElfGetEntryPointPC", kResult, kResult},
    {"actionElfGetEntryFuncPC", kResult, kResult},
    {"actionElfGetExprValue", kReport | kResult, kReport | kResult},
    {"actionElfGetEndianess", kResult, kResult},
    {"actionElfSetConfig", kReport | kResult, kReport | kResult},
    {"actionToolbarShowBreakpoints", kChanged, kChanged},
    {"actionProjAddVDXSearchRange", kReport, kReport},
    {"actionFindText", kWindow, kWindow},
    {"actionFindSrcFile", kWindow, kWindow},
    {"actionFindFunc", kWindow, kWindow},
    {"actionFindGlobalData", kWindow, kWindow},
    {"actionSnapshotReadReg", kReport | kResult, kReport | kResult},
    {"actionSnapshotReadU32", kReport | kResult, kReport | kResult},
    {"actionSnapshotLoadReg", kReport, kReport},
    {"actionSnapshotLoadU32", kReport, kReport},
    {"actionSnapshotSaveReg", kReport, kReport},
    {"actionSnapshotSaveU32", kReport, kReport},
};

// Rows that, connected, leave the target halted at its reset vector's
// handler with the source window showing it there.
const char* const kRowsEndingAtTheResetHandler[] = {"actionExecReset", "actionDebugResetHalt"};

class ActionTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        ClearAppSettings();
        SetStartupOptions(DefaultStartupOptions());
        SetCorePluginInteractive(false);
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        DeinitCorePlugin();
        device = new CDevice;
        InstallProgramHooks(*device);
        CDeviceDataManager::Instance();
        CMainWindow::SetWelcomeScreenEnabled(false);
        main = CMainWindow::Instance();
        SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0, false);
        session = new CSessionHandlers(main);
        session->AddCommandHandlersToTable();
        SetDesktopOpener([this](DesktopRequest, const QString& path) {
            notes.append(QStringLiteral("desktop:") + path);
            return true;
        });
        SetDialogAnswerHook([this](CDialog& dialog) {
            notes.append(QStringLiteral("dialog:") + QString::fromLatin1(dialog.metaObject()->className()) + u':'
                         + dialog.windowTitle());
            if (auto* box = qobject_cast<CMessageBox*>(&dialog)) {
                for (const auto button : {QDialogButtonBox::No, QDialogButtonBox::Cancel}) {
                    if (QAbstractButton* b = box->ui.buttonBox ? box->ui.buttonBox->button(button) : nullptr) {
                        b->click();
                        return;
                    }
                }
            }
            dialog.reject();
        });
        QObject::connect(&modalCloser, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                notes.append(QStringLiteral("modal:") + QString::fromLatin1(modal->metaObject()->className()));
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
            }
        });
        modalCloser.start(20);
        QObject::connect(main, &CMainWindow::ProgramFileDownloaded, [this] { ++downloads; });
        ASSERT_TRUE(session_test::ShowMainWindow(main));
    }

    void TearDown() override
    {
        modalCloser.stop();
        if (main) {
            EXPECT_TRUE(session_test::StopSessionAndWait(device, kActionTableLimitMs)) << "the session did not end";
        }
        SetDialogAnswerHook({});
        SetDesktopOpener({});
        if (main) {
            delete session;
            CMainWindow::DeleteInstance();
        }
        ReleaseScriptInterpreter();
        CloseProgramSymbols();
        DeinitCorePlugin();
        CDeviceDataManager::DeleteInstance();
        delete device;
        SetStartupOptions(DefaultStartupOptions());
        ClearAppSettings();
    }

    void Connect()
    {
        const QString project = dir.filePath(QStringLiteral("actions.tqproj"));
        ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                    kActionTableLimitMs));
        ASSERT_TRUE(session_test::StartAndWaitAtMain(device, main, kActionTableLimitMs));
    }

    // What the rows look at besides dialogs, console lines and windows.
    struct Snapshot {
        bool connected = false;
        bool halted = false;
        U64 pc = 0;
        Qt::WindowStates windowState;
        QStringList toolBars;
        QStringList floating;
        int documents = 0;
        QString activeDocument;
        QString clipboard;
        QString project;
        int watches = 0;
        int downloads = 0;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot Take() const
    {
        Snapshot s;
        s.connected = device->IsConnected();
        s.halted = device->IsTargetHaltedCopy();
        s.pc = s.connected && s.halted ? U64(device->GetCurrentPC()) : 0;
        s.windowState = main->windowState();
        for (QToolBar* bar : main->findChildren<QToolBar*>())
            if (bar->isVisible())
                s.toolBars.append(bar->objectName());
        for (CDockWindow* dock : main->findChildren<CDockWindow*>())
            if (dock->isFloating())
                s.floating.append(dock->objectName());
        if (auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow)) {
            if (auto* tabs = source->findChild<QTabWidget*>())
                s.documents = tabs->count();
            s.activeDocument = source->GetActiveFile().path;
        }
        s.downloads = downloads;
        s.clipboard = QApplication::clipboard()->text();
        s.project = CProject::Instance()->GetProjectFilePath();
        if (auto* view = main->watchWindow ? main->watchWindow->findChild<QAbstractItemView*>() : nullptr)
            s.watches = view->model() ? view->model()->rowCount() : 0;
        return s;
    }

    static QString EchoText(QString line)
    {
        line = line.trimmed();
        if (line.endsWith(u';'))
            line.chop(1);
        return line.remove(u' ');
    }

    QSet<QWidget*> VisibleWindows() const
    {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown.insert(w);
        for (CDockWindow* dock : main->findChildren<CDockWindow*>())
            if (dock->isVisible())
                shown.insert(dock);
        return shown;
    }

    // The evidence one trigger of the action leaves.
    unsigned Trigger(QAction* action, unsigned expected, QString* seen)
    {
        notes.clear();
        // A view entry must be seen to show its window.
        if (CWindow* window = main->ViewActions().value(action); window && window->GetDock())
            window->GetDock()->hide();
        const QSet<QWidget*> windowsBefore = VisibleWindows();
        const Snapshot before = Take();
        const QString echo = FormatCommandCall(GetCommandIdOfAction(action));
        const QString text = session_test::ConsoleOutputOf(main, [&] {
            action->trigger();
            QTest::qWait(20);
        });
        unsigned evidence = 0;
        for (const QString& note : std::as_const(notes))
            evidence |= note.startsWith(QLatin1String("desktop:")) ? kDesktop : kDialog;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.contains(QLatin1String("// returns")))
                evidence |= kResult;
            else if (EchoText(line) != EchoText(echo) && !kEchoLine.match(line.trimmed()).hasMatch())
                evidence |= kReport;
        }
        // A change that comes from the device thread comes a little later
        // (also after the device's own messages reached the console); a
        // window shown ends the wait as well. A row that must stay quiet
        // waits instead for the device jobs the action posted and the
        // events they send here, which is where a late change would come from.
        if (evidence == 0 || (expected != kQuiet && (evidence & expected) != expected)) {
            const auto changed = [&] { return !(Take() == before) || VisibleWindows() != windowsBefore; };
            if (expected == kQuiet) {
                if (device->IsConnected()) {
                    EXPECT_EQ(WaitForPostedJobs(device, true, kActionTableLimitMs), 0);
                }
                (void)QTest::qWaitFor(changed, kQuietSettleMs);
            } else {
                (void)QTest::qWaitFor(changed, kLateChangeMs);
            }
        }
        const QSet<QWidget*> windowsAfter = VisibleWindows();
        if (windowsAfter != windowsBefore)
            evidence |= kWindow;
        // A run started by the action ends before the next row.
        if (device->IsConnected() && !device->IsTargetHaltedCopy())
            (void)QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() || !device->IsConnected(); }, 300);
        if (!(Take() == before))
            evidence |= kChanged;
        *seen = QStringLiteral("console [%1] notes [%2]").arg(text.trimmed(), notes.join(u','));
        return evidence;
    }

    // Puts the main window back as the rows expect to find it: the source
    // document open, the windows docked and the console focused, the tool
    // bars and the window state of the start, and, when connected, the
    // target halted at main.
    void Restore(bool connected)
    {
        main->setWindowState(Qt::WindowNoState);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && !topLevelsAtStart.contains(w))
                w->hide();
        for (QToolBar* bar : main->findChildren<QToolBar*>())
            bar->setVisible(toolBarsAtStart.contains(bar->objectName()));
        for (CDockWindow* dock : main->findChildren<CDockWindow*>()) {
            dock->setFloating(false);
            dock->setVisible(docksAtStart.contains(dock->objectName()));
        }
        if (connected && !device->IsConnected())
            Connect();
        if (!connected && device->IsConnected()) {
            // Without a program no session command may run: the device is
            // let go of directly.
            device->Disconnect();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kActionTableLimitMs));
        }
        // What a row started on the device ends before the next row looks:
        // a download still running, or its run to main, would show as that
        // row's change.
        if (connected) {
            EXPECT_EQ(WaitForPostedJobs(device, true, kActionTableLimitMs), 0);
            // A run to a place (a download's run to main) is given a moment
            // to arrive; a free run is halted below at once rather than
            // watched for a halt that will not come. A run to main from
            // inside main's loop does not arrive either: it is halted after
            // the moment too.
            (void)QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() || !device->IsRunToUnderway(); }, 2000);
        }
        if (connected && !device->IsTargetHaltedCopy()) {
            ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Halt")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy(); }, kActionTableLimitMs))
                << "Debug.Halt did not halt the target";
        }
        if (connected) {
            EXPECT_EQ(WaitForPostedJobs(device, true, kActionTableLimitMs), 0);
            // The windows offer what a halted target allows once they have
            // heard of its halt.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !device->IsHaltReportQueued() && !device->IsRunToUnderway(); },
                                        kActionTableLimitMs))
                << "the halt was not reported";
        }
        auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
        if (source && !source->IsDocumentOpen(mainSource))
            source->Open(mainSource);
        ExecuteCommand(FindCommandIdByName(QStringLiteral("Window.Show")), QStringLiteral("Console"));
        main->consoleWindow->setFocus();
        QApplication::clipboard()->clear();
    }

    // The PC at the handler the reset vector (the second word of the vector
    // table at 0) names, and the source window's PC line there.
    void ExpectHaltedAtTheResetHandler()
    {
        U32 vector = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(Traxo().TRAXOARM_ReadMemU32(4, 1, &vector, nullptr), 1);
        }
        const U64 handler = vector & ~1u;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return device->IsTargetHaltedCopy() && U64(device->GetCurrentPC()) == handler; },
            kActionTableLimitMs))
            << std::hex << device->GetCurrentPC() << " / reset handler " << handler;
        const CSrcLoc handlerLine = GetSourceLocAtAddr(handler);
        ASSERT_GT(handlerLine.line, 0u);
        auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const CSrcLoc shown = source->GetPcLocation();
                return shown.fileId == handlerLine.fileId && shown.line == handlerLine.line;
            },
            kActionTableLimitMs))
            << "source window's PC line " << source->GetPcLocation().line << " / " << handlerLine.line;
    }

    void WalkTable(bool connected)
    {
        Restore(connected);
        ASSERT_FALSE(HasFatalFailure());
        for (const ActionRow& row : kActionRows) {
            const unsigned expected = connected ? row.on : row.off;
            QAction* action = main->findChild<QAction*>(QLatin1String(row.name));
            ASSERT_NE(action, nullptr) << row.name;
            SCOPED_TRACE(std::string(row.name) + (connected ? " (connected)" : " (disconnected)"));
            main->UpdateActions();
            if (expected == kEndsProgram)
                continue;
            if (expected == kDisabled) {
                EXPECT_FALSE(action->isEnabled());
                continue;
            }
            // A step or run-to of the row before may still be ending: the
            // actions offer a step again once the windows have heard of its
            // halt, which on a busy machine comes a moment after the target
            // stopped.
            if (connected && !action->isEnabled())
                (void)QTest::qWaitFor(
                    [&] {
                        main->UpdateActions();
                        return action->isEnabled();
                    },
                    kActionTableLimitMs);
            ASSERT_TRUE(action->isEnabled());
            QString seen;
            const unsigned evidence = Trigger(action, expected, &seen);
            if (expected == kQuiet) {
                EXPECT_EQ(evidence, 0u) << "now leaves a trace: give it its expectation. " << qPrintable(seen);
            } else {
                EXPECT_EQ(evidence & expected, expected) << "evidence " << evidence << ": " << qPrintable(seen);
            }
            if (connected && std::ranges::count(kRowsEndingAtTheResetHandler, std::string_view(row.name)) > 0)
                ExpectHaltedAtTheResetHandler();
            Restore(connected);
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    QString elf;
    QString mainSource;
    QStringList toolBarsAtStart;
    QStringList docksAtStart;
    QList<QWidget*> topLevelsAtStart;
    QTemporaryDir dir;
    QStringList notes;
    QTimer modalCloser;
    int downloads = 0;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ActionTable, EveryEnabledActionLeavesItsTrace)
{
    // Every action of the form has its row, and no row names another.
    QStringList named;
    for (const ActionRow& row : kActionRows)
        named.append(QLatin1String(row.name));
    QStringList form;
    for (const MainWindowActionRow& row : kMainWindowActions)
        form.append(QLatin1String(row.name));
    form.sort();
    named.sort();
    ASSERT_EQ(named, form);

    // Every window of the View and Window menus is its own kind of window,
    // not a bare one with a title.
    for (auto it = main->ViewActions().cbegin(); it != main->ViewActions().cend(); ++it) {
        if (it.value()) {
            EXPECT_STRNE(it.value()->metaObject()->className(), "CWindow") << qPrintable(it.key()->objectName());
        }
    }

    for (QToolBar* bar : main->findChildren<QToolBar*>()) {
        if (bar->isVisible())
            toolBarsAtStart.append(bar->objectName());
    }
    for (CDockWindow* dock : main->findChildren<CDockWindow*>())
        if (dock->isVisible())
            docksAtStart.append(dock->objectName());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            topLevelsAtStart.append(w);
    mainSource = QFileInfo(qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c")).canonicalFilePath();
    ASSERT_FALSE(mainSource.isEmpty());

    WalkTable(false);
    qtest_support::saveScreenshot(main, QStringLiteral("ActionTable"), QStringLiteral("disconnected"));
    ASSERT_FALSE(HasFatalFailure());
    WalkTable(true);
    qtest_support::saveScreenshot(main, QStringLiteral("ActionTable"), QStringLiteral("connected"));
}
