#pragma once
// The one main window: its form (actions, menus, tool bars, docks), the
// Start and Reset button panels, every debug window, the interface timers,
// the device-event worker and the status bar. Built on first use through
// Instance(); the program entry destroys it when the event loop returns.
#include "commands/CommandHandlers.h"
#include "views/wizard/ProjectWizardServices.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/MainWindowFlags.h"
#include "mainwindow/MainWindowForm.h"
#include "mainwindow/MainWindowLayout.h"
#include "mainwindow/ToolButtonPanels.h"
#include "ui/CWindow.h"
#include "mainwindow/SessionMainWindow.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QDockWidget>

#include <functional>

class CDeviceEventWorker;
class CSymbol;
struct CSrcLoc;
class QContextMenuEvent;
class QKeyEvent;
class QTabBar;
class CDockWindow;
class CStatusBar;
class CTimer;
class CToolBar;

class CMainWindow : public CWindow, public SessionMainWindow {
    Q_OBJECT
public:
    // The singleton, created without a parent on first use.
    static CMainWindow* Instance();
    // The singleton if it exists; never creates it.
    static CMainWindow* Current();
    // Deletes the singleton (end of the program entry); a later Instance()
    // creates a new one.
    static void DeleteInstance();

    ~CMainWindow() override;

    Ui_MainWindow ui;
    Ui_ResetPanel resetPanel;
    Ui_ConnectPanel connectPanel;

    // The saved settings and layout (start folders, recent lists, docks and
    // tool bars).
    CMainWindowLayout& Layout() { return m_layout; }

    // --- Window registry ------------------------------------------------
    // The main window first, then every debug window in creation order.
    const QList<CWindow*>& Windows() const { return m_windows; }
    const QList<CDockWindow*>& DockWindows() const { return m_docks; }
    const QList<CToolBar*>& ToolBars() const { return m_toolBars; }
    // View action to the window it shows (the probe control panel's action
    // maps to no window).
    const QMap<QAction*, CWindow*>& ViewActions() const { return m_viewActions; }
    CWindow* GetRegisterWindow(int index) const override;
    CWindow* GetMemoryWindow(int index) const;
    int RegisterWindowCount() const { return int(m_registerWindows.size()); }
    int MemoryWindowCount() const { return int(m_memoryWindows.size()); }
    int ActiveMemoryWindowIndex() const { return m_activeMemoryWindow; }
    void UpdateMemoryWindowCommandListeners(QWidget* focused);

    CWindow* callStackWindow = nullptr;
    CWindow* sourceFilesWindow = nullptr;
    CWindow* disassemblyWindow = nullptr;
    CWindow* sourceWindow = nullptr;
    CWindow* breakpointWindow = nullptr;
    CWindow* globalsWindow = nullptr;
    CWindow* localsWindow = nullptr;
    CWindow* watchWindow = nullptr;
    CWindow* functionsWindow = nullptr;
    CWindow* callGraphWindow = nullptr;
    CWindow* memoryUsageWindow = nullptr;
    CWindow* codeProfileWindow = nullptr;
    CWindow* instTraceWindow = nullptr;
    CWindow* terminalWindow = nullptr;
    CWindow* dataSamplingWindow = nullptr;
    CWindow* powerSamplingWindow = nullptr;
    CWindow* timelineWindow = nullptr;
    CWindow* findResultsWindow = nullptr;
    CWindow* consoleWindow = nullptr;
    CWindow* rtosWindow = nullptr;

    // --- Timers -----------------------------------------------------------
    CTimer* periodicUpdateTimer = nullptr;
    CTimer* tabBarUpdateTimer = nullptr;
    CTimer* windowShownTimer = nullptr;
    CTimer* targetHaltedTimer = nullptr;
    CTimer* messageBoxTimer = nullptr;
    CDeviceEventWorker* DeviceEventWorker() const { return m_deviceEventWorker; }

    // Whether the start-up completion runs the welcome screen when no
    // project is named on the command line (off for tests).
    static void SetWelcomeScreenEnabled(bool on);
    static bool IsStartupChoiceEnabled();
    // The main window's own rows of the command handler table.
    QList<CommandHandlerRow> CommandHandlerRows();
    // The actions of the rows the main window serves: its form's and the
    // Start and Reset menus'.
    QList<QAction*> CommandActions() const;

    // CWindow operations.
    bool eventFilter(QObject* watched, QEvent* event) override;
    int PerformAction(int action, QVariant a1 = QVariant(), QVariant a2 = QVariant(), QVariant a3 = QVariant(),
                      QVariant a4 = QVariant()) override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    void SetSrcLanguage(int language) override;
    void UpdateActions() override;
    void ConnectSignals() override;

    // --- Services for the command and device-event handlers -------------
    // Makes the source or the disassembly window the active code view for a
    // halt at pc.
    void ActivateCodeViewForPC(U64 pc) override;
    // Shows the disassembly window's dock (updated to pc when it was hidden)
    // and raises it.
    void ShowPCInDisassembly(U64 pc);
    // The source or the disassembly window becomes the active code view;
    // any other window changes nothing.
    void SetActiveCodeView(CWindow* window);
    // The project's save question, then the documents' one: 2 cancelled,
    // else 0 or 1.
    int QuerySaveChanges() override;
    // 0 not modified or not saved, 1 saved, 2 cancelled, or the result of
    // File.SaveProjectAs for a project without a file.
    int QuerySaveProject();
    // True when the user wants the opened program downloaded.
    bool QueryDownloadProgram() override;
    // The download-failed dialog for a download error code; its result.
    static int ShowDownloadErrorBox(QWidget* parent, int code);
    // Writes the project file, then updates the recent projects and the
    // title; false when the file could not be written.
    bool SaveProject(const QString& path);
    void ResetInstTraceData() override;
    // Starts simple trace when the trace source is pins or buffer, the
    // target is connected and stopOnly is false; stops it otherwise. The
    // posting result.
    int UpdateInstTraceCapture(bool stopOnly) override;
    void UpdateWindowTitle() override;
    // A project is open: it has a file or a loaded script.
    static bool IsProjectOpen();
    // The symbol with the serial number in the symbol windows' models.
    CSymbol* FindSymbolById(U64 id);
    // Drops the cached values of the model-view and memory windows; the
    // number of windows in the list.
    int UpdateDataWindows() override;
    void ReadRangesIntoTraceCache() override;
    void InitInstCache() override;
    // The range ReadTargetIntoInstCache read last.
    U64 InstCacheStart() const override { return m_instCacheStart; }
    U64 InstCacheSize() const override { return m_instCacheSize; }
    void SetInstCacheRange(U64 start, U64 size) override;
    // Selects, loads or reconfigures the core support plug-in for the core
    // and announces the outcome; SetupCorePlugin's result.
    int ReloadCorePlugin(unsigned int core, int interactive) override;
    // Hands the current configuration to the loaded plug-in; its result.
    int ApplyCorePluginConfig();

    // --- What the debug session asks of this window ----------------------
    QWidget* Widget() override { return this; }
    CTimer* SessionTimer(Timer which) override;
    CWindow* DebugWindow(Window which) override;
    ModeControls StartControls() override;
    ModeControls ResetControls() override;
    QAction* ContinueAction() override { return ui.actionDebugContinue; }
    QAction* HaltAction() override { return ui.actionDebugHalt; }
    QString DefaultOpenFolder() const override { return m_layout.defaultDirOpen; }
    void SetDefaultOpenFolder(const QString& folder) override { m_layout.defaultDirOpen = folder; }
    void SetDefaultSaveFolder(const QString& folder) override { m_layout.defaultDirSave = folder; }
    QStringList RecentProgramPaths() const override { return m_layout.recentPrograms; }
    int ShowDownloadErrorBox(int code) override { return ShowDownloadErrorBox(this, code); }
    void AnnounceProgramFile(ProgramEvent event, const QString& path) override;
    void AnnouncePluginReconfigured(const QString& name, int type) override { emit PluginReconfigured(name, type); }
    void AnnounceInstCacheInited() override { emit InstCacheInited(); }
    // A debug snapshot was loaded: the windows show its state.
    void AnnounceDebugSnapshotLoaded() { emit DebugSnapshotLoaded(); }
    void AnnounceWindowClosed(CWindow* window) override { emit WindowClosed(window); }
    QList<CWindow*> DebugWindows() const override { return m_windows; }
    QList<CToolBar*> MainToolBars() const override;
    void AnnounceSysVarEdited(int id, I64 value) override { emit SysVarEdited(id, value); }
    void AnnounceUserPreferenceEdited(int id, I64 value) override { emit UserPreferenceEdited(id, value); }
    void AnnounceScriptPluginLoaded(const QString& path, int kind) override { OnJavaScriptLoaded(path, kind); }
    void AnnounceRtosLibraryLoaded(const QString& argument) override { emit PluginLoaded(argument, 1); }
    void FollowEdits(QObject* context, std::function<void(int, I64)> sysVarEdited,
                     std::function<void(int, I64)> userPreferenceEdited) override;
    void FollowProjectWizard(QObject* context, std::function<void(const QStringList&)> finished) override;
    void FollowDestruction(QObject* context, std::function<void()> destroyed) override;

    // --- Background memory access -----------------------------------------
    // Whether an open debug window needs target memory read while the
    // program runs.
    bool IsBackgrMemAccRequired() override;
    // Asks once per run whether the probe may halt the CPU briefly for such
    // reads, when it can reach a running target's memory only that way and
    // VAR_ALLOW_BMA_EMULATION has not been set yet; the answer becomes that
    // variable (through Edit.SysVar) and, when made permanent, a project line.
    void AskEnableBackgroundMemoryAccessEmulation() override;

    // --- Recent files ------------------------------------------------------
    const QStringList& RecentProjects() const { return m_layout.recentProjects; }
    const QStringList& RecentPrograms() const { return m_layout.recentPrograms; }
    void UpdateRecentProjectList(const QString& oldPath, const QString& newPath) override;
    void UpdateRecentProgramList(const QString& oldPath, const QString& newPath) override;
    void SetRecentProjectList(const QStringList& list);
    void SetRecentProgramList(const QStringList& list);
    void UpdateRecentProjectsMenu();
    void UpdateRecentProgramsMenu();

    // --- Events ------------------------------------------------------------
    // What to do once a session stopped on request (PendingAfterStop).
    int PendingActionAfterStop() const { return m_pendingActionAfterStop; }
    void SetPendingActionAfterStop(int action, const QString& projectPath = QString()) override;
    // Whether the nearest QMainWindow above the action's parent has the
    // keyboard focus, is this window or is the source window.
    bool IsActionWindowFocused(QAction* action);
    void FocusSourceEditor();
    // When the program file changed on disk since it was loaded, asks
    // whether to reload it (once at a time) and reloads it with File.Open:
    // 1 reload accepted, 0 refused, -1 nothing asked.
    int CheckProgramFileModified();
    // The project the command-line options describe, through the creator
    // the debug session installs; false without one or when the options
    // describe no project.
    bool CreateProjectFromCmdLine();
    void SetCommandLineProjectCreator(std::function<bool()> creator);
    void ShowOpenProjectDialog();
    QWidget* PreviousFocusWidget() const { return m_prevFocusWidget; }

    // --- Program file opens ------------------------------------------------
    // The open request's bits (OpenRequestFlag).
    int OpenRequestFlags() const override { return m_openRequestFlags; }
    void SetOpenRequestFlags(int flags) override { m_openRequestFlags = flags; }
    // The windows' states follow the program file they were made for, under
    // the key of its path (case does not matter).
    static int WindowStateKey(const QString& programPath);
    // Before another program file opens: the windows that keep a state per
    // program save it under the old file's key, then the program's windows
    // are emptied.
    void BackupWindowStates(const QString& oldProgramPath) override;
    // After it opened: the windows rebuild from the new program and take the
    // state saved under its key, if any.
    void RestoreWindowStates(const QString& newProgramPath) override;
    CWindow* FocusWindowMember() const override { return m_focusWindow; }

    // --- The project's per-user file ----------------------------------------
    // Writes the windows', tool bars' and table headers' lines there.
    void SaveProjectUserFile(const QString& path);
    // The save when the project closes or the program ends: the project's
    // user file is written only when this session read it (or there is
    // none yet); a file the session did not load stays as it is.
    void SaveSessionUserFile(const QString& projectPath);
    // Closes all windows and rebuilds windows, docks, tool bars and headers
    // from the file; false (nothing changed) for a missing or empty file.
    bool LoadProjectUserFile(const QString& path);
    // Ctrl+Tab: the next open docked window in the cycle left, bottom,
    // right, others.
    void FocusNextDockWindow() override;

    // --- View and Window menus ---------------------------------------------
    // Labels the View menu's groups and gives the Memory and Registers
    // entries their sub-menus.
    void SetupMenuView();
    // Window.Show's and the View entries' way to a window: its dock shown
    // (announced) and raised; with focus the window takes the keyboard.
    void ActivateDebugWindow(CWindow* window, bool focus = true) override;
    // Hides every debug window's dock, announcing each.
    void CloseAllWindows() override;
    // The debug window with that title or name (surrounding quotes
    // dropped); one whose visibility equals onlyVisible is preferred; null
    // when none.
    CWindow* FindWindowByTitle(const QString& title, bool onlyVisible) override;
    // Each open debug window but the main and source windows under its
    // display name; the size of the window list.
    int GetOpenWindows(QMap<QString, CWindow*>& windows);
    QChar GetWindowMnemonic(CWindow* window);
    QAction* CreateWindowMenuAction(CWindow* window, QChar mnemonic);
    void AddLayoutGroupToWindowMenu(QMenu* menu);
    void AddWindowGroupToWindowMenu(QMenu* menu);
    void AddDocLayoutGroupToWindowMenu(QMenu* menu);
    void AddDocGroupToWindowMenu(QMenu* menu);

    void ConnectAllWindowSignals();
    void ConnectWindowSignals(CWindow* window);
    void LogProbeLibraryLocation();
    void ApplySeparatorStyleSheet();

    // --- Fonts and preferences of the debug windows ---------------------------
    // The main window's SetPreference, then every other window's, each of
    // which repaints.
    void ApplyUserPreference(int id, I64 value);

signals:
    void InitComplete();
    void WindowOpened(CWindow* window);
    void WindowClosed(CWindow* window);
    void ProgramFileOpened(QString path);
    void ProgramFileAboutToDownload(QString path);
    void ProgramFileDownloaded(QString path);
    void PluginLoaded(QString name, int type);
    void PluginUnloaded(QString name, int type);
    void PluginReconfigured(QString name, int type);
    void SysVarEdited(int id, I64 value);
    void DebugSnapshotLoaded();
    void UserPreferenceEdited(int id, I64 value);
    void InstCacheInited();
    void ProjectWizardFinished(QStringList lines);
    // Sent by the destructor, before the debug windows (its children) go.
    void Destroying();

public slots:
    void AddRegisterWindow();
    void AddMemoryWindow();
    void RemoveRegisterWindow(CWindow* window);
    void RemoveMemoryWindow(CWindow* window);
    void UpdateActionTextFileSave();
    void UpdateActionTextWindowShowFullScreen();

    // The selection broadcast: a selection becomes the arguments of the
    // commands acting on the selected item; the backtrace position.
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    void OnSymbolSelected(U64 symbol) override;
    void OnFuncSelected(ELF_SYM_HANDLE function) override;
    void OnInstSelected(U64 address) override;
    void OnBacktraceSelected(I64 position) override;
    void OnBacktraceSelectionChanged(I64 position) override;
    void OnBacktraceModeChanged(bool active);
    void OnPeriodicUpdateTimerTimeout();

    // Start-up completion and shutdown.
    void OnWindowShown();
    void OnAppAboutToQuit();

    // The application-wide event filter's slots.
    void OnContextMenuEvent(QContextMenuEvent* event);
    bool OnKeyPressed(QObject* watched, QKeyEvent* event);
    bool OnEscapeKeyPressed();
    void OnFocusChanged(QWidget* old, QWidget* now) override;
    void OnFocusChanged(bool active) override;
    void OnWindowStatusTextChanged();
    void OnWindowClicked(QObject* object, QPoint position, int button);
    void OnTabBarClicked(QTabBar* bar, QPoint position, int button);
    void OnTabMoved(int from, int to);
    void OnTabBarUpdateTimerTimeout();
    void OnWindowFloatingStateChanged();
    void UpdateTabBars() override;
    void OnWindowClosed(QCloseEvent* event);
    void OnWindowClosed(CWindow* window) override;
    void OnDebugSnapshotLoaded() override;

    // Ties between the windows and the project.
    void OnDocStateChanged(U32 number, bool modified);
    void OnCallStackChanged();
    void OnProjectAboutToClose(QString path);
    void OnProjectFileOpened(QString path) override;
    void OnProgramFileOpened(QString path) override;
    void OnUserPreferenceChanged(int index, I64 value);
    void ApplyGUIFontsToDebugWindow(CWindow* window);
    void ApplyGUIFontsToDebugWindows();
    void ApplyUserPreferencesToDebugWindows();

    // Plug-in notifications.
    void OnJavaScriptLoaded(QString path, int kind);
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginUnloaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;

    // The dynamic menus.
    void UpdateWindowMenu();
    void OnWindowMenuActionTriggered(QAction* action);
    int UpdateMenuViewMemory();
    int UpdateMenuViewRegisters();
    void OnActionNewMemoryWindowTriggered();
    void OnActionNewRegisterWindowTriggered();
    void OnActionWindowShowTriggered();
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;

    // The command handlers the main window has so far.
    void OnActionFileExitTriggered();
    void OnActionToolbarShowDebugTriggered();
    void OnActionToolbarShowFileTriggered();
    void OnActionToolbarShowViewsTriggered();
    void OnActionToolbarShowBreakpointsTriggered();
    void OnActionWindowShowFullScreenTriggered();
    void OnActionHelpCommandsTriggered();
    void OnActionFileNewProjectWizardTriggered();
    void OnActionShowSourceTriggered();
    void OnActionShowDisassemblyTriggered();
    void OnActionShowMemoryTriggered();
    void OnActionShowLineTriggered();
    void OnActionShowDataTriggered();
    void OnActionShowMemoryMapTriggered();
    void OnActionShowDefinitionTriggered();
    void OnActionShowDeclarationTriggered();
    void OnActionShowPCTriggered();
    void OnActionShowPCLineTriggered();
    // Selects the register of the core's index in every register window.
    void OnActionShowRegisterTriggered(int registerIndex);
    void OnActionEditColorTriggered();
    void OnActionEditFontTriggered();

protected:
    // The source window at the location, the name selected where it stands
    // in the line; the command's argument text stored for the echo.
    void ShowSourceLocation(int id, const CSrcLoc& location, const QString& name, const QString& text);
    void ShowSymbolSourcePlace(int id, bool definition);

    void closeEvent(QCloseEvent* event) override;

public:
    void OnDeviceDisconnectDone() override;
    void OnDeviceLogMsg(const char* text, MSG_FLAGS flags) override;

private:
    void RunStartupChoice();
    static bool IsSourceFocusKey(const QKeyEvent* event);
    void FocusSourceEditorAsCodeView();
    void OpenStartupFile(const QString& path);
    void OpenStartupProgramAfterProject(const QString& projectPath, const QString& programPath);
    void RetitleRtosWindow();
    void RestoreDockLayout();
    void RestoreFloatingDocks();
    void RestoreToolBarLayout();
    void SetupMenuViewMemory();
    void SetupMenuViewRegisters();
    int FillNumberedWindowMenu(QAction* showAction, QAction* newAction, const QList<CWindow*>& windows);
    void ShowProjectWarningsIfDue();
    // Shows and raises the window's dock, if it has one.
    void ShowWindowDock(CWindow* window);
    void AddNumberedWindow(QList<CWindow*>& list, Qt::DockWidgetArea area, const QString& dockName,
                           CWindow* (*create)(QWidget*));
    CMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void InitMainWindowGlobals();
    void SetupUi();
    void SetupResetPanel();
    void SetupStartPanel();
    void SetupStatusBar();
    void AddShortcutActions();
    void SetupWindowMenu();
    void CreateDebugWindows();
    void SetupToolBars();
    void CreateTimers();
    void UpdateStartControls(bool enabled);
    void UpdateResetControls(bool enabled);
    void DockWindow(CDockWindow* dock, CWindow* window, const QString& name, const QString& title,
                    QAction* viewAction);
    void ConnectSelectionSignals();
    void ConnectProgramFileSignals();
    // Declares the rows the main window serves, connects their actions to
    // the table and adds the main window's own handlers.
    void ServeCommands();
    // A row's action was triggered: its handler between the announcements,
    // or the not-supported report when it has none.
    void RunCommandOfAction(int id, QAction* action);
    // A View entry: its window through Window.Show.
    void ShowWindowOfViewAction(QAction* action);
    void ToggleToolBar(CToolBar* toolBar, QAction* action);

    CMainWindowLayout m_layout;
    CDeviceEventWorker* m_deviceEventWorker = nullptr;
    CStatusBar* m_statusBar = nullptr;
    QWidget* m_resetPanelWidget = nullptr;
    QWidget* m_startPanelWidget = nullptr;

    QList<CWindow*> m_windows;
    QList<CDockWindow*> m_docks;
    QList<CToolBar*> m_toolBars;
    QMap<QAction*, CWindow*> m_viewActions;
    QList<CWindow*> m_registerWindows;
    QList<CWindow*> m_memoryWindows;
    QPointer<QWidget> m_prevFocusWidget;
    CWindow* m_focusWindow = nullptr;
    int m_activeMemoryWindow = 0;
    bool m_backtraceModeSeen = false;
    bool m_programReloadAsked = false;
    int m_openRequestFlags = 0;
    int m_pendingActionAfterStop = kAfterStopNothing;
    QString m_pendingProjectPath;
    // The current project's user file was not read into this session: its
    // script failed, its OnProjectLoad ended the program or opened another
    // project first, or the file was refused. Such a file is not rewritten.
    bool m_userFileHeld = true;
    // Sub-menus made without a parent.
    QList<QMenu*> m_ownedMenus;
    QPointer<QDockWidget> m_clickedTabDock;
    int m_clickedTabIndex = -1;
    int m_tabPosition = -1;
    U64 m_instCacheStart = 0;
    U64 m_instCacheSize = 0;
    std::function<bool()> m_commandLineProjectCreator;
};

// The main window's instruction-cache range becomes (start, size) (size 0
// when the range wraps past the top of the address space); the range is
// requested from the data manager and read into the probe's trace cache.
void ReadTargetIntoInstCache(CMainWindow* mainWindow, U64 start, U64 size);

// What the project wizard asks of the main window and its dialogs.
WizardServices* MainWindowWizardServices();

