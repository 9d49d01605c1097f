/*
 * Builds the main window's actions, menus, tool bars and docks from constant tables whose rows
 * hold a pointer to the Ui_MainWindow member to fill. setupUi creates the objects first, gives
 * them object names, then fills the menus and tool bars by looking those names up, so creation has
 * to come before filling. retranslateUi walks the same tables to set the visible texts, and the
 * list getters walk them to return the members. The members are plain pointers that setupUi
 * assigns, so it must run before the other methods. The objects belong to the window through Qt's
 * parent and child tree.
 */
#include "mainwindow/MainWindowForm.h"

#include "ui/CDockWindow.h"
#include "ui/CToolBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// Set on the main window, so Qt applies these rules to its child widgets too. palette(...) takes
// the colours from the current palette instead of fixing them here.
const char* const kMainStyleSheet =
    "QStatusBar::item {border: 0px solid black}\n"
    "QTabBar{qproperty-drawBase:0}\n"
    "QTabBar::tab:bottom {padding-top:0px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
    "QTabBar::tab:top {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
    "QToolBar {background-color:palette(window);border-top:1px solid palette(light); border-bottom:1px solid "
    "palette(dark)}\n"
    "QTabWidget::tab-bar{left:0px;}";

// Set on each dock in setupUi. An icon-size of 0px leaves the float button without a visible icon,
// while the close button gets 10px.
const char* const kDockStyleSheet = "QDockWidget::close-button {icon-size:10px;padding:0px; min-height:16px}\n"
                                    "QDockWidget::close-button {subcontrol-position:right}\n"
                                    "QDockWidget::float-button {padding: 0px; icon-size:0px}\n"
                                    "QDockWidget::float-button {subcontrol-position:right}";

// The ":/" prefix makes this a path into Qt's compiled-in resources. The slash at the end is
// needed because file names are appended directly, giving for example
// ":/Resources/Icons/magnifier-32.png".
const QString kIconFolder = QStringLiteral(":/Resources/Icons/");

// Looks the text up in the "MainWindow" translation context. Without a matching translation Qt
// returns the source text, so the English titles in the tables double as the fallback.
QString Tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// A pointer to member names a field without needing an object, so one constant table serves any
// Ui_MainWindow instance; this->*row.member picks the field in the current one.
struct MenuRow {
    QMenu* Ui_MainWindow::*member;
    const char* name;
    const char* title;
    QMenu* Ui_MainWindow::*parent; // null: the menu bar
};

// A parent must stand above its sub-menus, because setupUi reads the parent member while it
// creates the child. menuFile, for example, is already set when the menuFileNew row is reached.
// The order on screen comes from kMenuEntries, not from here.
const MenuRow kMenus[] = {
    {&Ui_MainWindow::menuFile, "menuFile", "&File", nullptr},
    {&Ui_MainWindow::menuFileNew, "menuFileNew", "&New", &Ui_MainWindow::menuFile},
    {&Ui_MainWindow::menuFileRecentProjects, "menuFileRecentProjects", "&Recent Projects", &Ui_MainWindow::menuFile},
    {&Ui_MainWindow::menuFileRecentPrograms, "menuFileRecentPrograms", "Re&cent Programs", &Ui_MainWindow::menuFile},
    {&Ui_MainWindow::menuExport, "menuExport", "&Export", &Ui_MainWindow::menuFile},
    {&Ui_MainWindow::menuView, "menuView", "&View", nullptr},
    {&Ui_MainWindow::menuViewToolbars, "menuViewToolbars", "Toolbars", &Ui_MainWindow::menuView},
    {&Ui_MainWindow::menuFind, "menuFind", "Fi&nd", nullptr},
    {&Ui_MainWindow::menu_Debug, "menu_Debug", "&Debug", nullptr},
    {&Ui_MainWindow::menuConnect, "menuConnect", "&Start Debug Session", &Ui_MainWindow::menu_Debug},
    {&Ui_MainWindow::menuReset, "menuReset", "&Reset", &Ui_MainWindow::menu_Debug},
    {&Ui_MainWindow::menuTools, "menuTools", "&Tools", nullptr},
    {&Ui_MainWindow::menuWindow, "menuWindow", "&Window", nullptr},
    {&Ui_MainWindow::menu_Help, "menu_Help", "&Help", nullptr},
};

// Entries of a menu or tool bar: an action's object name, "-" for a
// separator, or ">" and a menu's object name for a sub-menu.
struct EntryList {
    // Object name of the menu bar, menu or tool bar to fill. It must match a name that setupUi has
    // assigned, since the widget found is used without a null test.
    const char* owner;
    QList<const char*> entries;
};

// Entries appear in the order listed. One action may stand in several lists: actionFileSaveAll is
// in menuFile and in toolBarFile, and since both show the same QAction, its enabled state, icon
// and text change in both places. menuWindow and the two recent-file menus have no list, so
// setupUi leaves them empty.
const EntryList kMenuEntries[] = {
    {"menubar", {">menuFile", ">menuView", ">menuFind", ">menu_Debug", ">menuTools", ">menuWindow", ">menu_Help"}},
    {"menuFile",
     {">menuFileNew", "actionFileOpen", "actionFileOpenProjectInEditor", "-", "actionFileSave", "actionFileSaveProjAs",
      "actionFileSaveAll", "-", ">menuFileRecentProjects", ">menuFileRecentPrograms", "-", ">menuExport", "-",
      "actionFileExit"}},
    {"menuFileNew", {"actionFileNewProject", "-", "actionFileNewProjectWizard"}},
    {"menuExport",
     {"actionFileExportCodeProfile", "actionFileExportDasm", "actionFileExportInstTrace",
      "actionFileExportPowerGraphs", "actionFileExportDataGraphs"}},
    {"menuView",
     {"-", "actionWindowShowBreakpoints", "actionWindowShowCallStack", "actionWindowShowDisassembly",
      "actionWindowShowGlobalData", "actionWindowShowLocalData", "actionWindowShowMemory",
      "actionWindowShowRegisters", "actionWindowShowTerminal", "actionWindowShowWatchedData", "-",
      "actionWindowShowCodeProfile", "actionWindowShowDataGraph", "actionWindowShowInstTrace",
      "actionWindowShowPowerGraph", "actionWindowShowTimeline", "actionWindowShowOS", "-",
      "actionWindowShowCallGraph", "actionWindowShowFindResults", "actionWindowShowFunctions",
      "actionWindowShowMemoryUsage", "actionWindowShowSrcFiles", "-", "actionWindowShowConsole",
      "actionWindowShowTraxoCtrlPanel", "-", ">menuViewToolbars", "actionWindowShowFullScreen"}},
    {"menuViewToolbars",
     {"actionToolbarShowBreakpoints", "actionToolbarShowDebug", "actionToolbarShowFile", "actionToolbarShowViews"}},
    {"menuFind",
     {"actionFindText", "actionFindTextInFiles", "-", "actionFindFunc", "actionFindGlobalData", "actionFindSrcFile"}},
    {"menu_Debug",
     {">menuConnect", "actionDebugStop", "actionDebugContinue", "actionDebugHalt", ">menuReset", "-",
      "actionDebugStepOver", "actionDebugStepInto", "actionDebugStepOut", "-", "actionDebugLoadSnapshot",
      "actionDebugSaveSnapshot"}},
    {"menuConnect", {"actionDebugDownloadReset", "actionDebugAttach", "actionDebugAttachHalt"}},
    {"menuReset", {"actionDebugResetBreakAtSymbol", "actionDebugResetHalt", "actionDebugResetRun"}},
    {"menuTools",
     {"actionToolsTraxoSettings", "actionToolsTraceSettings", "actionToolsSemihostSettings", "actionToolsPreferences",
      "actionToolsSysVars"}},
    {"menu_Help", {"actionHelpManual", "actionHelpCommands", "-", "actionHelpAbout"}},
    {"toolBarFile", {"actionFileNewProject", "actionFileOpen", "actionFileSaveAll"}},
    {"toolBarView",
     {"actionWindowShowBreakpoints", "actionWindowShowCallStack", "actionWindowShowDisassembly",
      "actionWindowShowGlobalData", "actionWindowShowLocalData", "actionWindowShowMemory",
      "actionWindowShowRegisters", "actionWindowShowTerminal", "actionWindowShowWatchedData", "-",
      "actionWindowShowCodeProfile", "actionWindowShowDataGraph", "actionWindowShowInstTrace",
      "actionWindowShowPowerGraph", "actionWindowShowTimeline", "actionWindowShowOS", "-",
      "actionWindowShowCallGraph", "actionWindowShowFindResults", "actionWindowShowFunctions",
      "actionWindowShowMemoryUsage", "actionWindowShowSrcFiles", "-", "actionWindowShowConsole",
      "actionWindowShowTraxoCtrlPanel"}},
    {"toolBarDebug",
     {"actionDebugStop", "actionDebugContinue", "actionDebugHalt", "actionDebugStepOver", "actionDebugStepInto",
      "actionDebugStepOut"}},
    {"toolBarBreakpoints",
     {"actionBreakSetOnSrc", "actionBreakClearAll", "actionBreakSetOnData", "actionBreakClearAllOnData",
      "actionTraceSetPoint", "actionTraceClearAllPoints", "actionTraceReset"}},
};

// The name becomes the object name, by which kMenuEntries and the layout code find the bar; the
// title is translated and is free to change.
struct ToolBarRow {
    CToolBar* Ui_MainWindow::*member;
    const char* name;
    const char* title;
};

// The bars are added to the top area in this order.
const ToolBarRow kToolBars[] = {
    {&Ui_MainWindow::toolBarFile, "toolBarFile", "File"},
    {&Ui_MainWindow::toolBarView, "toolBarView", "View"},
    {&Ui_MainWindow::toolBarDebug, "toolBarDebug", "Debug"},
    {&Ui_MainWindow::toolBarBreakpoints, "toolBarBreakpoints", "Breakpoints"},
};

// Describes a dock together with the plain widget inside it; both are stored in members, so panel
// contents can be put into the inner widget later.
struct DockRow {
    CDockWindow* Ui_MainWindow::*member;
    const char* name;
    const char* title;
    // Starting area only. The dock can be moved, and a restored layout may place it elsewhere.
    Qt::DockWidgetArea area;
    QWidget* Ui_MainWindow::*contents;
    const char* contentsName;
};

// Docks that share an area are added to it in row order, for example Console, Terminal, Data
// Sampling, Timeline and Power Graph at the bottom. The object names are also the keys by which
// QMainWindow::saveState and restoreState recognise a dock, so renaming one cuts it off from
// layouts already saved.
const DockRow kDocks[] = {
    {&Ui_MainWindow::dockWidgetDisassembly, "dockWidgetDisassembly", "Disassembly", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents5, "dockWidgetContents5"},
    {&Ui_MainWindow::dockWidgetConsole, "dockWidgetConsole", "Console", Qt::BottomDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents7, "dockWidgetContents7"},
    {&Ui_MainWindow::dockWidgetGlobals, "dockWidgetGlobals", "Global Data", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents6_2, "dockWidgetContents6_2"},
    {&Ui_MainWindow::dockWidgetWatches, "dockWidgetWatches", "Watches", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents, "dockWidgetContents"},
    {&Ui_MainWindow::dockWidgetInstrTrace, "dockWidgetInstrTrace", "Execution Trace", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_2, "dockWidgetContents_2"},
    {&Ui_MainWindow::dockWidgetBreakpoints, "dockWidgetBreakpoints", "Breakpoints", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_3, "dockWidgetContents_3"},
    {&Ui_MainWindow::dockWidgetLocals, "dockWidgetLocals", "Local Data", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_4, "dockWidgetContents_4"},
    {&Ui_MainWindow::dockWidgetFunctions, "dockWidgetFunctions", "Functions", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_5, "dockWidgetContents_5"},
    {&Ui_MainWindow::dockWidgetCallStack, "dockWidgetCallStack", "Call Stack", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_6, "dockWidgetContents_6"},
    {&Ui_MainWindow::dockWidgetFindResults, "dockWidgetFindResults", "Find Results", Qt::RightDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_7, "dockWidgetContents_7"},
    {&Ui_MainWindow::dockWidgetSrcFiles, "dockWidgetSrcFiles", "Source Files", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_8, "dockWidgetContents_8"},
    {&Ui_MainWindow::dockWidgetTerminal, "dockWidgetTerminal", "Terminal", Qt::BottomDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_9, "dockWidgetContents_9"},
    {&Ui_MainWindow::dockWidgetCallGraph, "dockWidgetCallGraph", "Call Graph", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_10, "dockWidgetContents_10"},
    {&Ui_MainWindow::dockWidgetCodeProfile, "dockWidgetCodeProfile", "Code Profile", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_121, "dockWidgetContents_121"},
    {&Ui_MainWindow::dockWidgetDataGraph, "dockWidgetDataGraph", "Data Sampling", Qt::BottomDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_12, "dockWidgetContents_12"},
    {&Ui_MainWindow::dockWidgetTimeline, "dockWidgetTimeline", "Timeline", Qt::BottomDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_13, "dockWidgetContents_13"},
    {&Ui_MainWindow::dockWidgetPowerGraph, "dockWidgetPowerGraph", "Power Graph", Qt::BottomDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_142, "dockWidgetContents_142"},
    {&Ui_MainWindow::dockWidgetMemoryUsage, "dockWidgetMemoryUsage", "Memory Usage", Qt::LeftDockWidgetArea,
     &Ui_MainWindow::dockWidgetContents_15, "dockWidgetContents_15"},
    {&Ui_MainWindow::dockWidgetOS, "dockWidgetOS", "OS", Qt::RightDockWidgetArea, &Ui_MainWindow::dockWidgetContents_11,
     "dockWidgetContents_11"},
};

} // namespace

// Creates the whole window content in dependency order: actions, central widget, menus, status
// bar, tool bars and docks, then the entries that link them, then the texts, and last the
// automatic slot connections. Call it once per window, because each call creates a new set of
// objects.
void Ui_MainWindow::setupUi(QMainWindow* mainWindow)
{
    // A name the caller has already given is kept.
    if (mainWindow->objectName().isEmpty())
        mainWindow->setObjectName(QStringLiteral("MainWindow"));
    mainWindow->setWindowModality(Qt::NonModal);
    mainWindow->resize(987, 785);
    mainWindow->setContextMenuPolicy(Qt::NoContextMenu);
    mainWindow->setWindowIcon(QIcon(kIconFolder + QStringLiteral("magnifier-32.png")));
    mainWindow->setStyleSheet(QString::fromLatin1(kMainStyleSheet));
    mainWindow->setAnimated(true);
    mainWindow->setDocumentMode(true);
    mainWindow->setTabShape(QTabWidget::Triangular);
    mainWindow->setDockNestingEnabled(true);
    // This replaces the complete option set. The animation and nesting switched on above last only
    // because their options are repeated here.
    mainWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                               | QMainWindow::AllowTabbedDocks);

    // One icon per distinct file, shared by the actions that show it.
    QHash<QString, QIcon> icons;
    // Returns the cached icon for a file name and loads it on first use. If two rows name the same
    // file, the second gets a copy of the first QIcon, and such copies share their data. The cache
    // ends with setupUi; the icons live on in the actions.
    auto iconOf = [&icons](const char* file) {
        const QString name = QString::fromLatin1(file);
        auto it = icons.find(name);
        if (it == icons.end()) {
            QIcon icon;
            icon.addFile(kIconFolder + name, QSize(), QIcon::Normal, QIcon::Off);
            it = icons.insert(name, icon);
        }
        return *it;
    };
    for (const MainWindowActionRow& row : kMainWindowActions) {
        auto* action = new QAction(mainWindow);
        action->setObjectName(QLatin1String(row.name));
        // A row without an icon file has a null pointer here and leaves the action without an
        // icon.
        if (row.icon)
            action->setIcon(iconOf(row.icon));
        if (row.flags & ActionDisabled)
            action->setEnabled(false);
        if (row.flags & ActionHidden)
            action->setVisible(false);
        if (row.flags & ActionCheckable)
            action->setCheckable(true);
        if (row.flags & ActionWidgetShortcut)
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Tested after the widget flag, so the application-wide context wins if a row carries
        // both. With neither flag the action keeps Qt's default, a shortcut that works within the
        // window.
        if (row.flags & ActionAppShortcut)
            action->setShortcutContext(Qt::ApplicationShortcut);
        if (row.flags & ActionNoMenuIcon)
            action->setIconVisibleInMenu(false);
        // By default Qt on macOS may move an action into the application menu because of its text,
        // such as one that looks like "About" or "Preferences". NoRole keeps it where the tables
        // put it.
        if (row.flags & ActionNoMenuRole)
            action->setMenuRole(QAction::NoRole);
        // From here on Action() and the entry lists can reach this action; before the assignment
        // the member must not be read.
        this->*row.member = action;
    }

    centralwidget = new QWidget(mainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    gridLayout = new QGridLayout(centralwidget);
    // With no spacing and no margins, whatever is placed in the grid reaches the edges of the
    // central area.
    gridLayout->setSpacing(0);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    mainWindow->setCentralWidget(centralwidget);

    menubar = new QMenuBar(mainWindow);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(QRect(0, 0, 987, 18));
    for (const MenuRow& row : kMenus) {
        // The cast gives both branches of the conditional a common type, since QMenu* and
        // QMenuBar* do not convert to each other. The parent settles ownership only; the menu
        // becomes visible in its parent when its menuAction() is added further down.
        QWidget* parent = row.parent ? static_cast<QWidget*>(this->*row.parent) : menubar;
        auto* menu = new QMenu(parent);
        menu->setObjectName(QLatin1String(row.name));
        this->*row.member = menu;
    }
    menuConnect->setIcon(iconOf("control-power-green.png"));
    // Disabling the menu also greys out its entry in the Debug menu, so the reset commands start
    // out unreachable from there.
    menuReset->setEnabled(false);
    menuReset->setIcon(iconOf("arrow-stop-180.png"));
    mainWindow->setMenuBar(menubar);

    statusbar = new QStatusBar(mainWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    mainWindow->setStatusBar(statusbar);

    for (const ToolBarRow& row : kToolBars) {
        auto* bar = new CToolBar(mainWindow);
        // saveState and restoreState identify tool bars by object name, so it has to be unique and
        // stay the same between runs.
        bar->setObjectName(QLatin1String(row.name));
        bar->setAllowedAreas(Qt::TopToolBarArea);
        bar->setIconSize(QSize(16, 16));
        mainWindow->addToolBar(Qt::TopToolBarArea, bar);
        this->*row.member = bar;
    }

    for (const DockRow& row : kDocks) {
        auto* dock = new CDockWindow(mainWindow);
        dock->setObjectName(QLatin1String(row.name));
        dock->setStyleSheet(QString::fromLatin1(kDockStyleSheet));
        // The top area is left out, as the tool bars are confined to it.
        dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
        // Created without a parent; setWidget below hands it to the dock, which then owns and
        // deletes it.
        auto* contents = new QWidget();
        contents->setObjectName(QLatin1String(row.contentsName));
        dock->setWidget(contents);
        mainWindow->addDockWidget(row.area, dock);
        this->*row.member = dock;
        this->*row.contents = contents;
    }

    // Runs after all the loops above because it finds owners and sub-menus by object name and
    // reads the action members. The search covers nested children, so a menu whose parent is
    // another menu is found too.
    for (const EntryList& list : kMenuEntries) {
        QWidget* owner = mainWindow->findChild<QWidget*>(QLatin1String(list.owner));
        for (const char* entry : list.entries) {
            // The second character is tested as well, so only the exact string "-" counts as a
            // separator. Menus and tool bars each have their own addSeparator, hence the casts;
            // for another owner, such as the menu bar, the entry would add nothing.
            if (entry[0] == '-' && entry[1] == 0) {
                if (auto* menu = qobject_cast<QMenu*>(owner))
                    menu->addSeparator();
                else if (auto* bar = qobject_cast<QToolBar*>(owner))
                    bar->addSeparator();
                continue;
            }
            if (entry[0] == '>') {
                // entry + 1 skips the ">": ">menuFile" looks for "menuFile". The name must belong
                // to a row of kMenus, because the result is used at once.
                QMenu* sub = mainWindow->findChild<QMenu*>(QLatin1String(entry + 1));
                owner->addAction(sub->menuAction());
                continue;
            }
            // An entry without a prefix is an action name and must match a row of
            // kMainWindowActions exactly, as Action() gives nullptr for an unknown one.
            owner->addAction(Action(entry));
        }
    }

    // Reads every member that the tables name, so it can run only once all of them are assigned.
    retranslateUi(mainWindow);
    // Connects slots named on_<object name>_<signal> to the window's children. It stands last
    // because it sees only children that already exist and have their names.
    QMetaObject::connectSlotsByName(mainWindow);
}

// Sets texts only and creates nothing, so it can be called again after a language change.
void Ui_MainWindow::retranslateUi(QMainWindow* mainWindow)
{
    mainWindow->setWindowTitle(Tr("Quelt - The Traxo Debugger"));
    mainWindow->setToolTip(QString());
    mainWindow->setStatusTip(QString());
    for (const MainWindowActionRow& row : kMainWindowActions) {
        QAction* action = this->*row.member;
        action->setText(Tr(row.text));
        // Rows without their own icon text let Qt derive it from the action's text.
        if (row.iconText)
            action->setIconText(Tr(row.iconText));
    }
    // The one action without a catalogue row keeps the form's tips.
    const QString pasteTip = Tr("Pastes the current clipboard contents at the cursor position");
    actionEditPaste->setToolTip(pasteTip);
    actionEditPaste->setStatusTip(pasteTip);
    // The parentheses are needed here, because -> binds more tightly than ->*.
    for (const MenuRow& row : kMenus)
        (this->*row.member)->setTitle(Tr(row.title));
    for (const ToolBarRow& row : kToolBars)
        (this->*row.member)->setWindowTitle(Tr(row.title));
    toolBarBreakpoints->setToolTip(Tr("Clears All Breakpoints"));
    for (const DockRow& row : kDocks)
        (this->*row.member)->setWindowTitle(Tr(row.title));
}

// Gives the actions in table order. The reserved count only saves reallocations; the length of the
// result comes from the rows appended.
QList<QAction*> Ui_MainWindow::Actions() const
{
    QList<QAction*> actions;
    actions.reserve(MAIN_WINDOW_ACTION_COUNT);
    for (const MainWindowActionRow& row : kMainWindowActions)
        actions.append(this->*row.member);
    return actions;
}

// Includes the sub-menus, each after its parent, as in kMenus.
QList<QMenu*> Ui_MainWindow::Menus() const
{
    QList<QMenu*> menus;
    for (const MenuRow& row : kMenus)
        menus.append(this->*row.member);
    return menus;
}

// Returns docks in kDocks order, whether they are shown or hidden.
QList<CDockWindow*> Ui_MainWindow::Docks() const
{
    QList<CDockWindow*> docks;
    for (const DockRow& row : kDocks)
        docks.append(this->*row.member);
    return docks;
}

// Searches the table row by row with an exact, case-sensitive comparison and returns the member,
// not a search result from the window. qstrcmp accepts null pointers, so a null name ends in
// nullptr just like an unknown one.
QAction* Ui_MainWindow::Action(const char* name) const
{
    for (const MainWindowActionRow& row : kMainWindowActions) {
        if (qstrcmp(row.name, name) == 0)
            return this->*row.member;
    }
    return nullptr;
}
