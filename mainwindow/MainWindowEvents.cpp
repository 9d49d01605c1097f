// The main window as the application-wide event filter: hot keys and
// Escape, context menus of floating windows and dialogs, focus tracking,
// the status text of the focused window, movable tabs of tabbed docks; and
// closing, shutdown and the rest of start-up after the first paint.
#include "mainwindow/CMainWindow.h"
#include "target/samples/PowerSampleStore.h"
#include "target/trace/InstTraceStore.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "views/rtos/CRTOSWindow.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"
#include "ui/AppFonts.h"
#include "ui/Appearance.h"
#include "ui/CComboBox.h"
#include "ui/CDockWindow.h"
#include "ui/CMessageBox.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "ui/CWelcomeScreen.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "views/memory/registers/CRegisterWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <memory>

namespace {

enum : int {
    kCommandFileNewProject = 0,
    kCommandFileNewProjectWizard = 1,
    kCommandFileOpen = 2,
    kCommandDebugStop = 40,
};

bool g_windowShown = false;
bool g_closing = false;
QPoint g_lastContextMenuPos;

// The nearest debug window among the widget and its ancestors below the
// top-level window.
CWindow* OwningWindow(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    while (widget && !widget->isWindow()) {
        if (auto* window = qobject_cast<CWindow*>(widget))
            return window;
        widget = widget->parentWidget();
    }
    return nullptr;
}

bool IsInsideDialog(QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<QDialog*>(widget))
            return true;
    }
    return false;
}

// A widget's debug window for focus tracking: a window inside it, else the
// nearest around it.
CWindow* FocusWindow(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (CWindow* inner = CWindow::FindChildWindow(widget))
        return inner;
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w))
            return window;
    }
    return nullptr;
}

void CancelToolTip()
{
    CToolTip::Instance()->Cancel();
}

} // namespace

bool IsMainWindowClosingFlagSet()
{
    return g_closing;
}

void ResetMainWindowProcessFlags()
{
    g_windowShown = false;
    g_closing = false;
    g_lastContextMenuPos = QPoint();
}

// ---------------------------------------------------------------- The filter

bool CMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == this)
            OnWindowClicked(watched, mouse->position().toPoint(), int(mouse->button()));
        else if (auto* bar = qobject_cast<QTabBar*>(watched))
            OnTabBarClicked(bar, mouse->position().toPoint(), int(mouse->button()));
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_clickedTabIndex != m_tabPosition && tabBarUpdateTimer)
            tabBarUpdateTimer->start();
        break;
    case QEvent::WindowStateChange:
        UpdateTabBars();
        break;
    case QEvent::Paint:
        if (watched == this && !g_windowShown && windowShownTimer) {
            g_windowShown = true;
            windowShownTimer->start();
        }
        if (auto* bar = qobject_cast<QTabBar*>(watched); bar && bar->currentIndex() == -1 && bar->count() > 0) {
            bar->setCurrentIndex(0);
            bar->updateGeometry();
        }
        break;
    case QEvent::KeyPress:
        return OnKeyPressed(watched, static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
        // A key that is an action's shortcut never arrives as a key press;
        // Alt+Shift+S still moves to the source editor first.
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsSourceFocusKey(key))
            FocusSourceEditorAsCodeView();
        break;
    }
    case QEvent::ContextMenu: {
        CWindow* window = OwningWindow(watched);
        // A docked window's widgets serve their own menu. The event keeps
        // the acceptance its handler gives it: ignored here, a menu served
        // below would travel on to the parents, which would open their own
        // once the first closes (after its dialog).
        if (watched == this || (window && (window->IsFloating() || IsInsideDialog(window))))
            OnContextMenuEvent(static_cast<QContextMenuEvent*>(event));
        break;
    }
    case QEvent::Leave:
        CancelToolTip();
        break;
    default:
        break;
    }
    // The window's own events (drag and drop among them) as every window
    // handles them.
    if (watched == this)
        CWindow::eventFilter(watched, event);
    return false;
}

void CMainWindow::OnContextMenuEvent(QContextMenuEvent* event)
{
    if (!event)
        return;
    // One request reaches the filter once per widget it is passed on to;
    // only its first arrival is served.
    if (event->reason() == QContextMenuEvent::Mouse && event->globalPos() == g_lastContextMenuPos)
        return;
    CWindow* window = nullptr;
    for (QWidget* w = QApplication::widgetAt(event->globalPos()); w && !w->isWindow(); w = w->parentWidget()) {
        if ((window = qobject_cast<CWindow*>(w)))
            break;
    }
    g_lastContextMenuPos = event->globalPos();
    if (!window)
        return;
    const QPoint pos = window->GetContextMenuPos(event);
    if (!pos.isNull())
        window->ShowContextMenu(pos);
}

// ---------------------------------------------------------------- Keys

bool CMainWindow::IsActionWindowFocused(QAction* action)
{
    auto* parent = action ? qobject_cast<QWidget*>(action->parent()) : nullptr;
    QMainWindow* owner = nullptr;
    for (QWidget* w = parent; w && !owner; w = w->parentWidget())
        owner = qobject_cast<QMainWindow*>(w);
    if (!owner)
        return false;
    if (owner == this || owner == sourceWindow)
        return true;
    auto* window = qobject_cast<CWindow*>(owner);
    return window ? window->HasFocus() : owner->hasFocus();
}

bool CMainWindow::OnKeyPressed(QObject*, QKeyEvent* event)
{
    if (!event)
        return false;
    CancelToolTip();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (IsSourceFocusKey(event))
        FocusSourceEditorAsCodeView();
    if (key == Qt::Key_Escape)
        return OnEscapeKeyPressed();
    if (key == Qt::Key_Tab && (modifiers & Qt::ControlModifier)) {
        FocusNextDockWindow();
        return true;
    }
    const QString text = KeySequenceToText(key, modifiers);
    if (text.isEmpty())
        return false;
    // A key the focused debug window has an entry of its own for goes to
    // that window (Ctrl+I is Fill... in the memory window, not the source
    // window's Open Header File).
    for (const CommandDefinition& row : FindCommandsByHotKey(text)) {
        if (row.action && IsActionWindowFocused(row.action)) {
            TriggerCommandAction(int(row.id));
            return true;
        }
    }
    return false;
}

bool CMainWindow::IsSourceFocusKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_S && (event->modifiers() & Qt::AltModifier)
        && (event->modifiers() & Qt::ShiftModifier);
}

void CMainWindow::FocusSourceEditorAsCodeView()
{
    FocusSourceEditor();
    SetActiveCodeView(sourceWindow);
}

void CMainWindow::FocusSourceEditor()
{
    QWidget* target = sourceWindow;
    if (const auto* source = qobject_cast<const CSourceWindow*>(sourceWindow); source && source->GetTextEditor())
        target = source->GetTextEditor();
    if (target)
        target->setFocus();
}

bool CMainWindow::OnEscapeKeyPressed()
{
    CToolTip::Instance()->hide();
    // The Escape that closed a combo box's list does nothing more.
    if (CComboBox::TakePopupClosedFlag())
        return true;
    if (QWidget* focus = focusWidget()) {
        if (focus->inputMethodQuery(Qt::ImMaximumTextLength).toInt() > 0)
            return false;
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QDockWidget*>(w))
            continue;
        const Qt::WindowFlags flags = w->windowFlags();
        if ((flags & Qt::Popup) == Qt::Popup || (flags & Qt::Dialog) == Qt::Dialog)
            return false;
    }
    for (CWindow* w : std::as_const(m_windows)) {
        if (w && w->HasFocus() && w->IsEscapeKeyOpActive()) {
            w->CancelOperation();
            return true;
        }
    }
    if (!isActiveWindow())
        activateWindow();
    FocusSourceEditor();
    return true;
}

// ---------------------------------------------------------------- Focus

void CMainWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    CancelToolTip();
    CWindow* n = FocusWindow(now);
    CWindow* o = FocusWindow(old);
    if (o != this) {
        m_prevFocusWidget = old;
        m_focusWindow = o;
    }
    if (!old && now)
        OnFocusChanged(true);
    if (!o || !n)
        return;
    SetActiveCodeView(n);
    UpdateMemoryWindowCommandListeners(n);
    auto inTrace = [this](CWindow* w) { return w == instTraceWindow || w == codeProfileWindow || w == timelineWindow; };
    if (inTrace(o) && !inTrace(n))
        emit BacktraceSelected(-1);
    else if (!inTrace(o) && inTrace(n))
        emit BacktraceSelected(GetBacktraceSelection().position);
    else if (n == sourceWindow)
        emit BacktraceSelected(-1);
}

void CMainWindow::OnFocusChanged(bool active)
{
    if (!active)
        return;
    ReloadProjectIfModified();
    CheckProgramFileModified();
    UpdateActions();
}

int CMainWindow::CheckProgramFileModified()
{
    CProject* project = CProject::Instance();
    const QString path = project->GetFilePath();
    if (path.isEmpty() || m_programReloadAsked || !FileExists(path))
        return -1;
    if (FileLastModified(path) == project->GetFileTime())
        return -1;
    project->SetFileTime(path);
    m_programReloadAsked = true;
    const int answer = AskReloadProgramFile();
    m_programReloadAsked = false;
    if (answer == 1) {
        m_openRequestFlags |= kOpenReload;
        ExecuteCommand(kCommandFileOpen, path);
    }
    return answer;
}

void CMainWindow::OnWindowStatusTextChanged()
{
    auto* window = qobject_cast<CWindow*>(sender());
    if (!window || !window->HasFocus())
        return;
    QString text = window->GetStatusText();
    if (text.isEmpty() && sourceWindow)
        text = sourceWindow->GetStatusText();
    if (m_statusBar)
        m_statusBar->SetActiveWindowStatus(text);
}

// ---------------------------------------------------------------- Tabs

void CMainWindow::OnWindowClicked(QObject* object, QPoint position, int button)
{
    if (auto* bar = qobject_cast<QTabBar*>(object))
        OnTabBarClicked(bar, position, button);
    else if (button == Qt::RightButton)
        UpdateTabBars();
}

void CMainWindow::OnTabBarClicked(QTabBar* bar, QPoint position, int)
{
    if (!bar)
        return;
    m_clickedTabDock = nullptr;
    const int index = bar->tabAt(position);
    if (index < 0)
        return;
    m_clickedTabIndex = index;
    m_tabPosition = index;
    const QString text = bar->tabText(index);
    for (CDockWindow* dock : findChildren<CDockWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dock && dock->windowTitle() == text) {
            m_clickedTabDock = dock;
            dock->setFocus();
        }
    }
}

void CMainWindow::OnTabMoved(int from, int)
{
    m_tabPosition = from;
}

void CMainWindow::OnTabBarUpdateTimerTimeout()
{
    UpdateTabBars();
}

void CMainWindow::OnWindowFloatingStateChanged()
{
    UpdateTabBars();
}

void CMainWindow::UpdateTabBars()
{
    for (QTabBar* bar : findChildren<QTabBar*>()) {
        if (bar->isMovable())
            continue;
        bar->setMovable(true);
        connect(bar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved);
        // The application-wide filter sees the bar's events already; a
        // filter of its own would see each twice.
        bar->setElideMode(Qt::ElideNone);
    }
    if (!m_clickedTabDock)
        return;
    QList<QDockWidget*> group = tabifiedDockWidgets(m_clickedTabDock);
    m_tabPosition = std::clamp(m_tabPosition, 0, int(group.size()));
    group.insert(m_tabPosition, m_clickedTabDock);
    if (m_clickedTabIndex != m_tabPosition && m_clickedTabIndex < group.size() && m_tabPosition < group.size()) {
        for (int i = 1; i < group.size(); ++i)
            tabifyDockWidget(group[i - 1], group[i]);
        group[m_tabPosition]->raise();
        m_clickedTabIndex = m_tabPosition;
        m_clickedTabDock = nullptr;
    }
}

// ---------------------------------------------------------------- Closing

void CMainWindow::closeEvent(QCloseEvent* event)
{
    OnWindowClosed(event);
}

void CMainWindow::OnWindowClosed(QCloseEvent* event)
{
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        // The session ends first; the disconnect closes the window again.
        if (AskStopDebugging() == 1) {
            ExecuteCommand(kCommandDebugStop);
            m_pendingActionAfterStop = kAfterStopCloseWindow;
        }
        event->ignore();
        return;
    }
    if (QuerySaveProject() == 2) {
        event->ignore();
        return;
    }
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow);
    if (source && source->HasDocumentWithUnsavedChanges(false) && source->NotifyUserCloseAll() == 2) {
        event->ignore();
        return;
    }
    CMessageBox::ClearMessageTimeouts();
    // A register description file still being read is not waited for, nor
    // shown: the read stops here.
    StopAllRegisterLoads();
    // The shutdown saves them again; a window closed without the event loop
    // ending (tests) keeps the user's colours too.
    SaveAppearance();
    m_layout.SaveSettings();
    m_layout.SavePerspective();
    SaveSessionUserFile(CProject::Instance()->GetProjectFilePath());
    g_closing = true;
    // The floating frames go with the main window. Their own close runs
    // Window.Close instead and is refused; one left on screen would keep
    // the application from quitting.
    for (CDockWindow* dock : findChildren<CDockWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dock && dock->isFloating())
            dock->hide();
    }
    QMainWindow::closeEvent(event);
    QApplication::closeAllWindows();
    event->accept();
}

void CMainWindow::OnWindowClosed(CWindow* window)
{
    if (m_registerWindows.contains(window))
        RemoveRegisterWindow(window);
    else if (m_memoryWindows.contains(window))
        RemoveMemoryWindow(window);
}

void CMainWindow::SetPendingActionAfterStop(int action, const QString& projectPath)
{
    m_pendingActionAfterStop = action;
    m_pendingProjectPath = projectPath;
}

// The device's, the probe's and the core support's messages (a halt on a CPU
// fault, a reset vector outside the memory, a probe command's answer) go to
// the message log; a target that stopped by itself says why there.
void CMainWindow::OnDeviceLogMsg(const char* text, MSG_FLAGS flags)
{
    LogCallback(text, flags);
}

void CMainWindow::OnDeviceDisconnectDone()
{
    CWindow::OnDeviceDisconnectDone();
    const int action = m_pendingActionAfterStop;
    m_pendingActionAfterStop = kAfterStopNothing;
    // Both wait until every listener has had the disconnect: the session's
    // handler still runs the stopped project's AfterTargetDisconnect, which
    // must not find the next project already open or the window gone.
    if (action == kAfterStopOpenProject) {
        const QString path = m_pendingProjectPath;
        m_pendingProjectPath.clear();
        if (!path.isEmpty())
            QTimer::singleShot(0, this, [path] { ExecuteCommand(kCommandFileOpen, path); });
    } else if (action == kAfterStopCloseWindow) {
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void CMainWindow::OnAppAboutToQuit()
{
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    if (CDevice* device = CDevice::Current())
        device->QuitDeviceThread();
    SaveAppearance();
    FreeFontCaches();
    SavePreferences();
    InitSysVarStorage();
    CloseProgramSymbols();
    DeinitCorePlugin();
    ClearInstTraceStore();
    ClearPowerSampleStore();
}

void CMainWindow::OnDebugSnapshotLoaded()
{
    if (CRTOSWindow* rtos = CRTOSWindow::Instance())
        rtos->ActivateTask(-1);
}

// ---------------------------------------------------------------- Start-up

void CMainWindow::OnWindowShown()
{
    ApplySeparatorStyleSheet();
    LogProbeLibraryLocation();
    ConnectAllWindowSignals();
    if (periodicUpdateTimer && !periodicUpdateTimer->isActive())
        periodicUpdateTimer->start();
    if (IsStartupChoiceEnabled())
        RunStartupChoice();
    ReportUnlinkedActions();
}

void CMainWindow::RunStartupChoice()
{
    const QStringList arguments = GetStartupArguments();
    const QString first = arguments.value(0);
    const StartupOptions& options = GetStartupOptions();
    if (!first.isEmpty() && MatchesFilePatterns(first, QStringLiteral("*.tqproj"))) {
        OpenStartupFile(first);
    } else if (!options.projectFile.isEmpty() && options.device.isEmpty()) {
        // The project named with -project opens whatever other options
        // (log files, -debug) come with it; with -device the project is
        // made from the options below instead.
        OpenStartupFile(options.projectFile);
        OpenStartupProgramAfterProject(QFileInfo(options.projectFile).absoluteFilePath(), options.programFile);
    } else if (!options.device.isEmpty()) {
        // A project made from the command line shows no dialogs.
        if (CreateProjectFromCmdLine())
            UpdateWindowTitle();
    } else if (m_layout.recentProjects.isEmpty()) {
        ExecuteCommand(kCommandFileNewProject);
        OnActionFileNewProjectWizardTriggered();
    } else if (SysVarValue(SysVarAt(PREF_START_WITH_MOST_RECENT_PROJ)) != 0) {
        OpenStartupFile(m_layout.recentProjects.first());
    } else {
        const WelcomeChoice choice = RunWelcomeScreen(this, m_layout.recentProjects);
        switch (choice.choice) {
        case CWelcomeScreen::CHOICE_START_EMPTY:
            ExecuteCommand(kCommandFileNewProject);
            break;
        case CWelcomeScreen::CHOICE_CREATE_NEW:
            ExecuteCommand(kCommandFileNewProject);
            ExecuteCommand(kCommandFileNewProjectWizard);
            break;
        case CWelcomeScreen::CHOICE_OPEN_EXISTING:
            ShowOpenProjectDialog();
            break;
        case CWelcomeScreen::CHOICE_OPEN_RECENT:
            OpenStartupFile(choice.recentProject);
            break;
        default:
            break;
        }
    }
}

void CMainWindow::OpenStartupFile(const QString& named)
{
    // One project, one open, one run of its OnProjectLoad however it is
    // named: a name relative to the folder the program was started in is
    // made whole first, as File.Open makes it, so that the open it asks for
    // is seen as this one and the recent list keeps one path.
    const QString path = named.isEmpty() ? named : QFileInfo(named).absoluteFilePath();
    ResetCommandAction(kCommandFileOpen);
    ExecuteCommand(kCommandFileOpen, path);
    CProject* project = CProject::Instance();
    if (!MatchesFilePatterns(path, QStringLiteral("*.tqproj")) || project->GetProjectFilePath() == path
        || project->GetPendingOpenPath() == path || !GetCommandErrorText(kCommandFileOpen).isEmpty())
        return;
    // File.Open has no handler yet: the project opens here, its script, the
    // warnings, then its OnProjectLoad.
    project->OpenProjectFile(path);
    ShowProjectWarningsIfDue();
    if (project->IsLoadOk() && IsScriptEventHandlerDefined(EVENT_ON_PROJECT_LOAD))
        RunScriptEventHandler(EVENT_ON_PROJECT_LOAD);
    UpdateRecentProjectList(QString(), path);
    UpdateWindowTitle();
}

void CMainWindow::OpenStartupProgramAfterProject(const QString& projectPath, const QString& programPath)
{
    if (programPath.isEmpty())
        return;
    // -programfile names the program to debug with the project: opened after
    // the project (and its OnProjectLoad), so the project's own File.Open
    // does not replace it and the project's open does not close it.
    const auto openProgram = [programPath] { ExecuteCommand(kCommandFileOpen, programPath); };
    CProject* project = CProject::Instance();
    if (project->GetPendingOpenPath() != projectPath) {
        openProgram();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(project, &CProject::Opened, this, [connection, openProgram](const QString&) {
        QObject::disconnect(*connection);
        openProgram();
    });
}

void CMainWindow::ShowOpenProjectDialog()
{
    const QString path = AskOpenFileName(this, this, QStringLiteral("Open File"), m_layout.defaultDirOpen,
                                         QStringLiteral("Project Files (*.tqproj);;All Files (*)"));
    if (!path.isEmpty())
        ExecuteCommand(kCommandFileOpen, path);
}
