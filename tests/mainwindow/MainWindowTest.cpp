// The main window as the program builds it: its form (actions, menus, tool
// bars, docks), the links to the command catalogue, the debug windows and
// their registry, the action states over the session inputs, the Start and
// Reset panels, and its life from first paint to close and restart.
#include "views/console/ConsoleOutput.h"
#include "tests/support/FoundationOverrides.h"
#include "../support/Screenshot.h"
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandHelp.h"
#include "views/console/CConsoleWindow.h"
#include "ui/CDialog.h"
#include "foundation/AppSettings.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowProgress.h"
#include "ui/CDockWindow.h"
#include "ui/CStatusBar.h"
#include "ui/CToolBar.h"

#include <gtest/gtest.h>

#include <climits>

#include <QtTest/qtestcase.h>
#include <QtTest/qtestsystem.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Each test gets a fresh main window over empty settings. Instance() builds the window when none
// exists, so the first call to Main() in a test is the moment of construction, and everything that
// must influence construction has to be set before it.
class MainWindow : public ::testing::Test {
protected:
    // Runs before any window exists. The settings are emptied and the empty state is saved, so a
    // layout left by an earlier test cannot be restored into this one. The console receiver and
    // the action inputs are also in place before the first Main() call.
    void SetUp() override
    {
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetConsoleLineReceiver(&ReceiveConsoleLine);
        SetActionStateInputsOverride(&inputs);
    }
    // The window goes first, while the input override is still set, because it saves settings when
    // it closes; clearing them before that would leave its layout behind for the next test. The
    // override is then dropped because it points at a member of this fixture object, and gtest
    // makes a new object for each test.
    void TearDown() override
    {
        CMainWindow::DeleteInstance();
        SetActionStateInputsOverride(nullptr);
        ClearAppSettings();
        SaveAppSettings();
    }
    CMainWindow* Main() { return CMainWindow::Instance(); }
    // Replaces the fixture's default inputs and recomputes the action states at once, so a test
    // can check the actions as soon as this returns.
    void Update(const ActionStateInputs& in)
    {
        SetActionStateInputsOverride(&in);
        Main()->UpdateActions();
    }
    // Turns a menu's or tool bar's entries into strings that can be compared as one list. A
    // separator gives "-", a sub-menu ">" and its name, an embedded widget its name in brackets,
    // and a plain action its own name. The Debug bar thus starts "[ConnectPanel]",
    // "actionDebugStop".
    static QStringList EntryNames(const QList<QAction*>& actions)
    {
        QStringList names;
        for (QAction* a : actions) {
            if (a->isSeparator())
                names.append("-");
            else if (a->menu())
                names.append(">" + a->menu()->objectName());
            else if (auto* w = qobject_cast<QWidgetAction*>(a))
                names.append("[" + w->defaultWidget()->objectName() + "]");
            else if (a->objectName().isEmpty())
                names.append("[widget]");
            else
                names.append(a->objectName());
        }
        return names;
    }

    // Default-constructed inputs, in force from SetUp until a test calls Update with its own.
    ActionStateInputs inputs;
};

// Sets the form up on a plain QMainWindow instead of CMainWindow, so the counts describe the form
// alone: no catalogue link has rewritten tool tips or shortcuts, and no state update has enabled
// or hidden an action.
TEST_F(MainWindow, TheFormHoldsItsActionsMenusToolBarsAndDocks)
{
    // The set-up state, before any action-state update changes it.
    QMainWindow plain;
    Ui_MainWindow form;
    form.setupUi(&plain);

    const QList<QAction*> actions = form.Actions();
    // Must hold before the loop goes on, since each action is paired by index with its row in
    // kMainWindowActions.
    ASSERT_EQ(actions.size(), 235);
    QSet<QString> names;
    QSet<qint64> iconKeys;
    QSet<QString> iconFiles;
    int withIcon = 0, disabled = 0, hidden = 0, checkable = 0, checked = 0, widgetShortcut = 0, appShortcut = 0,
        noMenuIcon = 0, noRole = 0;
    for (int i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        // The form's window is the parent of every action, so Qt deletes the actions together with
        // that window.
        ASSERT_EQ(a->parent(), &plain);
        EXPECT_EQ(a->objectName(), QLatin1String(kMainWindowActions[i].name));
        names.insert(a->objectName());
        if (!a->icon().isNull()) {
            ++withIcon;
            // Copies of one QIcon keep its cache key, while loading the same file twice gives two
            // keys. Collecting keys and file names side by side therefore shows whether an icon
            // was really shared.
            iconKeys.insert(a->icon().cacheKey());
            iconFiles.insert(QLatin1String(kMainWindowActions[i].icon));
            // An icon made from a missing file can be non-null and still have nothing to draw, so
            // a pixmap is requested to prove that the image loads.
            EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << kMainWindowActions[i].icon;
        }
        // Each comparison yields a bool that adds 0 or 1 to its counter.
        disabled += !a->isEnabled();
        hidden += !a->isVisible();
        checkable += a->isCheckable();
        checked += a->isChecked();
        widgetShortcut += a->shortcutContext() == Qt::WidgetWithChildrenShortcut;
        appShortcut += a->shortcutContext() == Qt::ApplicationShortcut;
        noMenuIcon += !a->isIconVisibleInMenu();
        noRole += a->menuRole() == QAction::NoRole;
    }
    EXPECT_EQ(names.size(), 235);
    EXPECT_EQ(withIcon, 132);
    // One icon per distinct file, shared by the actions that show it.
    EXPECT_EQ(iconFiles.size(), 88);
    // 132 actions have an icon but only 88 files are used. Loading an icon anew for each action
    // would give more keys than files and fail here, even though every icon looked right.
    EXPECT_EQ(iconKeys.size(), 88);
    EXPECT_EQ(disabled, 51);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(form.actionShowSource->isVisible());
    EXPECT_EQ(checkable, 6);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(widgetShortcut, 8);
    EXPECT_EQ(appShortcut, 13);
    EXPECT_EQ(noMenuIcon, 11);
    EXPECT_EQ(noRole, 2);

    // Texts: "&&" shows one ampersand and keeps its own mnemonic; icon texts.
    EXPECT_EQ(form.actionWindowShowBreakpoints->text(), "&Break && Tracepoints");
    EXPECT_EQ(form.actionWindowShowBreakpoints->iconText(), "Show Break & Tracepoints Window");
    EXPECT_EQ(form.actionHelpAbout->iconText(), "About Quelt - The Traxo Debugger");
    EXPECT_EQ(form.actionFileOpen->text(), "&Open...");
    EXPECT_EQ(form.actionEditPaste->toolTip(), "Pastes the current clipboard contents at the cursor position");

    EXPECT_EQ(form.Menus().size(), 14);
    EXPECT_EQ(plain.findChildren<CToolBar*>().size(), 4);
    ASSERT_EQ(form.Docks().size(), 19);
    for (CDockWindow* dock : form.Docks()) {
        // The top edge is kept for the tool bars, which are checked below to be allowed nowhere
        // else; docks may go to the bottom but not to the top.
        EXPECT_FALSE(dock->isAreaAllowed(Qt::TopDockWidgetArea)) << dock->objectName().toStdString();
        EXPECT_TRUE(dock->isAreaAllowed(Qt::BottomDockWidgetArea));
        EXPECT_TRUE(dock->styleSheet().contains("float-button"));
    }
    for (CToolBar* bar : plain.findChildren<CToolBar*>()) {
        EXPECT_EQ(bar->allowedAreas(), Qt::TopToolBarArea);
        EXPECT_EQ(bar->iconSize(), QSize(16, 16));
    }
    EXPECT_EQ(plain.dockWidgetArea(form.dockWidgetConsole), Qt::BottomDockWidgetArea);
    EXPECT_EQ(plain.dockWidgetArea(form.dockWidgetFunctions), Qt::LeftDockWidgetArea);
    EXPECT_EQ(plain.dockWidgetArea(form.dockWidgetOS), Qt::RightDockWidgetArea);
    EXPECT_EQ(form.dockWidgetInstrTrace->windowTitle(), "Execution Trace");
    EXPECT_EQ(form.toolBarBreakpoints->toolTip(), "Clears All Breakpoints");
    EXPECT_EQ(plain.windowTitle(), "Quelt - The Traxo Debugger");
    EXPECT_EQ(plain.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(plain.size(), QSize(987, 785));
    // The value is the sum of three Qt dock options: animated docks (1), nested docks (2) and
    // tabbed docks (4).
    EXPECT_EQ(int(plain.dockOptions()), 7);
    EXPECT_FALSE(form.menuReset->isEnabled());
    EXPECT_TRUE(form.menuConnect->isEnabled());
}

// Checks the order of entries in the finished main window, so the Start and Reset panels already
// stand in the Debug bar. Adding, moving or renaming an entry means changing the matching list
// here.
TEST_F(MainWindow, MenusAndToolBarsListTheirEntriesInOrder)
{
    Ui_MainWindow& ui = Main()->ui;
    EXPECT_EQ(EntryNames(ui.menubar->actions()),
              (QStringList{">menuFile", ">menuView", ">menuFind", ">menu_Debug", ">menuTools", ">menuWindow",
                           ">menu_Help"}));
    const struct {
        // Menus and tool bars are both held as QWidget, whose actions() gives the entries in
        // display order for either kind.
        QWidget* owner;
        QStringList entries;
    } cases[] = {
        {ui.menuFile,
         {">menuFileNew", "actionFileOpen", "actionFileOpenProjectInEditor", "-", "actionFileSave",
          "actionFileSaveProjAs", "actionFileSaveAll", "-", ">menuFileRecentProjects", ">menuFileRecentPrograms", "-",
          ">menuExport", "-", "actionFileExit"}},
        {ui.menu_Debug,
         {">menuConnect", "actionDebugStop", "actionDebugContinue", "actionDebugHalt", ">menuReset", "-",
          "actionDebugStepOver", "actionDebugStepInto", "actionDebugStepOut", "-", "actionDebugLoadSnapshot",
          "actionDebugSaveSnapshot"}},
        {ui.menuReset, {"actionDebugResetBreakAtSymbol", "actionDebugResetHalt", "actionDebugResetRun"}},
        {ui.menuViewToolbars,
         {"actionToolbarShowBreakpoints", "actionToolbarShowDebug", "actionToolbarShowFile",
          "actionToolbarShowViews"}},
        {ui.menu_Help, {"actionHelpManual", "actionHelpCommands", "-", "actionHelpAbout"}},
        {ui.toolBarFile, {"actionFileNewProject", "actionFileOpen", "actionFileSaveAll"}},
        {ui.toolBarBreakpoints,
         {"actionBPSetDialog", "actionBPClearAllBP", "actionBPSetDialogWP", "actionBPClearAllWP",
          "actionBPSetDialogTP", "actionBPClearAllTP"}},
        // The Start panel before Stop, the Reset panel before Step Over.
        {ui.toolBarDebug,
         {"[ConnectPanel]", "actionDebugStop", "actionDebugContinue", "actionDebugHalt", "[ResetPanel]",
          "actionDebugStepOver", "actionDebugStepInto", "actionDebugStepOut"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryNames(c.owner->actions()), c.entries) << c.owner->objectName().toStdString();
    // The View menu starts with a group's titled separator and ends with the
    // tool bars and the full-screen entry; it lists 22 window entries.
    const QStringList view = EntryNames(ui.menuView->actions());
    // The titled separator is a widget action with an unnamed widget, hence "[]" and not the "-"
    // of an ordinary separator.
    EXPECT_EQ(view.first(), "[]");
    EXPECT_EQ(view.mid(view.size() - 2), (QStringList{">menuViewToolbars", "actionWindowShowFullScreen"}));
    // Memory and Registers open sub-menus of their windows.
    EXPECT_EQ(view.filter("actionWindowShow").size() + view.filter(">menuViewMemory").size()
                  + view.filter(">menuViewRegisters").size(),
              23);
    const QStringList viewBar = EntryNames(ui.toolBarView->actions());
    EXPECT_EQ(viewBar.filter("actionWindowShow").size() + viewBar.filter(">menuViewMemory").size()
                  + viewBar.filter(">menuViewRegisters").size(),
              22);
    EXPECT_TRUE(ui.menuWindow->actions().isEmpty());

    // Every tool bar has the shared set-up: one height, and the buttons of
    // entries with a menu (Memory, Registers) open it at once.
    int withMenu = 0;
    for (QToolBar* bar : {static_cast<QToolBar*>(ui.toolBarFile), static_cast<QToolBar*>(ui.toolBarDebug),
                          static_cast<QToolBar*>(ui.toolBarView), static_cast<QToolBar*>(ui.toolBarBreakpoints)}) {
        // Equal minimum and maximum heights fix the bar at 26 pixels, so no layout can stretch or
        // shrink it.
        EXPECT_EQ(bar->minimumHeight(), 26) << bar->objectName().toStdString();
        EXPECT_EQ(bar->maximumHeight(), 26) << bar->objectName().toStdString();
        for (QAction* action : bar->actions()) {
            // The cast gives null for an entry shown by something other than a tool button, such
            // as an embedded panel; the next test skips those along with entries that have no
            // menu.
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (!action->menu() || !button)
                continue;
            ++withMenu;
            EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup) << action->objectName().toStdString();
        }
    }
    // Keeps the loop from passing without having checked a button: at least the Memory and
    // Registers entries must have reached the popup-mode test.
    EXPECT_GE(withMenu, 2);
}

// Linking joins an action to a catalogue row and copies the row's texts and shortcut to it. The
// test follows the link both ways, from action to id and from id back to the same action, so two
// actions cannot share a row unnoticed.
TEST_F(MainWindow, ActionsAreLinkedToTheirCatalogueRows)
{
    Ui_MainWindow& ui = Main()->ui;
    // Every form action but Paste has a row, the connect and reset menus
    // link as Debug.Start and Debug.Reset.
    for (QAction* a : ui.Actions()) {
        // Paste has no row, so its id is -1 and the checks in this loop would fail. The lines
        // after the loop verify that it keeps the tool tip given by the form.
        if (a == ui.actionEditPaste)
            continue;
        const int id = GetCommandIdOfAction(a);
        ASSERT_GE(id, 0) << a->objectName().toStdString();
        EXPECT_EQ(GetCommandAction(id), a);
        EXPECT_EQ(a->statusTip(), GetCommandDefinition(id).description) << a->objectName().toStdString();
    }
    EXPECT_EQ(GetCommandIdOfAction(ui.actionEditPaste), -1);
    EXPECT_TRUE(GetUnlinkedActionNames().contains("actionEditPaste"));
    EXPECT_EQ(ui.actionEditPaste->toolTip(), "Pastes the current clipboard contents at the cursor position");
    EXPECT_TRUE(ui.actionEditPaste->shortcut().isEmpty());
    EXPECT_EQ(GetCommandName(GetCommandIdOfAction(ui.menuConnect->menuAction())), "Debug.Start");
    EXPECT_EQ(GetCommandName(GetCommandIdOfAction(ui.menuReset->menuAction())), "Debug.Reset");
    // Linking follows the panels' set-up, so the rows' descriptions win.
    EXPECT_EQ(ui.menuReset->menuAction()->statusTip(),
              GetCommandDefinition(FindCommandIdByName("Debug.Reset")).description);

    // Short text, then the shortcut in parentheses.
    EXPECT_EQ(ui.actionFileOpen->toolTip(), "Open file (Ctrl+O)");
    EXPECT_EQ(ui.actionFileOpen->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(ui.actionOSAddContextSwitchSymbol->shortcut().isEmpty());
    EXPECT_EQ(ui.actionHelpManual->shortcut(), QKeySequence("F1"));
    // Actions sharing a text keep rows of their own.
    for (auto [a, b] : {std::pair{ui.actionToolsSysVars, ui.actionEditSysVar},
                        std::pair{ui.actionBreakSetOnSrcEx, ui.actionBreakSetEx},
                        std::pair{ui.actionBreakEditOnData, ui.actionBreakEditOnSymbol},
                        std::pair{ui.actionBreakSetCommand, ui.actionBreakSetCommandOnAddr},
                        std::pair{ui.actionWatchAdd, ui.actionWatchInsert}}) {
        EXPECT_EQ(a->text(), b->text());
        EXPECT_NE(GetCommandIdOfAction(a), GetCommandIdOfAction(b));
    }

    // Shortcuts work from the main window for all but the 28 listed actions;
    // the connect and reset menus' own actions are added too.
    const QList<QAction*> own = Main()->actions();
    // Counts the form actions that are also added to the window itself. Qt fires an action's
    // shortcut only through a widget the action was added to, so an action left out, such as Copy,
    // does not respond from the main window as a whole. 235 actions less the 28 left out makes
    // 207.
    int formActions = 0;
    for (QAction* a : ui.Actions())
        formActions += own.contains(a);
    EXPECT_EQ(formActions, 235 - 28);
    EXPECT_FALSE(own.contains(ui.actionEditCopy));
    EXPECT_FALSE(own.contains(ui.actionExecDownload));
    EXPECT_TRUE(own.contains(ui.actionDebugStop));
    EXPECT_TRUE(own.contains(ui.menuConnect->menuAction()));
    EXPECT_TRUE(own.contains(ui.menuReset->menuAction()));
}

// Each handler row the window offers must be found in the command table under its id. The Start
// and Reset commands are looked up by name and must lead to the menu actions of their menus, not
// to an entry inside them.
TEST_F(MainWindow, ItsHandlersAreInTheCommandTable)
{
    for (const CommandHandlerRow& row : Main()->CommandHandlerRows())
        EXPECT_TRUE(HasCommandHandler(row.id)) << GetCommandDefinition(row.id).actionName.toStdString();
    // The Start and Reset menus' entries are the rows' actions.
    EXPECT_EQ(GetCommandAction(FindCommandIdByName(QStringLiteral("Debug.Start"))), Main()->ui.menuConnect->menuAction());
    EXPECT_EQ(GetCommandAction(FindCommandIdByName(QStringLiteral("Debug.Reset"))), Main()->ui.menuReset->menuAction());

    // A handler the main window has is wired: File.Exit closes it.
    Main()->show();
    // The window must really be on screen first; otherwise the check that it is no longer visible
    // would hold without File.Exit having done anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    Main()->ui.actionFileExit->trigger();
    EXPECT_FALSE(Main()->isVisible());
}

// Other code finds windows by their place in the registry and by their dock's object name, so both
// are fixed here. The list holds the main window at index 0 followed by the 22 rows below, 23 in
// all.
TEST_F(MainWindow, DebugWindowsAreCreatedDockedAndRegisteredInOrder)
{
    CMainWindow* main = Main();
    const QList<CWindow*>& windows = main->Windows();
    ASSERT_EQ(windows.size(), 23);
    EXPECT_EQ(windows[0], main);
    // Window, dock object name and dock title, in creation order.
    const struct {
        // A null dock name marks the source window, which fills the centre of the main window and
        // has no dock; its row stops after that check.
        CWindow* window;
        const char* dockName;
        const char* title;
    } rows[] = {
        {main->callStackWindow, "Call Stack", "Call Stack"},
        {main->GetRegisterWindow(0), "Registers 1", "Registers 1"},
        {main->sourceFilesWindow, "Source Files", "Source Files"},
        {main->disassemblyWindow, "Disassembly", "Disassembly"},
        {main->sourceWindow, nullptr, nullptr},
        {main->breakpointWindow, "Break & Tracepoints", "Break & Tracepoints"},
        {main->GetMemoryWindow(0), "Memory 1", "Memory 1 @ 0000 0000"},
        {main->globalsWindow, "Global Data", "Global Data"},
        {main->localsWindow, "Local Data", "Local Data"},
        {main->watchWindow, "Watched Data", "Watched Data"},
        {main->functionsWindow, "Functions", "Functions"},
        {main->callGraphWindow, "Call Graph", "Call Graph"},
        {main->memoryUsageWindow, "Memory Usage", "Memory Usage"},
        {main->codeProfileWindow, "Code Profile", "Code Profile"},
        {main->instTraceWindow, "Instruction Trace", "Instruction Trace"},
        {main->terminalWindow, "Terminal", "Terminal"},
        {main->dataSamplingWindow, "Data Sampling", "Data Sampling"},
        {main->powerSamplingWindow, "Power Sampling", "Power Sampling"},
        {main->timelineWindow, "Timeline", "Timeline"},
        {main->findResultsWindow, "Find Results", "Find Results"},
        {main->consoleWindow, "Console", "Console"},
        {main->rtosWindow, "RTOS", "RTOS"},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(rows[i].window, nullptr);
        // The main window takes index 0, so row i is found at i + 1: the call stack window, row 0,
        // is windows[1].
        EXPECT_EQ(windows[i + 1], rows[i].window);
        CDockWindow* dock = rows[i].window->GetDock();
        if (!rows[i].dockName) {
            EXPECT_EQ(dock, nullptr);
            continue;
        }
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->widget(), rows[i].window);
        // The focus proxy passes focus given to the dock on to the window inside it.
        EXPECT_EQ(dock->focusProxy(), rows[i].window);
        EXPECT_EQ(dock->objectName(), rows[i].dockName);
        EXPECT_EQ(dock->windowTitle(), rows[i].title);
        // The title bar draws the window's title as it stands.
        EXPECT_FALSE(rows[i].window->GetWindowTitle().contains(QLatin1String("&&")));
    }
    EXPECT_EQ(main->centralWidget(), main->sourceWindow);
    // All 22 windows but the central source window have a dock, which leaves 21.
    EXPECT_EQ(main->DockWindows().size(), 21);
    EXPECT_EQ(main->ToolBars().size(), 4);
    // 19 docked windows with a View entry (the register and memory windows
    // have none) and the probe control panel's entry without a window.
    EXPECT_EQ(main->ViewActions().size(), 20);
    // Presence is checked separately because value() returns null both for an absent key and for a
    // key stored with a null window; only the two checks together show that the entry is there and
    // has no window.
    EXPECT_TRUE(main->ViewActions().contains(main->ui.actionWindowShowTraxoCtrlPanel));
    EXPECT_EQ(main->ViewActions().value(main->ui.actionWindowShowTraxoCtrlPanel), nullptr);
    EXPECT_EQ(main->ViewActions().value(main->ui.actionWindowShowConsole), main->consoleWindow);

    // A View entry shows its window's dock.
    ASSERT_TRUE(main->breakpointWindow->GetDock()->isHidden());
    main->ui.actionWindowShowBreakpoints->trigger();
    EXPECT_FALSE(main->breakpointWindow->GetDock()->isHidden());
}

// The window numbers follow the position in the list. After a removal the remaining windows are
// renamed from 1 without gaps, so a name must not be kept as a lasting identity of a window.
TEST_F(MainWindow, MemoryAndRegisterWindowsAreAddedRemovedAndRenamed)
{
    CMainWindow* main = Main();
    CWindow* first = main->GetMemoryWindow(0);
    // The only window of its kind stays.
    main->RemoveMemoryWindow(first);
    main->RemoveRegisterWindow(main->GetRegisterWindow(0));
    EXPECT_EQ(main->MemoryWindowCount(), 1);
    EXPECT_EQ(main->RegisterWindowCount(), 1);
    EXPECT_EQ(main->ActiveMemoryWindowIndex(), 0);

    main->AddMemoryWindow();
    main->AddMemoryWindow();
    // 23 windows at the start and two added make 25. Removing one below takes the docks from 21 +
    // 2 = 23 to 22.
    EXPECT_EQ(main->Windows().size(), 25);
    EXPECT_EQ(main->GetMemoryWindow(2)->GetDock()->objectName(), "Memory 3");
    EXPECT_EQ(main->dockWidgetArea(main->GetMemoryWindow(2)->GetDock()), Qt::BottomDockWidgetArea);
    // Taking out the first of three moves the others down: "Memory 2" becomes "Memory 1" and
    // "Memory 3" becomes "Memory 2". From here on the old pointer is only compared, not followed.
    main->RemoveMemoryWindow(first);
    ASSERT_EQ(main->MemoryWindowCount(), 2);
    EXPECT_EQ(main->GetMemoryWindow(0)->GetName(), "Memory 1");
    EXPECT_EQ(main->GetMemoryWindow(1)->GetName(), "Memory 2");
    EXPECT_FALSE(main->Windows().contains(first));
    EXPECT_EQ(main->DockWindows().size(), 22);
    // An index below zero or equal to the count gives null instead of a window.
    EXPECT_EQ(main->GetMemoryWindow(-1), nullptr);
    EXPECT_EQ(main->GetMemoryWindow(2), nullptr);
    // A window not in the list changes nothing.
    main->RemoveMemoryWindow(main->callStackWindow);
    EXPECT_EQ(main->MemoryWindowCount(), 2);

    main->AddRegisterWindow();
    EXPECT_EQ(main->dockWidgetArea(main->GetRegisterWindow(1)->GetDock()), Qt::RightDockWidgetArea);
    main->RemoveRegisterWindow(main->GetRegisterWindow(0));
    ASSERT_EQ(main->RegisterWindowCount(), 1);
    EXPECT_EQ(main->GetRegisterWindow(0)->GetName(), "Registers 1");
}

// The action states over connected x halted x plug-in loaded.
TEST_F(MainWindow, ActionStatesFollowConnectionHaltAndPlugin)
{
    Ui_MainWindow& ui = Main()->ui;
    auto scriptEnabled = [](QAction* a) { return IsCommandEnabled(GetCommandIdOfAction(a)); };
    for (int bits = 0; bits < 8; ++bits) {
        ActionStateInputs in;
        // Bit 0 is the plug-in, bit 1 the connection, bit 2 the halt. The value 5, for instance,
        // means plug-in loaded and halted but not connected: Continue is then visible yet
        // disabled, and Halt is hidden.
        in.plugin = bits & 1;
        in.connected = bits & 2;
        in.halted = bits & 4;
        Update(in);
        SCOPED_TRACE(::testing::Message() << "plugin " << in.plugin << " connected " << in.connected << " halted "
                                          << in.halted);
        const bool stepping = in.plugin && in.connected && in.halted;
        EXPECT_EQ(ui.actionDebugContinue->isEnabled(), stepping);
        // Continue and Halt take turns: the halted state alone decides which one is visible, so
        // exactly one of them shows, whether or not it can be used.
        EXPECT_EQ(ui.actionDebugContinue->isVisible(), in.halted);
        EXPECT_EQ(ui.actionDebugHalt->isEnabled(), in.plugin && in.connected && !in.halted);
        EXPECT_EQ(ui.actionDebugHalt->isVisible(), !in.halted);
        for (QAction* step : {ui.actionDebugStepInto, ui.actionDebugStepOver, ui.actionDebugStepOut}) {
            EXPECT_EQ(step->isEnabled(), stepping);
            // Scripts are held to a weaker condition than the user. With only the plug-in loaded
            // (bits = 1) a step action is greyed out, while its command is still accepted from a
            // script.
            EXPECT_EQ(scriptEnabled(step), in.plugin);
        }
        EXPECT_EQ(scriptEnabled(ui.actionDebugHalt), in.plugin);
        EXPECT_EQ(ui.actionDebugStop->isEnabled(), in.plugin && in.connected);
        EXPECT_EQ(ui.actionDebugStop->isVisible(), in.connected);
        for (QAction* a : {ui.actionSetDevice, ui.actionSetTraxoScript, ui.actionSetHostInterface,
                           ui.actionSetTargetInterface, ui.actionSetJTAGConfig, ui.actionProjSetCorePlugin}) {
            EXPECT_EQ(a->isEnabled(), !in.connected) << a->objectName().toStdString();
            EXPECT_EQ(scriptEnabled(a), !in.connected);
        }
        // Start controls while not connected, reset controls while
        // connected, both only with a plug-in; Download & Reset whenever the
        // plug-in is loaded.
        const bool start = in.plugin && !in.connected;
        const bool reset = in.plugin && in.connected;
        EXPECT_EQ(ui.actionDebugAttach->isEnabled(), start);
        EXPECT_EQ(Main()->connectPanel.buttonConnect->isEnabled(), start);
        EXPECT_EQ(scriptEnabled(ui.menuConnect->menuAction()), start);
        EXPECT_EQ(ui.actionDebugResetHalt->isEnabled(), reset);
        EXPECT_EQ(ui.menuReset->isEnabled(), reset);
        EXPECT_EQ(Main()->resetPanel.buttonReset->isEnabled(), reset);
        EXPECT_EQ(ui.actionDebugDownloadReset->isEnabled(), in.plugin);
        // The Start buttons disappear while connected, whereas the Reset button is only disabled
        // and keeps its place. isHidden() is used because the main window itself is not shown.
        EXPECT_EQ(Main()->connectPanel.buttonConnect->isHidden(), in.connected);
        EXPECT_EQ(Main()->connectPanel.buttonConnectMenu->isHidden(), in.connected);
        EXPECT_FALSE(Main()->resetPanel.buttonReset->isHidden());
        EXPECT_EQ(ui.actionDebugSaveSnapshot->isEnabled(), in.connected);
        EXPECT_FALSE(ui.actionFileOpenRecentProgram->isVisible());
        EXPECT_TRUE(ui.actionWindowShowConsole->isEnabled());
    }
}

// Changes one set of inputs in steps and updates after each, so the second half also shows that
// states refused before are granted again once their condition holds.
TEST_F(MainWindow, ActionStatesFollowBreakpointCountsProjectAndData)
{
    Ui_MainWindow& ui = Main()->ui;
    ActionStateInputs in;
    in.nWP = 2;
    in.nTP = 0;
    Update(in);
    // No code breakpoint: Clear All is refused even with data breakpoints.
    EXPECT_FALSE(ui.actionBreakClearAll->isEnabled());
    EXPECT_FALSE(IsCommandEnabled(GetCommandIdOfAction(ui.actionBreakClearAll)));
    EXPECT_TRUE(ui.actionBreakClearAllOnData->isEnabled());
    EXPECT_FALSE(ui.actionTraceClearAllPoints->isEnabled());
    EXPECT_FALSE(ui.actionFileSaveAll->isEnabled());
    EXPECT_FALSE(ui.actionFileOpenProjectInEditor->isEnabled());
    EXPECT_FALSE(ui.actionWindowShowOS->isVisible());

    in.nBP = 1;
    in.project = in.modified = in.path = true;
    in.rtos = true;
    in.plugin = true;
    Update(in);
    EXPECT_TRUE(ui.actionBreakClearAll->isEnabled());
    EXPECT_TRUE(ui.actionFileSaveAll->isEnabled());
    // Save stays refused although the project is modified: that state enables Save All, not the
    // saving of a single file.
    EXPECT_FALSE(ui.actionFileSave->isEnabled());
    EXPECT_TRUE(ui.actionFileOpenProjectInEditor->isEnabled());
    EXPECT_TRUE(ui.actionWindowShowOS->isVisible());
    // Run To follows the arguments stored in its action.
    EXPECT_FALSE(ui.actionDebugRunTo->isEnabled());
    // The action's data carries the arguments of the command. An action without any has nowhere to
    // run to and stays disabled until they are stored and the states are updated again.
    ui.actionDebugRunTo->setData(QStringList{"main"});
    Main()->UpdateActions();
    EXPECT_TRUE(ui.actionDebugRunTo->isEnabled());
    // Menus of recent files follow their lists.
    EXPECT_FALSE(ui.menuFileRecentProjects->isEnabled());
    // Layout() gives access to the window's own list, so the entry added here is what the next
    // UpdateActions sees.
    Main()->Layout().recentProjects = {"/tmp/a.tqproj"};
    Main()->UpdateActions();
    EXPECT_TRUE(ui.menuFileRecentProjects->isEnabled());
}

TEST_F(MainWindow, PanelsPreferencesAndForwarding)
{
    CMainWindow* main = Main();
    // Without a focus policy, clicking a panel button leaves the keyboard focus in the window the
    // user was working in.
    EXPECT_EQ(main->resetPanel.buttonReset->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(main->connectPanel.buttonConnectMenu->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(main->resetPanel.buttonResetMenu->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(main->resetPanel.buttonResetMenu->menu(), main->ui.menuReset);
    EXPECT_EQ(main->connectPanel.buttonConnectMenu->menu(), main->ui.menuConnect);

    // Pairs of a preference value and the character it selects; 0 stands for no separator at all.
    // Value 7 gives the same character as 1.
    const struct {
        I64 value;
        char16_t separator;
    } separators[] = {{0, 0}, {1, u'\u2008'}, {2, u' '}, {5, u'_'}, {7, u'\u2008'}};
    for (const auto& s : separators) {
        main->SetPreference(PREF_HEX_BLOCK_SEPARATOR, s.value);
        EXPECT_EQ(HexBlockSeparator.load(), s.separator) << s.value;
    }
    main->SetPreference(PREF_HEX_BLOCK_SEPARATOR, 1);

    // No window takes an unknown action.
    EXPECT_EQ(main->PerformAction(999999), -1);

    const QString sheet = main->styleSheet();
    QFont font("DejaVu Sans", 13);
    // Font 3 is not the menu bar's, font 0 is. The negative check has to come first, because after
    // the second call the menu bar does have 13 points.
    main->SetFont(3, font);
    EXPECT_NE(main->menuBar()->font().pointSize(), 13);
    main->SetFont(0, font);
    EXPECT_EQ(main->menuBar()->font().pointSize(), 13);
    if (!CDockWindow::HasStyleFrame(main->ui.dockWidgetConsole)) {
        main->ApplySeparatorStyleSheet();
        main->ApplySeparatorStyleSheet();
        EXPECT_EQ(main->styleSheet().count("QMainWindow::separator:vertical"), 2);
    }
    // The separator rules are added behind the existing style sheet, so what was set before must
    // still stand at its start.
    EXPECT_TRUE(main->styleSheet().startsWith(sheet));
}

// The readers count progress in 64 bits; the status bar in int.
TEST_F(MainWindow, ProgressReachesTheStatusBarScaledToInt)
{
    CStatusBar* bar = CStatusBar::Instance();
    ASSERT_EQ(Main()->statusBar(), bar);
    EXPECT_FALSE(bar->isSizeGripEnabled());
    const struct {
        qint64 minimum, maximum, value;
        int expectedMaximum, expectedValue;
    } cases[] = {
        {0, 100, 40, 100, 40},
        {1000, 1100, 1050, 100, 50},
        // Ten times more than an int holds: one common divisor for both.
        {0, qint64(INT_MAX) * 10, qint64(INT_MAX) * 5, int(qint64(INT_MAX) * 10 / 11),
         int(qint64(INT_MAX) * 5 / 11)},
        // Values below the start count as the start.
        {500, 600, 10, 100, 0},
    };
    for (const auto& c : cases) {
        MainWindowStartProgress(c.minimum, c.maximum, true);
        MainWindowSetProgressValue(c.value);
        EXPECT_EQ(bar->progressMinimum, 0) << c.maximum;
        EXPECT_EQ(bar->progressMaximum, c.expectedMaximum) << c.maximum;
        EXPECT_EQ(bar->progressValue, c.expectedValue) << c.maximum;
        MainWindowEndProgress();
    }
}

// Start-up completion after the first paint, settings saved at close, the
// layout back on the next start.
TEST_F(MainWindow, ShowsClosesAndRestoresItsLayout)
{
    CMainWindow* main = Main();
    // The spy is attached before show(), so the signal cannot be missed, however early it comes.
    QSignalSpy complete(main, &CMainWindow::InitComplete);
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(complete.wait(10000));
    main->ui.actionWindowShowCallStack->trigger();
    main->ui.actionWindowShowConsole->trigger();
    main->ui.actionToolbarShowFile->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(main->ui.toolBarFile->isHidden());
    qtest_support::saveScreenshot(main, "mainwindow", "main_window");
    main->close();
    CMainWindow::DeleteInstance();
    // Writes the settings out, empties them in memory and reads them back, so the second window
    // can only restore what was really stored.
    SaveAppSettings();
    ClearAppSettings();
    LoadAppSettings();
    ASSERT_FALSE(GetAppSetting(CMainWindowLayout::SettingsGroups(), "Geometry").toByteArray().isEmpty());

    // The old pointer died with DeleteInstance, so the new window has to be fetched again, and all
    // windows and docks are reached through it.
    main = Main();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_FALSE(main->callStackWindow->GetDock()->isHidden());
    EXPECT_FALSE(main->ui.dockWidgetConsole->isHidden());
    EXPECT_FALSE(main->ui.toolBarFile->isHidden());
    EXPECT_TRUE(main->ui.actionToolbarShowFile->isChecked());
    // A dock that was not opened stays closed, which shows that the layout was restored and not
    // every dock simply shown.
    EXPECT_TRUE(main->ui.dockWidgetOS->isHidden());
}

} // namespace

// Follows a command from its menu entry to the console: the window is a listener of the console,
// its action is echoed as a script line, and the output of the command comes after it.
TEST_F(MainWindow, TheConsoleEchoesTheWindowsCommandsAndPrintsTheHelp)
{
    CMainWindow* main = Main();
    auto* console = qobject_cast<CConsoleWindow*>(main->consoleWindow);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console, CConsoleWindow::Instance());
    EXPECT_TRUE(console->GetCommandListeners().contains(main));

    // Of the memory windows only the focused one is a listener, so a command
    // of one of them is echoed once.
    main->AddMemoryWindow();
    CWindow* first = main->GetMemoryWindow(0);
    CWindow* second = main->GetMemoryWindow(1);
    ASSERT_TRUE(first && second);
    // Makes the second window the listening one. With both registered, one command would be echoed
    // twice.
    main->UpdateMemoryWindowCommandListeners(second);
    EXPECT_TRUE(console->GetCommandListeners().contains(second));
    EXPECT_FALSE(console->GetCommandListeners().contains(first));

    // Help > Commands is echoed, then prints the help.
    console->Clear();
    main->ui.actionHelpCommands->trigger();
    // Calls the console's timer slot directly instead of waiting for the timer, so the printed
    // lines are in the text when it is read and the test does not depend on timing.
    for (int i = 0; i < 30; ++i)
        console->OnUpdateTimerTimeout();
    const QStringList lines = console->GetText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("Help.Commands();"));
    // The text was already split into lines above, so calling PrintCommandHelp() here cannot
    // change what is compared.
    EXPECT_EQ(lines.last(), PrintCommandHelp().last());
}

TEST_F(MainWindow, NewProjectWizardRunsFromItsAction)
{
    CMainWindow* main = Main();
    QString seen;
    // Answers the dialog in the user's place: it records the class name and rejects at once, so a
    // modal dialog does not block the test.
    SetDialogAnswerHook([&seen](CDialog& dialog) {
        seen = QString::fromLatin1(dialog.metaObject()->className());
        dialog.reject();
    });
    main->ui.actionFileNewProjectWizard->trigger();
    // The hook holds a reference to the local variable, so it is removed before that goes out of
    // scope. It also must not answer dialogs of later tests.
    SetDialogAnswerHook(nullptr);
    EXPECT_EQ(seen, QStringLiteral("CProjectWizard"));
}
