/*
 * Builds the application's main window with its menus, tool bars, status bar and docked debug
 * windows, and wires them to the project, the breakpoint manager, the console and one another.
 * Construction has a fixed order: settings and global state, then the form and the debug windows,
 * then signals, then the stored layout. ConnectAllWindowSignals is a separate step that the
 * constructor does not take; it links the windows among themselves and ends by announcing
 * InitComplete. The list m_windows is the shared backbone: creating a window appends to it,
 * removing one takes it out, and the wiring, action and language loops walk it. View and tool bar
 * entries are turned into commands, and progress reports from long reads are scaled to fit the
 * status bar.
 */
#include "mainwindow/CMainWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "views/wizard/CProjectWizard.h"
#include "views/wizard/ProjectWarningsDialog.h"
#include "views/wizard/ProjectWizardServices.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "ui/WidgetHelpers.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/CAddrRange.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/DebugWindowFactories.h"
#include "mainwindow/MainWindowProgress.h"
#include "symbols/CCallFrame.h"
#include "target/CDevice.h"
#include "target/CDeviceEventWorker.h"
#include "target/CorePluginHost.h"
#include "target/DeviceJob.h"
#include "ui/Appearance.h"
#include "ui/CDockWindow.h"
#include "ui/CMessageBox.h"
#include "ui/CSideBar.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"
#include "ui/CToolBar.h"
#include "ui/CWelcomeScreen.h"
#include "ui/StandardQuestions.h"
#include "views/callstack/CCallStackWindow.h"
#include "views/callstack/CallStackNews.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/source/CSourceWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QToolBar>
#include <QToolButton>

#include <climits>

namespace {

// Set by the constructor and cleared by the destructor, so it is valid while the window is still
// being built. The free functions below reach the window through it.
CMainWindow* g_mainWindow = nullptr;
// Kept outside the window, so its value does not depend on whether one exists; it stays true until
// switched off.
bool g_welcomeScreenEnabled = true;

// Form actions whose shortcuts work only where the action stands (menus of
// windows, dialogs, the connect and reset menus), not from anywhere in the
// main window.
const char* const kNoShortcutActions[] = {
    "actionEditCopy",          "actionEditPaste",           "actionWindowNewMemoryWindow",
    "actionWindowNewRegistersWindow", "actionDebugLoadSnapshot", "actionDebugSaveSnapshot",
    "actionDebugDownloadReset", "actionDebugAttach",        "actionDebugAttachHalt",
    "actionDebugResetHalt",    "actionDebugResetBreakAtSymbol", "actionDebugResetRun",
    "actionBreakSetOnData",    "actionBreakClearOnData",    "actionBreakEnableOnData",
    "actionBreakDisableOnData", "actionBreakSetOnSymbol",   "actionBreakClearOnSymbol",
    "actionBreakEnableOnSymbol", "actionBreakDisableOnSymbol", "actionBreakClearAllOnData",
    "actionSetTraxoScript",    "actionSetTraxoLogFile",     "actionProjSetSWO",
    "actionTraceExportCSV",    "actionExecConnect",         "actionExecReset",
    "actionExecDownload",
};

// Qt looks up the argument types of a queued signal by the name written in the signal's signature.
// That is why one C++ type can appear under several names, such as U64 as both "ELF_SYM_HANDLE"
// and "U64": an alias that is not registered makes queued delivery fail at run time, not at
// compile time.
void RegisterMetaTypes()
{
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<U64>("ELF_SYM_HANDLE");
    qRegisterMetaType<U32>("U32");
    qRegisterMetaType<I32>("I32");
    qRegisterMetaType<I64>("I64");
    qRegisterMetaType<U64>("U64");
    qRegisterMetaType<U8>("U8");
    qRegisterMetaType<CCallFrame>("CCallFrame");
    qRegisterMetaType<CAddrRange>("CAddrRange");
    qRegisterMetaType<CSrcLoc>("QSrcLoc");
    qRegisterMetaType<CSrcLoc>("CSrcLoc");
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
    qRegisterMetaType<DEVICE_JOB>("DEVICE_JOB");
    qRegisterMetaType<QList<U32>>("QList<U32>");
    qRegisterMetaType<QList<I64>>("QList<I64>");
    qRegisterMetaType<QList<QString>>("QList<QString>");
    qRegisterMetaType<QList<CAddrRange>>("QList<CAddrRange>");
    qRegisterMetaType<QList<CAddrRange>>("QAddrRanges");
}

// The readers report progress in 64-bit units; the status bar's progress
// bar counts in int, so large ranges are scaled down by one common factor.
struct ProgressScale {
    // Subtracted from each reported value, so that the bar itself starts at 0.
    qint64 minimum = 0;
    // At least 1 at all times, which keeps the division in Scaled() valid even before a first
    // progress has started.
    qint64 divisor = 1;
};

// One scale is shared by all progress calls: the start call writes it and the value calls read it.
// A second start replaces the scale of the first, so two progresses cannot run side by side.
ProgressScale& Scale()
{
    static ProgressScale scale;
    return scale;
}

// Expects a value not below the minimum; both callers see to that. The division truncates, so with
// a divisor of 5 the steps 0 to 4 above the minimum all show as 0.
int Scaled(qint64 value)
{
    const ProgressScale& s = Scale();
    return int((value - s.minimum) / s.divisor);
}

// The status bar of the main window, when there is one.
CStatusBar* MainStatusBar()
{
    return CMainWindow::Current() ? CStatusBar::Instance() : nullptr;
}

} // namespace

// The scale is stored even when there is no status bar to show it. A maximum at or below the
// minimum counts as an empty range, and the bar then starts with an end value of 0.
void MainWindowStartProgress(qint64 minimum, qint64 maximum, bool delayed)
{
    ProgressScale& s = Scale();
    s.minimum = minimum;
    const qint64 span = maximum > minimum ? maximum - minimum : 0;
    // The smallest simple divisor that surely brings the span under INT_MAX. A span of
    // 10,000,000,000 gives 4 + 1 = 5 and an end value of 2,000,000,000, which fits an int; a span
    // of 100 gives 0 + 1 = 1 and is passed on unscaled.
    s.divisor = span / INT_MAX + 1;
    if (CStatusBar* bar = MainStatusBar())
        bar->StartProgress(0, Scaled(maximum > minimum ? maximum : minimum), delayed);
}

// A value below the minimum is raised to it first. With a minimum of 500 and a divisor of 1, a
// report of 200 shows as 0 rather than -300.
void MainWindowSetProgressValue(qint64 value)
{
    if (CStatusBar* bar = MainStatusBar())
        bar->SetProgressValue(Scaled(value < Scale().minimum ? Scale().minimum : value));
}

void MainWindowSetProgressMessage(const QString& text)
{
    if (CStatusBar* bar = MainStatusBar())
        bar->SetProgressMessage(text);
}

void MainWindowEndProgress()
{
    if (CStatusBar* bar = MainStatusBar())
        bar->EndProgress();
}

// ---------------------------------------------------------------- Lifetime

CMainWindow* CMainWindow::Instance()
{
    // The constructor has already stored the pointer by the time new returns, so a call of
    // Instance() made during construction finds the half-built window instead of starting a second
    // one.
    if (!g_mainWindow)
        g_mainWindow = new CMainWindow;
    return g_mainWindow;
}

// Unlike Instance(), this creates nothing; callers must be ready for null before the window is
// built and after it is gone.
CMainWindow* CMainWindow::Current()
{
    return g_mainWindow;
}

// The destructor resets the global pointer, so a second call deletes null, which does nothing, and
// a later Instance() would build a new window.
void CMainWindow::DeleteInstance()
{
    delete g_mainWindow;
}

void CMainWindow::SetWelcomeScreenEnabled(bool on)
{
    g_welcomeScreenEnabled = on;
}

bool CMainWindow::IsStartupChoiceEnabled()
{
    return g_welcomeScreenEnabled;
}

CMainWindow::CMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("MainWindow"), flags)
    , m_layout(this)
{
    // Comes before everything else in the body, because code called from here on may ask Current()
    // for the window.
    g_mainWindow = this;
    ResetMainWindowProcessFlags();
    m_deviceEventWorker = new CDeviceEventWorker(this);
    // Installed before the form is built, so that messages Qt prints during the set-up already go
    // through the program's handler.
    qInstallMessageHandler(HandleQtMessage);
    RegisterMetaTypes();
    // Loaded before any window reads a setting; the program entry writes the
    // store back after this window is gone.
    LoadAppSettings();
    InitMainWindowGlobals();
    // Creates the timers, debug windows and actions that ConnectSignals() and the restoring of the
    // layout then use; neither can move ahead of it.
    SetupUi();
    ConnectSignals();
    m_layout.RestoreSettings();
    // The stored lists pass the filter but not the length limit.
    SetRecentProjectList(m_layout.recentProjects);
    SetRecentProgramList(m_layout.recentPrograms);
    // Needs the docks to exist and the settings to be read. The title and the action states come
    // last, once the recent lists that UpdateActions() looks at are filled.
    m_layout.RestorePerspective();
    UpdateWindowTitle();
    UpdateActions();
}

// The global pointer is cleared before Destroying is sent, so a slot that asks Current() gets
// null. The child widgets still exist at that moment, as QObject deletes them only after this body
// has finished.
CMainWindow::~CMainWindow()
{
    qDeleteAll(m_ownedMenus);
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    emit Destroying();
}

namespace {

// The device selection dialog, and the plug-in set up the way the main
// window sets it up; files are opened with the wizard's own dialog.
class MainWindowWizardAnswers final : public WizardServices {
public:
    // The dialog works on a local copy of the settings text, so nothing it writes there gets back
    // to the caller; the choice travels only in the returned DeviceChoice.
    DeviceChoice ChooseDevice(const QString& settings, bool preset, const QString& preselect) override
    {
        QString text = settings;
        const DeviceSelection s = CDeviceSelectionDialog::ChooseDevice(text, preset, preselect);
        return DeviceChoice{s.accepted, s.bigEndian, s.coreIndex, U32(s.coreId), s.deviceIndex, s.deviceName};
    }
    // Looks the main window up on each call and answers -1 when there is none.
    int ReloadCorePlugin(U32 core, bool interactive) override
    {
        CMainWindow* main = CMainWindow::Current();
        return main ? main->ReloadCorePlugin(core, interactive ? 1 : 0) : -1;
    }
};

} // namespace

// The object is static and holds no state, so the caller must not delete it, and the pointer stays
// usable even when the main window is destroyed and built anew.
WizardServices* MainWindowWizardServices()
{
    static MainWindowWizardAnswers answers;
    return &answers;
}

// Must run after LoadAppSettings() and before SetupUi(), since the windows made there rely on the
// system variables, preferences and fonts. The appearance is reset first and loaded second; in the
// other order the reset would discard what was loaded.
void CMainWindow::InitMainWindowGlobals()
{
    InitSysVarStorage();
    LoadPreferences();
    // Colours and fonts before any window paints with them.
    ResetAppearance();
    LoadAppearance();
}

// The form comes first because each later step uses its ui pointers. The two panels go into the
// debug tool bar before the actions are linked, and the debug windows are created before
// SetupToolBars(), whose recursive search for tool bars would otherwise miss those inside them.
void CMainWindow::SetupUi()
{
    ui.setupUi(this);
    setFocusPolicy(Qt::TabFocus);
    setWindowIcon(GetIcon(QStringLiteral("magnifier-32.png")));
    QCoreApplication::setOrganizationName(OrganizationName());
    QCoreApplication::setApplicationName(GetApplicationName(false, false));
    SetupResetPanel();
    SetupStartPanel();
    SetupStatusBar();
    // The default reaches QLocale objects made later, and setLocale() reaches this window and the
    // children that inherit from it. Both are set before the debug windows are created, so that
    // numbers keep a decimal point even on a system that writes a comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyTerritory));
    setLocale(QLocale(QLocale::English, QLocale::AnyTerritory));
    LinkWidgetActions(this);
    AddShortcutActions();
    SetupWindowMenu();
    CreateDebugWindows();
    SetupToolBars();
    CreateTimers();
}

// Puts a small widget with the reset buttons in front of Step Over. The panel's menu button opens
// the form's own reset menu, so the menu bar and the tool bar share one set of actions.
void CMainWindow::SetupResetPanel()
{
    m_resetPanelWidget = new QWidget(ui.toolBarDebug);
    m_resetPanelWidget->setMaximumHeight(20);
    resetPanel.setupUi(m_resetPanelWidget);
    resetPanel.buttonResetMenu->setMenu(ui.menuReset);
    ui.toolBarDebug->insertWidget(ui.actionDebugStepOver, m_resetPanelWidget);
    // QMenu creates this action itself and gives it no object name, so the name and the status tip
    // are supplied by hand.
    ui.menuReset->menuAction()->setObjectName(QStringLiteral("actionDebugReset"));
    ui.menuReset->menuAction()->setStatusTip(QStringLiteral("Resets the Program"));
}

// Built like the reset panel, but placed in front of Stop. UpdateActions() hides its buttons while
// a device is connected.
void CMainWindow::SetupStartPanel()
{
    m_startPanelWidget = new QWidget(ui.toolBarDebug);
    m_startPanelWidget->setMaximumHeight(20);
    connectPanel.setupUi(m_startPanelWidget);
    connectPanel.buttonConnectMenu->setMenu(ui.menuConnect);
    ui.toolBarDebug->insertWidget(ui.actionDebugStop, m_startPanelWidget);
    ui.menuConnect->menuAction()->setObjectName(QStringLiteral("actionDebugStart"));
    ui.menuConnect->menuAction()->setStatusTip(QStringLiteral("Start Debug Session"));
}

void CMainWindow::SetupStatusBar()
{
    m_statusBar = CStatusBar::Instance(this);
    setStatusBar(m_statusBar); // frees the form's placeholder
    // Without this the form's pointer would go on naming the placeholder that setStatusBar() has
    // just disposed of.
    ui.statusbar = m_statusBar;
    m_statusBar->setSizeGripEnabled(false);
}

// A shortcut normally works only where its action is attached to a widget, so the actions are
// attached to the main window itself. The list of own actions grows with each addition, which
// keeps an action that turns up twice from being attached twice.
void CMainWindow::AddShortcutActions()
{
    QList<QAction*> own = actions();
    auto add = [this, &own](QAction* action) {
        if (action && !own.contains(action)) {
            addAction(action);
            own.append(action);
        }
    };
    for (const MainWindowActionRow& row : kMainWindowActions) {
        // The exclusion goes by object name. An action renamed in the action table but not in
        // kNoShortcutActions would silently become reachable from the whole main window.
        bool excluded = false;
        for (const char* name : kNoShortcutActions)
            excluded = excluded || qstrcmp(name, row.name) == 0;
        if (!excluded)
            add(ui.*row.member);
    }
    // Taken from the menus directly; should one of them be attached already, add() skips it.
    add(ui.menuConnect->menuAction());
    add(ui.menuReset->menuAction());
}

void CMainWindow::SetupWindowMenu()
{
    connect(ui.menuWindow, &QMenu::aboutToShow, this, &CMainWindow::UpdateWindowMenu);
    connect(ui.menuWindow, &QMenu::triggered, this, &CMainWindow::OnWindowMenuActionTriggered);
    SetupMenuView();
    // A dark theme takes the light variant of the icon.
    const bool dark = palette().color(QPalette::Text).lightness() >= 100;
    ui.actionToolsSysVars->setIcon(
        GetIcon(dark ? QStringLiteral("edit-mathematics-white.png") : QStringLiteral("edit-mathematics.png")));
}

void CMainWindow::SetupToolBars()
{
    // Every tool bar of the window: one height, and buttons with a menu that
    // open it at once.
    for (QToolBar* bar : findChildren<QToolBar*>())
        SetupToolBarButtons(bar);
    // The tool bars' visibility follows their View > Toolbars entries.
    const QList<QPair<CToolBar*, QAction*>> bars = {
        {ui.toolBarDebug, ui.actionToolbarShowDebug},
        {ui.toolBarFile, ui.actionToolbarShowFile},
        {ui.toolBarView, ui.actionToolbarShowViews},
        {ui.toolBarBreakpoints, ui.actionToolbarShowBreakpoints},
    };
    for (const auto& pair : bars) {
        CToolBar* bar = pair.first;
        QAction* action = pair.second;
        // The signal's own argument is not used, because Qt also reports a bar as not visible when
        // the whole main window is hidden or minimised. isHidden() is true only when the bar
        // itself was switched off, so minimising the program does not clear the menu's check mark.
        // The action is the connection's context, so the link ends with the action.
        connect(bar, &QToolBar::visibilityChanged, action, [bar, action] {
            action->setChecked(!bar->isHidden());
        });
    }
}

// Timers belong to the window and are only prepared here, not started. The periodic one repeats
// every 200 ms, five times a second. The others fire once per start, and starting one again before
// it has fired begins its delay anew, so a burst of requests ends in one timeout.
void CMainWindow::CreateTimers()
{
    auto make = [this](int interval, bool singleShot) {
        auto* timer = new CTimer(this);
        timer->setInterval(interval);
        timer->setSingleShot(singleShot);
        return timer;
    };
    periodicUpdateTimer = make(200, false);
    tabBarUpdateTimer = make(200, true);
    windowShownTimer = make(10, true);
    targetHaltedTimer = make(100, true);
    messageBoxTimer = make(100, true);
}

// ---------------------------------------------------------------- Debug windows

void CMainWindow::DockWindow(CDockWindow* dock, CWindow* window, const QString& name, const QString& title,
                             QAction* viewAction)
{
    // The focus proxy hands keyboard focus given to the dock on to the window inside it.
    if (window && dock) {
        dock->setWidget(window);
        dock->setFocusProxy(window);
    }
    if (dock) {
        // A dock begins hidden; the restored layout or a Show command brings it up later.
        dock->hide();
        // Qt's saveState() and restoreState() recognise a dock by its object name, so names have
        // to be unique and should not change between runs.
        dock->setObjectName(name);
        dock->setWindowTitle(title);
    }
    if (viewAction)
        m_viewActions.insert(viewAction, window);
    // Listed whether or not there is a dock, so that the window takes part in the signal wiring
    // either way.
    m_windows.append(window);
}

void CMainWindow::CreateDebugWindows()
{
    // The main window is a CWindow too and heads the list, so it gets the same signals as the
    // others. The order in which windows are appended below is also the order in which
    // PerformAction() asks them.
    m_windows = {this};
    m_toolBars = findChildren<CToolBar*>();
    // Collected while only the form's docks exist. Register and memory docks add themselves when
    // they are made, so searching after that would list them twice.
    m_docks = findChildren<CDockWindow*>();

    callStackWindow = CreateCallStackWindow(ui.dockWidgetCallStack);
    DockWindow(ui.dockWidgetCallStack, callStackWindow, QStringLiteral("Call Stack"), QStringLiteral("Call Stack"),
               ui.actionWindowShowCallStack);
    AddRegisterWindow();
    sourceFilesWindow = CreateSourceFilesWindow(ui.dockWidgetSrcFiles);
    DockWindow(ui.dockWidgetSrcFiles, sourceFilesWindow, QStringLiteral("Source Files"),
               QStringLiteral("Source Files"), ui.actionWindowShowSrcFiles);
    disassemblyWindow = CreateDisassemblyWindow(ui.dockWidgetDisassembly);
    DockWindow(ui.dockWidgetDisassembly, disassemblyWindow, QStringLiteral("Disassembly"),
               QStringLiteral("Disassembly"), ui.actionWindowShowDisassembly);
    CSideBar::SetDisassemblyWindow(disassemblyWindow);

    // The source window takes the central placeholder's place.
    sourceWindow = CreateSourceWindow(this);
    // setCentralWidget() deletes the form's placeholder together with its layout, which is why
    // both form pointers are cleared next. With no dock involved, the window is added to the list
    // by hand instead of through DockWindow().
    setCentralWidget(sourceWindow);
    ui.centralwidget = nullptr;
    ui.gridLayout = nullptr;
    m_windows.append(sourceWindow);

    breakpointWindow = CreateBreakpointWindow(ui.dockWidgetBreakpoints);
    // A title is plain text: only menu texts double the ampersand.
    DockWindow(ui.dockWidgetBreakpoints, breakpointWindow, QStringLiteral("Break & Tracepoints"),
               QStringLiteral("Break & Tracepoints"), ui.actionWindowShowBreakpoints);
    // The Breakpoints tool bar carries the breakpoint window's dialogs and
    // clear-all actions.
    ui.toolBarBreakpoints->clear();
    // The buttons stand in the order of this list. An id that has no action is skipped and leaves
    // the bar one button shorter.
    for (const int id : {CommandId::BPSetDialog, CommandId::BPClearAllBP, CommandId::BPSetDialogWP,
                         CommandId::BPClearAllWP, CommandId::BPSetDialogTP, CommandId::BPClearAllTP}) {
        if (QAction* action = GetCommandAction(id))
            ui.toolBarBreakpoints->addAction(action);
    }
    AddMemoryWindow();

    struct Row {
        // Pointers to members rather than plain pointers: the table is static and is built once,
        // while the window and form it is applied to are those of the running object.
        CWindow* CMainWindow::*member;
        CWindow* (*create)(QWidget*);
        CDockWindow* Ui_MainWindow::*dock;
        const char* title;
        QAction* Ui_MainWindow::*view;
    };
    static const Row rows[] = {
        {&CMainWindow::globalsWindow, &CreateGlobalsWindow, &Ui_MainWindow::dockWidgetGlobals, "Global Data",
         &Ui_MainWindow::actionWindowShowGlobalData},
        {&CMainWindow::localsWindow, &CreateLocalsWindow, &Ui_MainWindow::dockWidgetLocals, "Local Data",
         &Ui_MainWindow::actionWindowShowLocalData},
        {&CMainWindow::watchWindow, &CreateWatchWindow, &Ui_MainWindow::dockWidgetWatches, "Watched Data",
         &Ui_MainWindow::actionWindowShowWatchedData},
        {&CMainWindow::functionsWindow, &CreateFunctionsWindow, &Ui_MainWindow::dockWidgetFunctions, "Functions",
         &Ui_MainWindow::actionWindowShowFunctions},
        {&CMainWindow::callGraphWindow, &CreateCallGraphWindow, &Ui_MainWindow::dockWidgetCallGraph, "Call Graph",
         &Ui_MainWindow::actionWindowShowCallGraph},
        {&CMainWindow::memoryUsageWindow, &CreateMemoryUsageWindow, &Ui_MainWindow::dockWidgetMemoryUsage,
         "Memory Usage", &Ui_MainWindow::actionWindowShowMemoryUsage},
        {&CMainWindow::codeProfileWindow, &CreateCodeProfileWindow, &Ui_MainWindow::dockWidgetCodeProfile,
         "Code Profile", &Ui_MainWindow::actionWindowShowCodeProfile},
        {&CMainWindow::instTraceWindow, &CreateInstTraceWindow, &Ui_MainWindow::dockWidgetInstrTrace,
         "Instruction Trace", &Ui_MainWindow::actionWindowShowInstTrace},
        {&CMainWindow::terminalWindow, &CreateTerminalWindow, &Ui_MainWindow::dockWidgetTerminal, "Terminal",
         &Ui_MainWindow::actionWindowShowTerminal},
        {&CMainWindow::dataSamplingWindow, &CreateDataSamplingWindow, &Ui_MainWindow::dockWidgetDataGraph,
         "Data Sampling", &Ui_MainWindow::actionWindowShowDataGraph},
        {&CMainWindow::powerSamplingWindow, &CreatePowerSamplingWindow, &Ui_MainWindow::dockWidgetPowerGraph,
         "Power Sampling", &Ui_MainWindow::actionWindowShowPowerGraph},
        {&CMainWindow::timelineWindow, &CreateTimelineWindow, &Ui_MainWindow::dockWidgetTimeline, "Timeline",
         &Ui_MainWindow::actionWindowShowTimeline},
        {&CMainWindow::findResultsWindow, &CreateFindResultsWindow, &Ui_MainWindow::dockWidgetFindResults,
         "Find Results", &Ui_MainWindow::actionWindowShowFindResults},
        {&CMainWindow::consoleWindow, &CreateConsoleWindow, &Ui_MainWindow::dockWidgetConsole, "Console",
         &Ui_MainWindow::actionWindowShowConsole},
        {&CMainWindow::rtosWindow, &CreateRTOSWindow, &Ui_MainWindow::dockWidgetOS, "RTOS",
         &Ui_MainWindow::actionWindowShowOS},
    };
    for (const Row& row : rows) {
        CDockWindow* dock = ui.*row.dock;
        // The member has to be filled before DockWindow() runs, because that call stores the
        // pointer in the dock, in the View map and in the window list.
        this->*row.member = row.create(dock);
        // One text serves as both the visible title and the dock's object name, so rewording a
        // title also changes the name under which Qt recognises the dock.
        const QString title = QLatin1String(row.title);
        DockWindow(dock, this->*row.member, title, title, ui.*row.view);
    }
    // The probe control panel's entry shows no debug window.
    m_viewActions.insert(ui.actionWindowShowTraxoCtrlPanel, nullptr);

    // The default layout: the first memory and register windows, the
    // console and the functions window, and what a first debug session
    // looks at besides the source: the call stack and the disassembly.
    m_layout.defaultDocks = {m_memoryWindows.value(0) ? m_memoryWindows[0]->GetDock() : nullptr,
                             m_registerWindows.value(0) ? m_registerWindows[0]->GetDock() : nullptr,
                             ui.dockWidgetConsole, ui.dockWidgetFunctions, ui.dockWidgetCallStack,
                             ui.dockWidgetDisassembly};

    // Runs once all windows stand, as both calls go over the windows created above.
    ApplyGUIFontsToDebugWindows();
    ApplyUserPreferencesToDebugWindows();
}

void CMainWindow::AddRegisterWindow()
{
    AddNumberedWindow(m_registerWindows, Qt::RightDockWidgetArea, QStringLiteral("Registers %1"),
                      &CreateRegisterWindow);
}

void CMainWindow::AddMemoryWindow()
{
    AddNumberedWindow(m_memoryWindows, Qt::BottomDockWidgetArea, QStringLiteral("Memory %1"), &CreateMemoryWindow);
}

// Register and memory windows come in numbered copies, each in a dock of its
// own; the first is wired with the other debug windows, later ones here.
void CMainWindow::AddNumberedWindow(QList<CWindow*>& list, Qt::DockWidgetArea area, const QString& dockName,
                                    CWindow* (*create)(QWidget*))
{
    auto* dock = new CDockWindow(this, Qt::SubWindow);
    // The number is the list's size before the new window joins, plus one: the first copy becomes
    // 1, the next 2. This name serves only until the window supplies its own further down.
    dock->setObjectName(dockName.arg(list.size() + 1));
    addDockWidget(area, dock);
    CWindow* window = create(dock);
    list.append(window);
    m_windows.append(window);
    dock->setWidget(window);
    dock->setFocusProxy(window);
    dock->hide();
    dock->setObjectName(window->GetName());
    dock->setWindowTitle(window->GetDisplayName());
    m_docks.append(dock);
    // The first copy exists before ConnectAllWindowSignals() walks the list and is wired there;
    // wiring it here as well would run each of its slots twice. From the second copy on, this is
    // the place where it happens.
    if (list.size() >= 2)
        ConnectWindowSignals(window);
}

void CMainWindow::RemoveRegisterWindow(CWindow* window)
{
    // Clears each reference to the window before the dock, which owns it, is deleted. A focus
    // pointer, list entry or View entry left behind would point at freed memory.
    auto drop = [this](CWindow* w) {
        if (m_prevFocusWidget == w)
            m_prevFocusWidget = nullptr;
        if (m_focusWindow == w)
            m_focusWindow = nullptr;
        m_windows.removeAll(w);
        for (auto it = m_viewActions.begin(); it != m_viewActions.end();) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase()
            // returns and steps forward by itself only when nothing was removed.
            it = it.value() == w ? m_viewActions.erase(it) : std::next(it);
        }
        if (CDockWindow* dock = w->GetDock()) {
            m_docks.removeAll(dock);
            removeDockWidget(dock);
            delete dock;
        }
    };
    // The registry lists lose the window before its dock frees it.
    if (window && m_registerWindows.contains(window) && m_registerWindows.size() >= 2) {
        // The last register window is never removed; the size test above makes the call do nothing
        // then. The remaining ones are numbered anew without gaps: of 1, 2 and 3, removing 2 turns
        // 3 into 2, and the next window added becomes 3 again.
        m_registerWindows.removeAll(window);
        drop(window);
        for (int i = 0; i < m_registerWindows.size(); ++i)
            m_registerWindows[i]->SetName(QStringLiteral("Registers ") + QString::number(i + 1));
    }
}

// Follows the same steps as for register windows, but also has to look after the index of the
// active memory window. A null window or one not in the list is ignored.
void CMainWindow::RemoveMemoryWindow(CWindow* window)
{
    if (!window || !m_memoryWindows.contains(window))
        return;
    // One memory window must remain, so a request to remove the last one only makes it the active
    // one.
    if (m_memoryWindows.size() < 2) {
        m_activeMemoryWindow = 0;
        return;
    }
    if (m_prevFocusWidget == window)
        m_prevFocusWidget = nullptr;
    if (m_focusWindow == window)
        m_focusWindow = nullptr;
    m_memoryWindows.removeAll(window);
    m_windows.removeAll(window);
    for (auto it = m_viewActions.begin(); it != m_viewActions.end();)
        it = it.value() == window ? m_viewActions.erase(it) : std::next(it);
    // Deleting the dock frees the window inside it as well, so the pointer must not be used after
    // this block.
    if (CDockWindow* dock = window->GetDock()) {
        m_docks.removeAll(dock);
        removeDockWidget(dock);
        delete dock;
    }
    for (int i = 0; i < m_memoryWindows.size(); ++i)
        m_memoryWindows[i]->SetName(QStringLiteral("Memory ") + QString::number(i + 1));
    // The active index keeps pointing into the list.
    if (m_activeMemoryWindow >= m_memoryWindows.size())
        m_activeMemoryWindow = 0;
}

// Takes any index; a negative one or one past the end gives null instead of failing.
CWindow* CMainWindow::GetRegisterWindow(int index) const
{
    return index >= 0 && index < m_registerWindows.size() ? m_registerWindows[index] : nullptr;
}

CWindow* CMainWindow::GetMemoryWindow(int index) const
{
    return index >= 0 && index < m_memoryWindows.size() ? m_memoryWindows[index] : nullptr;
}

// When the focus goes to something other than a memory window, nothing changes: the memory window
// focused last stays active and keeps its echo.
void CMainWindow::UpdateMemoryWindowCommandListeners(QWidget* focused)
{
    // Only the focused memory window echoes its commands in the console, so
    // a command of one of them is announced once.
    auto* console = qobject_cast<CConsoleWindow*>(consoleWindow);
    for (int i = 0; i < m_memoryWindows.size(); ++i) {
        if (m_memoryWindows[i] != focused)
            continue;
        // Recorded before the console is looked at, so the active window is right even when there
        // is no console.
        m_activeMemoryWindow = i;
        if (!console)
            return;
        // Unhooks all of them first, so that only the one added next is heard, whichever was
        // hooked before.
        for (CWindow* w : std::as_const(m_memoryWindows))
            console->RemoveCommandListener(w);
        console->AddCommandListener(m_memoryWindows[i]);
    }
}

// ---------------------------------------------------------------- Wiring

void CMainWindow::ConnectSignals()
{
    // A filter on the application object sees the events of all its widgets, including floating
    // docks and dialogs. It runs for each event, so its work must stay small.
    qApp->installEventFilter(this);

    connect(periodicUpdateTimer, &QTimer::timeout, this, &CMainWindow::OnPeriodicUpdateTimerTimeout);
    connect(tabBarUpdateTimer, &QTimer::timeout, this, &CMainWindow::OnTabBarUpdateTimerTimeout);
    connect(windowShownTimer, &QTimer::timeout, this, &CMainWindow::OnWindowShown);

    ServeCommands();
    // The View entries that are no command's action show their window
    // announced, as a command's would be.
    for (QAction* action : m_viewActions.keys()) {
        // An action already served as a command is left out, since a second connection would show
        // its window twice for one click.
        if (GetCommandIdOfAction(action) >= 0 && CommandActions().contains(action))
            continue;
        connect(action, &QAction::triggered, this, [this, action] {
            emit ActionTriggered(action);
            ShowWindowOfViewAction(action);
            emit ActionPerformed(action);
        });
    }

    CProject* project = CProject::Instance();
    connect(project, &CProject::AboutToClose, this, &CMainWindow::OnProjectAboutToClose);
    // Until the opened project's user file is read, the session holds none
    // of it.
    connect(project, &CProject::AboutToOpen, this, [this] { m_userFileHeld = true; });
    // Every window hears the call stack's news, once, through the framework.
    HandCallStackNewsToWindows();
    // The cast gives null when the window is of another class, and the connection is then simply
    // not made.
    if (auto* callStack = qobject_cast<CCallStackWindow*>(callStackWindow))
        connect(callStack, &CCallStackWindow::CallStackChanged, this, &CMainWindow::OnCallStackChanged);
    if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow))
        connect(source, &CSourceWindow::DocumentStateChanged, this, &CMainWindow::OnDocStateChanged);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWindow::OnAppAboutToQuit);

    // Every command a window runs is echoed in the console; of the memory
    // windows only the focused one (see UpdateMemoryWindowCommandListeners).
    if (auto* console = qobject_cast<CConsoleWindow*>(consoleWindow)) {
        console->AddCommandListener(this);
        for (CWindow* w : std::as_const(m_windows)) {
            // Until a memory window gets the focus, the first one is the one heard; after that the
            // focus handling moves the link. The console is not made a listener of itself.
            if (w != console && (!m_memoryWindows.contains(w) || w == m_memoryWindows.value(0)))
                console->AddCommandListener(w);
        }
    }
}

// Joins each window with each other one and with itself, over eight signals: 10 windows make 100
// pairs and 800 connections. A sender therefore hears its own selection, and a slot that sent the
// same signal again without a check would never end. Nothing guards against doubled connections,
// so this must run only once.
void CMainWindow::ConnectSelectionSignals()
{
    for (CWindow* a : m_windows) {
        for (CWindow* b : m_windows) {
            connect(a, &CWindow::InstSelected, b, &CWindow::OnInstSelected);
            connect(a, &CWindow::BacktraceSelectionChanged, b, &CWindow::OnBacktraceSelectionChanged);
            connect(a, &CWindow::SrcLocSelected, b, &CWindow::OnSrcLocSelected);
            connect(a, &CWindow::TimeSelected, b, &CWindow::OnTimeSelected);
            connect(a, &CWindow::SymbolSelected, b, &CWindow::OnSymbolSelected);
            connect(a, &CWindow::FuncSelected, b, &CWindow::OnFuncSelected);
            connect(a, &CWindow::BacktraceSelected, b, &CWindow::OnBacktraceSelected);
            connect(a, &CWindow::TimeReferencesChanged, b, &CWindow::OnTimeReferencesChanged);
        }
    }
}

void CMainWindow::ConnectProgramFileSignals()
{
    for (CWindow* w : m_windows) {
        connect(this, &CMainWindow::ProgramFileOpened, w, &CWindow::OnProgramFileOpened);
        connect(this, &CMainWindow::ProgramFileDownloaded, w, &CWindow::OnProgramFileDownloaded);
        connect(this, &CMainWindow::ProgramFileAboutToDownload, w, &CWindow::OnProgramFileAboutToDownload);
    }
    // After the windows: the source documents are read again before the
    // breakpoints compare their lines.
    CBreakpointManager* breakpoints = CBreakpointManager::Instance();
    // A unique connection keeps the one shared manager from being told twice if this method runs
    // again; the window connections above have no such guard.
    connect(this, &CMainWindow::ProgramFileOpened, breakpoints, &CBreakpointManager::OnProgramFileOpened,
            Qt::UniqueConnection);
    connect(this, &CMainWindow::ProgramFileDownloaded, breakpoints, &CBreakpointManager::OnProgramFileDownloaded,
            Qt::UniqueConnection);
    connect(this, &CMainWindow::PluginLoaded, breakpoints, &CBreakpointManager::OnPluginLoaded,
            Qt::UniqueConnection);
}

// Meant to run once, after construction. InitComplete has to come last: its receivers are
// connected by ConnectWindowSignals(), and a signal sent before that would reach no one.
void CMainWindow::ConnectAllWindowSignals()
{
    ConnectSelectionSignals();
    ConnectProgramFileSignals();
    for (CWindow* w : m_windows)
        ConnectWindowSignals(w);
    connect(this, &CMainWindow::UserPreferenceEdited, this, &CMainWindow::OnUserPreferenceChanged);
    emit InitComplete();
}

// Holds the links between one window and the program, so that it can serve both the full walk over
// the list and a single numbered window added later.
void CMainWindow::ConnectWindowSignals(CWindow* w)
{
    if (!w)
        return;
    connect(this, &CMainWindow::SysVarEdited, w, &CWindow::OnSysVarChanged);
    CProject* project = CProject::Instance();
    connect(project, &CProject::AboutToOpen, w, &CWindow::OnProjectFileAboutToOpen);
    connect(project, &CProject::Opened, w, &CWindow::OnProjectFileOpened);
    connect(project, &CProject::Closed, w, &CWindow::OnProjectFileClosed);
    connect(this, &CMainWindow::PluginLoaded, w, &CWindow::OnPluginLoaded);
    connect(this, &CMainWindow::PluginUnloaded, w, &CWindow::OnPluginUnloaded);
    connect(this, &CMainWindow::PluginReconfigured, w, &CWindow::OnPluginReconfigured);
    connect(this, &CMainWindow::DebugSnapshotLoaded, w, &CWindow::OnDebugSnapshotLoaded);
    connect(this, &CMainWindow::InstCacheInited, w, &CWindow::OnInstCacheInited);
    connect(w, &CWindow::StatusTextChanged, this, &CMainWindow::OnWindowStatusTextChanged);
    connect(w, &CWindow::FloatingStateChanged, this, &CMainWindow::OnWindowFloatingStateChanged);
    connect(this, &CMainWindow::WindowOpened, w, &CWindow::OnWindowOpened);
    connect(this, &CMainWindow::WindowClosed, w, &CWindow::OnWindowClosed);
    connect(this, &CMainWindow::InitComplete, w, &CWindow::OnGuiInitComplete);
    // The dock's changes are passed on as the window's own. Undocking a window thus goes from
    // topLevelChanged to FloatingStateChanged and on to OnWindowFloatingStateChanged(). A window
    // without a dock, such as the source window, has nothing to pass on.
    if (CDockWindow* dock = w->GetDock()) {
        connect(dock, &QDockWidget::visibilityChanged, w, &CWindow::VisibilityChanged);
        connect(dock, &QDockWidget::topLevelChanged, w, &CWindow::FloatingStateChanged);
    }
}

// With a console but no current device the line is still written, ending in an empty path.
void CMainWindow::LogProbeLibraryLocation()
{
    if (!consoleWindow)
        return;
    CDevice* device = CDevice::Current();
    WriteLogInfo(QStringLiteral("Traxo software found at: ") + (device ? device->GetTraxoLibPath() : QString()));
}

void CMainWindow::ApplySeparatorStyleSheet()
{
    if (!ui.dockWidgetConsole || CDockWindow::HasStyleFrame(ui.dockWidgetConsole))
        return;
    const QColor colour = palette().color(QPalette::Dark).lighter(115);
    // Appended to the existing style sheet so that earlier rules stay in force. The colour is
    // worked out now and written in as text, so it does not follow a later change of palette, and
    // each call adds the rule once more.
    setStyleSheet(styleSheet() + QLatin1Char('\n') + QStringLiteral("QMainWindow::separator:vertical {background: ")
                  + colour.name() + QStringLiteral("; width: 1px; height: 1px;}"));
}

// ---------------------------------------------------------------- CWindow operations

int CMainWindow::PerformAction(int action, QVariant a1, QVariant a2, QVariant a3, QVariant a4)
{
    // Windows are asked in list order until one answers. A result of -1 means "not handled", while
    // any other value, 0 included, ends the search. The main window skips itself, as it would
    // otherwise call this method without end.
    for (CWindow* w : m_windows) {
        if (!w || w == this)
            continue;
        const int result = w->PerformAction(action, a1, a2, a3, a4);
        if (result != -1)
            return result;
    }
    return -1;
}

void CMainWindow::SetFont(int id, QFont& font)
{
    // Only font 0 concerns the main window; other ids leave it untouched.
    if (id != 0)
        return;
    menuBar()->setFont(font);
    menuBar()->adjustSize();
    if (m_statusBar) {
        m_statusBar->SetFont(font);
        m_statusBar->adjustSize();
    }
    // Setting a style sheet again makes the styled widgets take the font.
    setStyleSheet(styleSheet());
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!w->styleSheet().isEmpty())
            w->setStyleSheet(w->styleSheet());
    }
}

// Takes only the digit separators and the register name format; other preferences are accepted and
// ignored here. The separators are stored for later formatting, and nothing is redrawn by this
// call.
void CMainWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_HEX_BLOCK_SEPARATOR:
        HexBlockSeparator = BlockSeparatorForPreference(value);
        break;
    case PREF_DEC_BLOCK_SEPARATOR:
        DecBlockSeparator = BlockSeparatorForPreference(value);
        break;
    case PREF_BIN_BLOCK_SEPARATOR:
        BinBlockSeparator = BlockSeparatorForPreference(value);
        break;
    case PREF_DASM_REG_NAME_FORMAT:
        // The core plug-in names registers in its disassembly text; without
        // one the next plug-in loaded reads the preference itself.
        if (IsCorePluginLoaded())
            ApplyCorePluginConfig();
        break;
    default:
        break;
    }
}

void CMainWindow::SetSrcLanguage(int language)
{
    // Passes over the main window, whose own SetSrcLanguage() is this very loop.
    for (CWindow* w : m_windows) {
        if (w && w != this)
            w->SetSrcLanguage(language);
    }
}

// ---------------------------------------------------------------- Action states

void CMainWindow::UpdateStartControls(bool enabled)
{
    // The same state goes to the menu, its action, the panel buttons and the single commands,
    // since each is a separate way to start. Greying out a widget does not by itself stop a
    // script, so the script side is switched as well.
    ui.menuConnect->setEnabled(enabled);
    ui.menuConnect->menuAction()->setEnabled(enabled);
    SetCommandScriptEnabled(GetCommandIdOfAction(ui.menuConnect->menuAction()), enabled);
    connectPanel.buttonConnect->setEnabled(enabled);
    connectPanel.buttonConnectMenu->setEnabled(enabled);
    for (QAction* a : {ui.actionDebugDownloadReset, ui.actionDebugAttach, ui.actionDebugAttachHalt}) {
        a->setEnabled(enabled);
        SetCommandScriptEnabled(GetCommandIdOfAction(a), enabled);
    }
}

// Mirrors UpdateStartControls(). UpdateActions() passes opposite connection states to the two, so
// connecting and resetting are never enabled together, and without a plug-in both are off.
void CMainWindow::UpdateResetControls(bool enabled)
{
    ui.menuReset->setEnabled(enabled);
    ui.menuReset->menuAction()->setEnabled(enabled);
    SetCommandScriptEnabled(GetCommandIdOfAction(ui.menuReset->menuAction()), enabled);
    resetPanel.buttonReset->setEnabled(enabled);
    resetPanel.buttonResetMenu->setEnabled(enabled);
    for (QAction* a : {ui.actionDebugResetHalt, ui.actionDebugResetBreakAtSymbol, ui.actionDebugResetRun}) {
        a->setEnabled(enabled);
        SetCommandScriptEnabled(GetCommandIdOfAction(a), enabled);
    }
}

void CMainWindow::UpdateActions()
{
    // Called by the base's constructor before the form exists.
    if (!ui.actionFileExit)
        return;
    // The inputs are read once, so all states set below rest on the same view of plug-in and
    // connection.
    const ActionStateInputs in = ReadActionStateInputs();
    ui.menuFileRecentProjects->setEnabled(!m_layout.recentProjects.isEmpty());
    ui.menuFileRecentPrograms->setEnabled(!m_layout.recentPrograms.isEmpty());
    UpdateStartControls(in.plugin && !in.connected);
    UpdateResetControls(in.plugin && in.connected);
    ApplyCommandActionStates(in);
    connectPanel.buttonConnect->setVisible(!in.connected);
    connectPanel.buttonConnectMenu->setVisible(!in.connected);
    ui.menuConnect->menuAction()->setVisible(!in.connected);
    // Connecting hides the button that may just have been clicked; releasing it here keeps it from
    // looking pressed when it returns after the session.
    connectPanel.buttonConnect->setDown(false);
    UpdateActionTextFileSave();
    UpdateActionTextWindowShowFullScreen();
}

void CMainWindow::UpdateActionTextFileSave()
{
    // The active document's name joins the text once the source window
    // exists; until then there is none.
    if (!sourceWindow || !ui.actionFileSave)
        return;
    const QString text = QStringLiteral("&Save");
    if (ui.actionFileSave->text() != text)
        ui.actionFileSave->setText(text);
}

void CMainWindow::UpdateActionTextWindowShowFullScreen()
{
    // The window state is a set of flags in which full screen can be combined with maximised, so
    // the one bit is tested instead of comparing the whole value.
    ui.actionWindowShowFullScreen->setText(windowState() & Qt::WindowFullScreen ? QStringLiteral("Exit Full Screen")
                                                                                : QStringLiteral("Enter Full Screen"));
}

// ---------------------------------------------------------------- Events

void CMainWindow::ShowProjectWarningsIfDue()
{
    // "Edit Project File" has nowhere to go until the source window exists;
    // the warnings are still shown so the user knows the project is flawed.
    if (IsProjectWarningsDialogDue())
        ShowProjectWarningsDialog(this);
}

void CMainWindow::OnActionFileNewProjectWizardTriggered()
{
    // A running session ends first, or the wizard is not started.
    CDevice* device = CDevice::Current();
    // Only the answer 1 goes on. Any other leaves the session running and returns before the
    // wizard is made.
    if (device && device->IsConnected()) {
        if (AskStopDebugging() != 1)
            return;
        ExecuteCommand(CommandId::DebugStop);
    }
    CProjectWizard wizard(this);
    // The wizard lives on the stack, which works because RunModal() returns only after it has
    // finished, so this handler runs while the wizard still exists.
    connect(&wizard, &CProjectWizard::Finished, this, [this](QStringList& lines) {
        // The session makes the project: the old one closed, the new one's
        // OnProjectLoad run (device, interfaces, program), then its hints.
        if (isSignalConnected(QMetaMethod::fromSignal(&CMainWindow::ProjectWizardFinished))) {
            // A listener on this signal takes over the loading completely; the window loads the
            // project itself only when nobody is connected. Doing both would load the new project
            // twice.
            emit ProjectWizardFinished(lines);
            return;
        }
        CProject::Instance()->LoadNewProject(lines);
        ShowProjectWarningsIfDue();
    });
    wizard.RunModal();
}

// ---------------------------------------------------------------- Handlers

void CMainWindow::OnActionFileExitTriggered()
{
    // Goes through Qt's close event, so the window can still refuse to close, which quitting the
    // application outright would not allow.
    close();
}

void CMainWindow::ShowWindowOfViewAction(QAction* action)
{
    const QString probePanel = QStringLiteral("Traxo Control Panel");
    // The ampersand that marks the menu shortcut is removed from a copy of the text, so the entry
    // itself keeps it. This test has to come before the lookup, because the panel's entry is
    // stored with a null window and would end there.
    if (action && action->text().remove(u'&') == probePanel) {
        ExecuteCommand(102, probePanel);
        return;
    }
    CWindow* window = m_viewActions.value(action);
    if (!window)
        return;
    // Through Window.Show, so that the console echoes it.
    ExecuteCommand(102, window->GetName());
}

// Shows the dock directly, without a command and therefore without an echo. Raising it matters for
// tabbed docks, where showing alone can leave it behind another tab.
void CMainWindow::ShowWindowDock(CWindow* window)
{
    if (CDockWindow* dock = window->GetDock()) {
        dock->show();
        dock->raise();
    }
}

void CMainWindow::ToggleToolBar(CToolBar* toolBar, QAction* action)
{
    // Through Toolbar.Show or Toolbar.Close, titled by the entry's text; a
    // main window without the session's handlers switches the bar itself.
    const bool show = toolBar->isHidden();
    const int id = show ? CommandId::ToolbarShow : CommandId::ToolbarClose;
    // The bar's name for the command is the entry's text without the ampersand, so "&File" is sent
    // as "File".
    if (HasCommandHandler(id))
        ExecuteCommand(id, action->text().remove(u'&'));
    else
        toolBar->setVisible(show);
    // The click has already flipped the check mark, so it is set again from the bar's real state.
    // If the command did not change the bar, the mark goes back to match it.
    action->setChecked(!toolBar->isHidden());
}

// This and the next three handlers pair a bar with its entry just as SetupToolBars() does; a new
// tool bar needs its place in both.
void CMainWindow::OnActionToolbarShowDebugTriggered()
{
    ToggleToolBar(ui.toolBarDebug, ui.actionToolbarShowDebug);
}

void CMainWindow::OnActionToolbarShowFileTriggered()
{
    ToggleToolBar(ui.toolBarFile, ui.actionToolbarShowFile);
}

void CMainWindow::OnActionToolbarShowViewsTriggered()
{
    ToggleToolBar(ui.toolBarView, ui.actionToolbarShowViews);
}

void CMainWindow::OnActionToolbarShowBreakpointsTriggered()
{
    ToggleToolBar(ui.toolBarBreakpoints, ui.actionToolbarShowBreakpoints);
}

// Brings the console to the front before printing, so that the help appears where the user can see
// it; without a console nothing happens.
void CMainWindow::OnActionHelpCommandsTriggered()
{
    auto* console = qobject_cast<CConsoleWindow*>(consoleWindow);
    if (!console)
        return;
    ShowWindowDock(console);
    console->PrintCommandHelp();
}
