// The main window's settings and saved layout: defaults at first start, and
// the round trip through the settings file across a restart.
#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowLayout.h"
#include "ui/Appearance.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>

#include <memory>

namespace {

// A main window as the program builds it: the four tool bars with their
// menu actions, the default docks and two more, and a table window.
struct TestMainWindow {
    // The constructor only builds widgets and hands them to the layout object. Nothing is restored
    // until Start(), so a test can still change the fixture in between.
    TestMainWindow()
        : layout(&window)
    {
        window.setObjectName("MainWindow");
        window.setCentralWidget(new QWidget);
        for (const char* name : {"toolBarFile", "toolBarView", "toolBarDebug", "toolBarBreakpoints"}) {
            auto* bar = new QToolBar(name, &window);
            // QMainWindow's saveState() and restoreState() identify tool bars and docks by object
            // name, so these names must be unique and the same in every run.
            bar->setObjectName(name);
            bar->addAction("x");
            window.addToolBar(Qt::TopToolBarArea, bar);
        }
        for (const char* name : {"actionToolbarShowFile", "actionToolbarShowViews", "actionToolbarShowDebug",
                 "actionToolbarShowBreakpoints"}) {
            // The action is not made checkable here. An action that is not checkable never reports
            // isChecked() as true, so the tests' check-state expectations also cover the layout's
            // setup of these actions.
            auto* action = new QAction(&window);
            action->setObjectName(name);
        }
        for (const char* name : {"Memory", "Registers", "dockWidgetConsole", "dockWidgetFunctions", "Watches",
                 "Breakpoints"}) {
            auto* dock = new QDockWidget(name, &window);
            dock->setObjectName(name);
            dock->setWidget(new QWidget);
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
            docks.insert(name, dock);
        }
        // Watches and Breakpoints are left out on purpose: they are the docks that must stay
        // hidden at a first start.
        layout.defaultDocks = {docks["Memory"], docks["Registers"], docks["dockWidgetConsole"],
            docks["dockWidgetFunctions"]};
        model.setColumnCount(4);
        table.setModel(&model);
        // The list is built at each call, so a tableName changed after construction still takes
        // effect. The second entry has a null header and stands for a table window without one.
        layout.tableHeaders = [this] {
            return QList<CMainWindowLayout::TableHeader>{{tableName, table.horizontalHeader()}, {"No Header", nullptr}};
        };
    }

    QToolBar* bar(const char* name) { return window.findChild<QToolBar*>(name); }
    QAction* action(const char* name) { return window.findChild<QAction*>(name); }
    // Uses isHidden() rather than isVisible(), because a dock counts as visible only when its
    // parent window is shown too, while isHidden() reflects the dock's own state.
    QStringList visibleDocks() const
    {
        QStringList names;
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            if (!it.value()->isHidden())
                names.append(it.key());
        }
        // The order is case-sensitive, so "Memory" and "Registers" come before
        // "dockWidgetConsole". Expected lists must be written in that order.
        names.sort();
        return names;
    }

    // The window is shown last, after settings and layout have been applied.
    void Start()
    {
        layout.RestoreSettings();
        layout.RestorePerspective();
        window.show();
    }
    // Writes to the settings store only. The file is written by Restart(), so a test can alter
    // stored values between the two calls.
    void Close()
    {
        layout.SaveSettings();
        layout.SavePerspective();
    }

    // Must stay declared before layout, which receives its address in the constructor and is
    // destroyed before it.
    QMainWindow window;
    CMainWindowLayout layout;
    QMap<QString, QDockWidget*> docks;
    QStandardItemModel model;
    QTableView table;
    // Part of the key the header state is stored under, so a different name at the next start
    // finds no saved state.
    QString tableName = "Watched Data";
};

// The program ends: the store goes to the settings file, and the next start
// reads it from there.
void Restart()
{
    SaveAppSettings();
    // Emptying the store between saving and loading ensures that what is read afterwards came
    // through the file.
    ClearAppSettings();
    LoadAppSettings();
}

class MainWindowLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        // Saving the emptied store also clears the file, so nothing left by an earlier run reaches
        // the first Restart().
        SaveAppSettings();
    }
    void TearDown() override
    {
        ClearAppSettings();
        SaveAppSettings();
    }
};

TEST_F(MainWindowLayout, FirstStartShowsTheDefaultLayout)
{
    TestMainWindow main;
    main.Start();
    EXPECT_EQ(main.visibleDocks(), (QStringList{"Memory", "Registers", "dockWidgetConsole", "dockWidgetFunctions"}));
    EXPECT_TRUE(main.bar("toolBarFile")->isHidden());
    EXPECT_TRUE(main.bar("toolBarView")->isHidden());
    EXPECT_FALSE(main.bar("toolBarDebug")->isHidden());
    EXPECT_TRUE(main.bar("toolBarBreakpoints")->isHidden());
    // The menu action has to agree with its tool bar: checked for the one shown, unchecked for a
    // hidden one.
    EXPECT_TRUE(main.action("actionToolbarShowDebug")->isChecked());
    EXPECT_FALSE(main.action("actionToolbarShowFile")->isChecked());
    EXPECT_EQ(main.layout.defaultDirOpen, QDir::homePath());
    EXPECT_EQ(main.layout.defaultDirSave, QDir::homePath());
    EXPECT_TRUE(main.layout.recentProjects.isEmpty());
    EXPECT_EQ(main.layout.perspective, CMainWindowLayout::Perspective::Debug);
}

TEST_F(MainWindowLayout, SettingsAndLayoutSurviveARestart)
{
    QByteArray header;
    {
        // The first window lives in its own scope and is destroyed before the restart, so the
        // second can take its state only from the settings.
        TestMainWindow main;
        main.Start();
        main.layout.defaultDirOpen = "/projects/open";
        main.layout.defaultDirSave = "/projects/save";
        main.layout.recentProjects = {"/p/a.tqproj", "/p/b.tqproj"};
        main.layout.recentPrograms = {"/p/a.elf"};
        // Each change is the opposite of the default, so falling back to the default layout cannot
        // pass: Watches replaces Memory in the expected list.
        main.docks["Watches"]->show();
        main.docks["Memory"]->hide();
        main.window.splitDockWidget(main.docks["Registers"], main.docks["Watches"], Qt::Horizontal);
        main.bar("toolBarFile")->show();
        main.bar("toolBarDebug")->hide();
        main.table.horizontalHeader()->resizeSection(1, 211);
        main.table.horizontalHeader()->hideSection(2);
        header = main.table.horizontalHeader()->saveState();
        main.Close();
    }
    const QStringList window{"AppData", "MainWindow"};
    EXPECT_EQ(GetAppSetting(window, "Version").toString(), GetVersionText());
    // An older version text is put in the store before the restart, so the checks below also show
    // that a differing version does not discard the layout.
    SetAppSetting(window, "Version", "0.0 old");
    Restart();
    {
        TestMainWindow main;
        main.Start();
        EXPECT_EQ(main.layout.defaultDirOpen, "/projects/open");
        EXPECT_EQ(main.layout.defaultDirSave, "/projects/save");
        EXPECT_EQ(main.layout.recentProjects, (QStringList{"/p/a.tqproj", "/p/b.tqproj"}));
        EXPECT_EQ(main.layout.recentPrograms, QStringList{"/p/a.elf"});
        EXPECT_EQ(main.visibleDocks(),
            (QStringList{"Registers", "Watches", "dockWidgetConsole", "dockWidgetFunctions"}));
        EXPECT_FALSE(main.bar("toolBarFile")->isHidden());
        EXPECT_TRUE(main.bar("toolBarDebug")->isHidden());
        EXPECT_TRUE(main.action("actionToolbarShowFile")->isChecked());
        EXPECT_FALSE(main.action("actionToolbarShowDebug")->isChecked());
        EXPECT_EQ(main.table.horizontalHeader()->sectionSize(1), 211);
        EXPECT_TRUE(main.table.horizontalHeader()->isSectionHidden(2));
        // Compares the whole header state byte for byte, beyond the one width and the one hidden
        // column checked above.
        EXPECT_EQ(main.table.horizontalHeader()->saveState(), header);
        main.Close();
    }
    // The version is rewritten at every close.
    EXPECT_EQ(GetAppSetting(window, "Version").toString(), GetVersionText());
}

TEST_F(MainWindowLayout, FullScreenKeepsTheNormalLayoutForTheSwitchBack)
{
    QByteArray normalState;
    {
        TestMainWindow main;
        main.Start();
        main.docks["Breakpoints"]->show();
        main.Close();
        // Read after Close(), when the saved state includes the shown Breakpoints dock. It is the
        // reference for both later starts.
        normalState = main.layout.normalState;
    }
    Restart();
    {
        TestMainWindow main;
        main.Start();
        // From here the docks are arranged differently from normal mode, with Watches in place of
        // Breakpoints, so the two saved states can be told apart.
        main.window.setWindowState(Qt::WindowFullScreen);
        main.docks["Breakpoints"]->hide();
        main.docks["Watches"]->show();
        main.Close();
        // Closing in full screen must fill fullScreenState and leave normalState as it was loaded.
        EXPECT_EQ(main.layout.normalState, normalState);
        EXPECT_FALSE(main.layout.fullScreenState.isEmpty());
    }
    const QStringList perspective{"AppData", "Perspectives/Debug"};
    EXPECT_TRUE(GetAppSetting(perspective, "WindowModeFullScreen").toBool());
    Restart();
    {
        TestMainWindow main;
        main.Start();
        EXPECT_TRUE(main.window.windowState() & Qt::WindowFullScreen);
        EXPECT_TRUE(main.visibleDocks().contains("Watches"));
        EXPECT_FALSE(main.visibleDocks().contains("Breakpoints"));
        EXPECT_EQ(main.layout.normalState, normalState);
        // Back to normal mode: the normal layout is still there to apply.
        main.window.setWindowState(Qt::WindowNoState);
        // The second argument is the state version. restoreState() applies nothing unless it
        // equals the version the state was saved with.
        main.window.restoreState(main.layout.normalState, 0);
        EXPECT_TRUE(main.visibleDocks().contains("Breakpoints"));
        EXPECT_FALSE(main.visibleDocks().contains("Watches"));
    }
}

TEST_F(MainWindowLayout, RenamedTableAndUnusableLayoutKeepTheDefaults)
{
    {
        TestMainWindow main;
        main.Start();
        main.table.horizontalHeader()->resizeSection(0, 177);
        main.Close();
    }
    const QStringList perspective{"AppData", "Perspectives/Debug"};
    // The entry with the null header must leave no state behind, and must not disturb the saving
    // of the others.
    EXPECT_TRUE(GetAppSetting(perspective, "TableHeaderState/No Header").toByteArray().isEmpty());
    // restoreState() rejects bytes that are not a saved layout, so the default docks are expected
    // below.
    SetAppSetting(perspective, "WindowState", QByteArray("not a layout"));
    Restart();
    TestMainWindow main;
    // Renamed before Start(), since the restore looks up the header by this name. The stored width
    // of 177 belongs to the old name and must not be applied.
    main.tableName = "Watched Data 2";
    const int defaultWidth = main.table.horizontalHeader()->sectionSize(0);
    main.Start();
    EXPECT_EQ(main.table.horizontalHeader()->sectionSize(0), defaultWidth);
    EXPECT_EQ(main.visibleDocks(), (QStringList{"Memory", "Registers", "dockWidgetConsole", "dockWidgetFunctions"}));
}

} // namespace

// The program's own main window loads the user's colours when it is built and
// saves them when it closes, so a chosen colour survives a restart.
TEST_F(MainWindowLayout, TheMainWindowKeepsTheUsersColoursAcrossARestart)
{
    const QColor chosen(0x12, 0x34, 0x56);
    // If the default were already this colour, the later comparisons would prove nothing.
    ASSERT_NE(GetDefaultApplicationColor(COLOR_CHANGE_LEVEL_1_BG), chosen);
    CMainWindow::Instance();
    SetApplicationColor(COLOR_CHANGE_LEVEL_1_BG, chosen, true);
    // Closing is the step that saves the colours, so it has to come before the instance is
    // deleted.
    CMainWindow::Instance()->close();
    CMainWindow::DeleteInstance();
    Restart();
    // The colours outlive the window within the process. Resetting them, and checking that the
    // chosen one is gone, leaves the settings file as its only source.
    ResetAppearance();
    EXPECT_NE(GetApplicationColor(COLOR_CHANGE_LEVEL_1_BG), chosen);
    CMainWindow::Instance();
    EXPECT_EQ(GetApplicationColor(COLOR_CHANGE_LEVEL_1_BG), chosen);
    CMainWindow::DeleteInstance();
    // Puts the default colours back so that later tests in the same process do not see the chosen
    // one.
    ResetAppearance();
}
