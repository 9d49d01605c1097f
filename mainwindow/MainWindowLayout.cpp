/*
 * Stores and restores how the main window looks, along with the default folders and recent lists,
 * through the application settings. RestoreSettings and SaveSettings handle the general values,
 * while RestorePerspective and SavePerspective handle docks, tool bars and table headers under a
 * group of their own. The normal and full-screen layouts are kept side by side in fields:
 * restoring loads both, and saving refreshes the one in use and writes both back. Restore
 * therefore has to come before save, and the window's named tool bars, docks and actions must
 * exist before either.
 */
#include "mainwindow/MainWindowLayout.h"

#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "mainwindow/SavedLayoutCheck.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QToolBar>

namespace {

const QString kAppData = QStringLiteral("AppData");

struct ToolBarKey {
    const char* toolBar;
    const char* action;
    const char* key;
    bool visibleByDefault;
};

// Ties a tool bar to the action that toggles it and to its settings key. The first two must equal
// the object names given in setupUi; changing a key makes the visibility stored under the old one
// unreachable.
const ToolBarKey kLayoutToolBars[] = {
    {"toolBarFile", "actionToolbarShowFile", "ToolbarFileState", false},
    {"toolBarView", "actionToolbarShowViews", "ToolbarWindowState", false},
    {"toolBarDebug", "actionToolbarShowDebug", "ToolbarDebugState", true},
    {"toolBarBreakpoints", "actionToolbarShowBreakpoints", "ToolbarBreakpointState", false},
};

QToolBar* FindToolBar(QMainWindow* window, const char* name)
{
    return window->findChild<QToolBar*>(QLatin1String(name));
}

// A name with no matching tool bar is passed over.
void ShowToolBar(QMainWindow* window, const char* name, bool visible)
{
    if (QToolBar* bar = FindToolBar(window, name))
        bar->setVisible(visible);
}

} // namespace

CMainWindowLayout::CMainWindowLayout(QMainWindow* window)
    : m_window(window)
{
}

QStringList CMainWindowLayout::SettingsGroups()
{
    return {kAppData, QStringLiteral("MainWindow")};
}

QStringList CMainWindowLayout::PerspectiveGroups() const
{
    // The debug perspective is the only one; its group serves before the
    // layout is restored too.
    return {kAppData, QStringLiteral("Perspectives/Debug")};
}

// On a first run both folders fall back to the home directory, the recent lists are empty, and the
// window keeps its current size because an empty geometry is not applied.
void CMainWindowLayout::RestoreSettings()
{
    const QStringList groups = SettingsGroups();
    defaultDirOpen = GetAppSetting(groups, QStringLiteral("DefaultDirOpen"), QDir::homePath()).toString();
    defaultDirSave = GetAppSetting(groups, QStringLiteral("DefaultDirSave"), QDir::homePath()).toString();
    const QByteArray geometry = GetAppSetting(groups, QStringLiteral("Geometry")).toByteArray();
    if (!geometry.isEmpty())
        m_window->restoreGeometry(geometry);
    recentProjects = GetAppSetting(groups, QStringLiteral("RecentProjects")).toStringList();
    recentPrograms = GetAppSetting(groups, QStringLiteral("RecentPrograms")).toStringList();
}

void CMainWindowLayout::SaveSettings()
{
    const QStringList groups = SettingsGroups();
    SetAppSetting(groups, QStringLiteral("DefaultDirOpen"), defaultDirOpen);
    SetAppSetting(groups, QStringLiteral("DefaultDirSave"), defaultDirSave);
    SetAppSetting(groups, QStringLiteral("Geometry"), m_window->saveGeometry());
    SetAppSetting(groups, QStringLiteral("RecentProjects"), recentProjects);
    SetAppSetting(groups, QStringLiteral("RecentPrograms"), recentPrograms);
    SetAppSetting(groups, QStringLiteral("Version"), GetVersionText());
}

// Hides everything first, so the result does not depend on what was open before. Only visibility
// changes; docks keep their positions. Null entries in defaultDocks are skipped.
void CMainWindowLayout::ApplyDefaultLayout()
{
    for (const ToolBarKey& t : kLayoutToolBars)
        ShowToolBar(m_window, t.toolBar, false);
    for (QDockWidget* dock : m_window->findChildren<QDockWidget*>())
        dock->hide();
    ShowToolBar(m_window, "toolBarDebug", true);
    for (QDockWidget* dock : defaultDocks) {
        if (dock)
            dock->show();
    }
    ShowToolBar(m_window, "toolBarDebug", true);
}

void CMainWindowLayout::RestorePerspective()
{
    // Remembered before the default layout hides docks, since hiding the widget that has the focus
    // moves the focus away.
    QWidget* focus = QApplication::focusWidget();
    // Applied first so that a missing, damaged or rejected layout leaves a usable window behind.
    ApplyDefaultLayout();
    const QStringList groups = PerspectiveGroups();
    const bool fullScreen = GetAppSetting(groups, QStringLiteral("WindowModeFullScreen"), false).toBool();
    fullScreenState = GetAppSetting(groups, QStringLiteral("WindowStateFullScreenMode")).toByteArray();
    normalState = GetAppSetting(groups, QStringLiteral("WindowState")).toByteArray();
    normalGeometry = GetAppSetting(groups, QStringLiteral("WindowGeometry")).toByteArray();
    // In full screen the normal geometry is only held in its field, so SavePerspective can write
    // it back unchanged.
    if (fullScreen) {
        m_window->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    } else {
        m_window->setWindowState(Qt::WindowActive);
        if (!normalGeometry.isEmpty())
            m_window->restoreGeometry(normalGeometry);
    }
    // A stored layout reaches Qt only when it is one Qt can read safely;
    // a damaged one is dropped (also for the switch to and from full
    // screen) and the default layout stays.
    for (QByteArray* stored : {&normalState, &fullScreenState}) {
        QString why;
        // Empty means nothing was stored, which is normal and gives no warning.
        if (!stored->isEmpty() && !IsSoundSavedLayout(*stored, 0, &why)) {
            WriteLogWarning(QStringLiteral("The saved window layout is damaged (%1); the default layout is used")
                                .arg(why));
            stored->clear();
        }
    }
    // A layout Qt cannot apply leaves the default in place.
    const QByteArray& state = fullScreen ? fullScreenState : normalState;
    // The 0 is the layout version and must equal the one passed to saveState in SavePerspective;
    // Qt refuses a state with a different version.
    if (!state.isEmpty())
        m_window->restoreState(state, 0);
    // Follows restoreState, which sets tool bar visibility as well, so the separately stored value
    // has the last word. With nothing stored only the debug bar is shown, as in the default
    // layout.
    for (const ToolBarKey& t : kLayoutToolBars) {
        const bool visible = GetAppSetting(groups, QLatin1String(t.key), t.visibleByDefault).toBool();
        ShowToolBar(m_window, t.toolBar, visible);
        if (auto* action = m_window->findChild<QAction*>(QLatin1String(t.action))) {
            action->setCheckable(true);
            action->setChecked(visible);
        }
    }
    RestoreTableHeaderStates();
    // The earlier widget may now sit in a hidden dock, in which case the central widget takes the
    // focus.
    if (focus && focus->isVisible())
        focus->setFocus();
    else if (QWidget* central = m_window->centralWidget())
        central->setFocus(); // at start: the source view, not the first dock in tab order
    perspective = Perspective::Debug;
}

void CMainWindowLayout::SavePerspective()
{
    const QStringList groups = PerspectiveGroups();
    const bool fullScreen = m_window->windowState() & Qt::WindowFullScreen;
    // Only the current mode's fields are refreshed. After closing in full screen, the normal
    // layout and geometry loaded at restore are written back as they were.
    if (fullScreen) {
        fullScreenState = m_window->saveState(0);
    } else {
        normalState = m_window->saveState(0);
        normalGeometry = m_window->saveGeometry();
    }
    SetAppSetting(groups, QStringLiteral("WindowModeFullScreen"), fullScreen);
    SetAppSetting(groups, QStringLiteral("WindowState"), normalState);
    SetAppSetting(groups, QStringLiteral("WindowStateFullScreenMode"), fullScreenState);
    SetAppSetting(groups, QStringLiteral("WindowGeometry"), normalGeometry);
    for (const ToolBarKey& t : kLayoutToolBars) {
        QToolBar* bar = FindToolBar(m_window, t.toolBar);
        // A tool bar that does not exist keeps its stored visibility.
        if (bar)
            SetAppSetting(groups, QLatin1String(t.key), !bar->isHidden());
    }
    SaveTableHeaderStates();
}

void CMainWindowLayout::RestoreTableHeaderStates()
{
    // tableHeaders is a callback, and calling it while unset would fail; without it there are no
    // headers to handle.
    if (!tableHeaders)
        return;
    QStringList groups = PerspectiveGroups();
    groups.append(QStringLiteral("TableHeaderState"));
    // The table's name is its settings key, so names must differ. A table without a stored state
    // or a header is left alone.
    for (const TableHeader& t : tableHeaders()) {
        const QByteArray state = GetAppSetting(groups, t.name).toByteArray();
        if (!state.isEmpty() && t.header)
            t.header->restoreState(state);
    }
}

void CMainWindowLayout::SaveTableHeaderStates()
{
    if (!tableHeaders)
        return;
    QStringList groups = PerspectiveGroups();
    groups.append(QStringLiteral("TableHeaderState"));
    // A missing header stores an empty value, which RestoreTableHeaderStates treats as nothing
    // stored.
    for (const TableHeader& t : tableHeaders())
        SetAppSetting(groups, t.name, t.header ? t.header->saveState() : QByteArray());
}
