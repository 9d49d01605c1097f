#pragma once
// The device, the main window and the session's handlers, set up as the
// program sets them up, for the tests that drive a whole session.
#include "app/ProgramHooks.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "tests/support/CommandLayerOverrides.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "views/console/ConsoleOutput.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowUiServices.h"
#include "tests/support/FoundationOverrides.h"
#include "scripting/OsPluginHost.h"
#include "session/CSessionHandlers.h"
#include "session/ProjectHintServices.h"
#include "symbols/CCallStack.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestSymbolLayerServices.h"
#include "tests/session/SessionStop.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/source/CSourceWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>

#include <functional>
#include <string>

namespace session_test {

// The project's answers the program gives about the device's core and
// program, the RTOS awareness and the register windows.
inline ProjectServices ProgramProjectAnswers(CDevice& device)
{
    ProjectServices services;
    services.rtosAwarenessLoaded = [] { return IsRtosPluginActive(); };
    // A breakpoint's task filter reads the RTOS window's list as the
    // program answers it.
    services.refreshedRunningTaskId = [] { return ProgramCommandLayerAnswers().RefreshedRunningTaskId(); };
    services.taskIdOfName = [](const QString& name) { return ProgramCommandLayerAnswers().TaskIdOfName(name); };
    services.currentCpuRegisterFile = [] { return CurrentCoreCpuRegisterFile(); };
    services.programFit = [&device] { return OpenProgramFit(device); };
    services.registerGroupLoaded = [] { return FirstRegisterWindowHasGroup(); };
    services.initRegisterWindows = [] { InitAllRegisterWindows(); };
    services.clearRegisterWindows = [] { ClearAllRegisterWindows(); };
    return services;
}

// The main window's own answers to its windows and dialogs, as the program
// installs them.
class SessionWorldUiServices final : public MainWindowUiServices {};

// Fresh settings and start-up options, the core plug-ins of the build, a new
// device, and the main window with the session's handlers attached (at
// least the debug commands). Callers check HasFatalFailure() after it.
inline void SetUpSessionWorld(CDevice*& device, CMainWindow*& main, CSessionHandlers*& session)
{
    ClearAppSettings();
    SetStartupOptions(DefaultStartupOptions());
    // The core module asks the program's own answers (the call stack's
    // selected frame among them: locations resolve in the frames the
    // windows show); a test's overrides stay in front of them.
    SetCoreModuleServices(&ProgramCoreModuleAnswers());
    core_module_test::Overrides();
    SetCorePluginInteractive(false);
    SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
    DeinitCorePlugin();
    device = new CDevice;
    device->ConnectSysVarStorage();
    CDeviceDataManager::Instance();
    InitSysVarStorage();
    CMainWindow::SetWelcomeScreenEnabled(false);
    // The program routes console lines to the console window's ring.
    SetConsoleLineReceiver(&ReceiveConsoleLine);
    main = CMainWindow::Instance();
    // The test projects name no device and no register file: their warnings
    // would stand between every open and the test. One test turns them on.
    SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0, false);
    session = new CSessionHandlers(main);
    ASSERT_GT(session->AddCommandHandlersToTable(), 20);
    // What the program entry installs for the session's commands.
    static TestSymbolLayerServices symbolServices;
    symbolServices.parseLocation = &ParseSourceLocationDescriptor;
    SetSymbolLayerServices(&symbolServices);
    SetWizardServices(MainWindowWizardServices());
    // What the windows and dialogs tell the main window reaches it.
    static SessionWorldUiServices uiServices;
    SetUiServices(&uiServices);
    ScriptCommandServices services;
    services.mainWindowClosing = [] { return false; };
    services.breakpointWindowUpdating = [] { return false; };
    SetScriptCommandServices(services);
    InstallScriptCommandFunctions();
}

// The test firmware's path and the probe library loaded: empty when both are
// there, else why the test must be skipped.
inline std::string SimulatedFirmwareMissing(const QString& name, QString* elf)
{
    *elf = qtest_support::firmwarePath(name);
    if (elf->isEmpty())
        return "test firmware " + name.toStdString() + " not built";
    LoadTraxoApi(qtest_support::binDir());
    if (!IsTraxoApiLoaded())
        return "probe library libTraxo_x64.so not built";
    return std::string();
}

// Undoes SetUpSessionWorld: the call stack's frames, the session, the main
// window, the interpreter, the program, the core plug-in, the data manager
// and the device, then the settings. The pointers are left dangling;
// fixtures end with it.
inline void TearDownSessionWorld(CDevice* device, CSessionHandlers* session)
{
    // No frame of this session outlives it, and the tests after it get the
    // core module's own answers back.
    CCallStack::Instance()->Clear();
    core_module_test::Overrides().base.store(nullptr);
    delete session;
    CMainWindow::DeleteInstance();
    ReleaseScriptInterpreter();
    CloseProgramSymbols();
    DeinitCorePlugin();
    CDeviceDataManager::DeleteInstance();
    delete device;
    ClearAppSettings();
}

// The source line texts as the program reads them: from the source
// window's documents, the file path from the debug information. Removed
// again (off) before the main window goes, so that no later test of the
// process makes a source window of its own.
inline void InstallSourceWindowTextHooks(bool on)
{
    SrcLocTextHooks hooks;
    if (on) {
        hooks.filePath = [](const CSrcLoc& location) { return GetSourceFilePath(location.fileId); };
        hooks.fileText = &CSourceWindow::HeldDocumentText;
        hooks.textOffset = &CSourceWindow::DocumentTextOffset;
    }
    SetSrcLocTextHooks(hooks);
}

// Writes a project that opens the firmware on a simulated device (the
// Cortex-M3 unless named) over SWD: `lines` go into OnProjectLoad before the
// open, `functions` after the function. False when the file cannot be
// written.
inline bool WriteSimulatedProject(const QString& path, const QString& elf, const QString& lines = QString(),
                                  const QString& functions = QString(),
                                  const QString& device = QStringLiteral("QUELT_SIM_CM3"))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                       << "  Project.SetDevice (\"" << device << "\");\r\n"
                       << "  Project.SetHostIF (\"USB\", \"\");\r\n"
                       << "  Project.SetTargetIF (\"SWD\");\r\n"
                       << lines << "  File.Open (\"" << elf << "\");\r\n"
                       << "}\r\n"
                       << functions;
    return true;
}

// Shows the main window and waits for its start-up wiring: the windows
// learn of program files only from then on, so a project opened earlier
// would pass them by. Once per main window.
inline bool ShowMainWindow(CMainWindow* main, int limitMs = qtest_support::WaitLimitMs(60000))
{
    if (main->property("testStartUpComplete").toBool()) {
        main->show();
        return true;
    }
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->show();
    const bool done = complete.count() > 0 || complete.wait(limitMs);
    main->setProperty("testStartUpComplete", done);
    return done;
}

// Debug.Start ends in the user-interface thread: the download-done event
// runs the initial program operation (the run to main) when the device may
// already stand at main. A test that resumes before that event sees the
// session halt the target and run to main again, so the waits count it.
class DownloadWatch {
public:
    explicit DownloadWatch(CMainWindow* main)
        : m_connection(QObject::connect(main, &CMainWindow::ProgramFileDownloaded, [this] { ++m_count; }))
    {
    }
    ~DownloadWatch() { QObject::disconnect(m_connection); }
    DownloadWatch(const DownloadWatch&) = delete;
    DownloadWatch& operator=(const DownloadWatch&) = delete;
    bool Seen() const { return m_count > 0; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// Counts the status texts the session shows while it lives.
class StatusTextWatch {
public:
    explicit StatusTextWatch(const QString& text)
    {
        if (CSessionHandlers* session = CSessionHandlers::Current())
            m_connection = QObject::connect(session, &CSessionHandlers::StatusTextShown, [this, text](const QString& shown) {
                if (shown == text)
                    ++m_count;
            });
    }
    ~StatusTextWatch() { QObject::disconnect(m_connection); }
    StatusTextWatch(const StatusTextWatch&) = delete;
    StatusTextWatch& operator=(const StatusTextWatch&) = delete;
    bool Seen() const { return m_count > 0; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// Runs Debug.Start and waits until the start sequence has ended with the
// session ready, the target halted at the address (the halt after the
// reset does not count) and the session having taken that halt ("CPU
// halted" shown), which the windows and commands of the next step need.
inline bool StartAndWaitAt(CDevice* device, CMainWindow* main, U64 address, int limitMs)
{
    const DownloadWatch downloaded(main);
    const StatusTextWatch halted(QStringLiteral("CPU halted"));
    if (ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Start"))) != 0)
        return false;
    return QTest::qWaitFor(
        [&] {
            // The halt's own report taken: "CPU halted" can still be the
            // reset's while the halt at the address waits to be reported.
            return downloaded.Seen() && device->IsSessionReady() && device->IsTargetHaltedCopy()
                   && !device->IsHaltReportQueued() && U64(device->GetCurrentPC()) == address && halted.Seen();
        },
        limitMs);
}

inline bool StartAndWaitAtMain(CDevice* device, CMainWindow* main, int limitMs)
{
    const U64 mainAddress =
        GetSymbolAddress(FindSymbolsByName(QStringLiteral("main"), true, false, false, true, false).value(0), true);
    return StartAndWaitAt(device, main, mainAddress, limitMs);
}

// What the main window's console printed while work ran: echoes, errors
// and results.
inline QString ConsoleOutputOf(CMainWindow* main, const std::function<void()>& work)
{
    auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
    if (!console)
        return QString();
    console->Clear();
    work();
    for (int i = 0; i < 30; ++i)
        console->OnUpdateTimerTimeout();
    return console->GetText();
}

// Runs one line as typed into the console.
inline QString ConsoleOutputOf(CMainWindow* main, const QString& line)
{
    auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
    return ConsoleOutputOf(main, [&] {
        if (console)
            console->OnCommandEntered(line);
    });
}

} // namespace session_test
