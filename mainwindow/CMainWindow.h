#pragma once
// The one main window: its form (actions, menus, tool bars, docks), the
// Start and Reset button panels, every debug window, the interface timers,
// the device-event worker and the status bar. Built on first use through
// Instance(); the program entry destroys it when the event loop returns.
#include "mainwindow/ActionStates.h"
#include "mainwindow/MainWindowForm.h"
#include "mainwindow/MainWindowLayout.h"
#include "mainwindow/ToolButtonPanels.h"
#include "ui/CWindow.h"

#include <QList>
#include <QMap>
#include <QPointer>

class CDeviceEventWorker;
class CDockWindow;
class CStatusBar;
class CTimer;
class CToolBar;

class CMainWindow : public CWindow {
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
    CWindow* GetRegisterWindow(int index) const;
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

    // The slot an action's triggered() reaches: "OnAction" + the name
    // without "action" + "Triggered()", "Proj" spelt "Project", and the
    // listed exceptions. Empty for the actions that are not wired here.
    static QByteArray HandlerSlotOf(const QString& actionName);
    // Whether the start-up completion runs the welcome screen when no
    // project is named on the command line (off for tests).
    static void SetWelcomeScreenEnabled(bool on);

    // CWindow operations.
    bool eventFilter(QObject* watched, QEvent* event) override;
    int PerformAction(int action, QVariant a1 = QVariant(), QVariant a2 = QVariant(), QVariant a3 = QVariant(),
                      QVariant a4 = QVariant()) override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, I64 value) override;
    void SetSrcLanguage(int language) override;
    void UpdateActions() override;
    void ConnectSignals() override;

    void ConnectAllWindowSignals();
    void ConnectWindowSignals(CWindow* window);
    void LogProbeLibraryLocation();
    void ApplySeparatorStyleSheet();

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

public slots:
    void AddRegisterWindow();
    void AddMemoryWindow();
    void RemoveRegisterWindow(CWindow* window);
    void RemoveMemoryWindow(CWindow* window);
    void UpdateActionTextFileSave();
    void UpdateActionTextWindowShowFullScreen();

    // Start-up completion and shutdown.
    void OnWindowShown();
    void OnAppAboutToQuit();

    // The command handlers the main window has so far.
    void OnActionFileExitTriggered();
    void OnActionViewWindowTriggered();
    void OnActionToolbarShowDebugTriggered();
    void OnActionToolbarShowFileTriggered();
    void OnActionToolbarShowViewsTriggered();
    void OnActionToolbarShowBreakpointsTriggered();
    void OnActionWindowShowFullScreenTriggered();
    void OnActionHelpCommandsTriggered();
    void OnActionFileNewProjectWizardTriggered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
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
    // Connects when the receiver has the slot; the handlers of later work
    // are wired as soon as they exist.
    bool ConnectHandler(QObject* sender, const char* signal, const QByteArray& slot);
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
    bool m_shownOnce = false;
};
