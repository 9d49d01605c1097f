// A window's line in the project's user file: applying it, writing it and
// the round trip through the file.
#include "UiTestSupport.h"

#include "commands/CUserFile.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/CDockWindow.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest/qtestsystem.h>

using namespace ui_test;

namespace {

// Checks both directions of a window's user settings: its live state written as an OpenWindow
// line, and such a line read back into stored values. UserFileOf supplies the lines through a
// temporary file, and DockHost supplies live geometry from a shown main window.
// GetUserSettingValue takes true for the stored value and false for the live one, so the round
// trip compares a reader's true with the writer's false. Tests that write lines first set
// PREF_SESSION_SAVE_FLAGS, a program-wide value that decides whether layout entries come from the
// dock or from the file.
CUserFile UserFileOf(const QTemporaryDir& dir, const QStringList& lines)
{
    // Calls with the same dir use the same path, so a test that makes a second file works only
    // with the newer object from then on.
    const QString path = dir.filePath("p.tqproj.user");
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(WriteUserFileLines(path, lines));
    return CUserFile(path);
}

// The flags are signed so that a caller can pass -1, which the cast to U64 turns into all bits
// set. A failed ASSERT leaves only this helper; the calling test goes on.
void SetSessionSaveFlags(I64 flags)
{
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_SESSION_SAVE_FLAGS), U64(flags), false), 0);
}

// A main window with docked frames, shown.
struct DockHost {
    // Owns the docks as Qt children, and each dock owns its window. The two lists only point to
    // them, and docks[i] holds windows[i].
    QMainWindow main;
    QList<CDockWindow*> docks;
    QList<TestWindow*> windows;

    TestWindow* Add(const QString& name, Qt::DockWidgetArea area)
    {
        auto* dock = new CDockWindow(&main);
        auto* window = new TestWindow(dock, name);
        dock->setWidget(window);
        window->SetName(name);
        main.addDockWidget(area, dock);
        docks.append(dock);
        windows.append(window);
        return window;
    }
    void Show()
    {
        main.setCentralWidget(new QWidget(&main));
        main.resize(1000, 700);
        main.show();
        // The tests compare positions and sizes, which the main window's layout settles once it is
        // shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
};

} // namespace

TEST(WindowUserSettings, ApplyingALine)
{
    TestWindow memory(nullptr, "Memory 1");
    QTemporaryDir dir;
    const CUserFile file = UserFileOf(dir, {"OpenWindow=\"Console\", DockArea=RIGHT",
                                           "OpenWindow=\"Memory1\", DockArea=left, w=500"});
    // The former name finds the line.
    EXPECT_EQ(memory.GetUserConfigLineNo(file), 1);
    // The result counts the entries applied: OpenWindow, DockArea and w make 3. The lower-case
    // "left" is accepted as a value.
    EXPECT_EQ(ApplyUserConfigStr(&memory, file.UserFileLineAt(1)), 3);
    EXPECT_EQ(memory.GetUserSettingValue(USER_SETTING_DOCK_AREA, true), DOCK_AREA_LEFT);
    EXPECT_EQ(memory.GetUserSettingValue(USER_SETTING_W, true), 500);
    // The stored number is the hash of the name in the line, "Memory1", not of the window's
    // present name "Memory 1".
    EXPECT_EQ(memory.GetUserSettingValue(USER_SETTING_OPEN_WINDOW, true), int(StringHash("Memory1")));

    struct Case {
        QString line;
        int applied;
        int id;
        int value;
    };
    // Area words are found inside the value in either case, and BOTTOM wins over LEFT. "Top"
    // counts as applied but leaves 0. A number ends at a second equals sign, so "x=1=2" gives 1,
    // and a bare "x" or a value that is no number counts as applied with 0.
    const Case cases[] = {
        {"DockArea=Top", 1, USER_SETTING_DOCK_AREA, 0},
        {"DockArea=xFLOATINGx", 1, USER_SETTING_DOCK_AREA, DOCK_AREA_FLOATING},
        {"DockArea=BOTTOMLEFT", 1, USER_SETTING_DOCK_AREA, DOCK_AREA_BOTTOM},
        {"dockarea=LEFT", 0, USER_SETTING_DOCK_AREA, 0}, // names keep their case
        {"w=abc", 1, USER_SETTING_W, 0},
        {"x", 1, USER_SETTING_X, 0},
        {"x=1=2", 1, USER_SETTING_X, 1},
        {" y = 7 ", 1, USER_SETTING_Y, 7},
        {"h=\"12\"", 1, USER_SETTING_H, 12},
        {"DisplayFormat=16", 1, USER_SETTING_DISPLAY_FORMAT, 16},
        {"Unknown=1,,", 0, USER_SETTING_X, 0},
    };
    for (const Case& c : cases) {
        // Without the reset a value would carry over: "x=1=2" leaves 1 in x, while the later
        // "Unknown" line expects 0 there.
        memory.ResetUserConfig();
        EXPECT_EQ(ApplyUserConfigStr(&memory, c.line), c.applied) << c.line.toStdString();
        EXPECT_EQ(memory.GetUserSettingValue(c.id, true), c.value) << c.line.toStdString();
    }

    // The expected states alternate on, off, on, off, so a call that changed nothing would be
    // noticed. Quotes around a value are dropped, and an unknown word such as "maybe" means off.
    for (const auto& [text, on] : {std::pair<QString, bool>{"enabled", true}, {"maybe", false}, {"\"yes\"", true},
                                    {"0", false}}) {
        memory.SetUserSetting("FilterBarShown", text);
        EXPECT_EQ(memory.TestFlag(WF_FILTER_BAR_SHOWN), on) << text.toStdString();
        memory.SetUserSetting("ToolBarShown", text);
        EXPECT_EQ(memory.actionWinShowToolbar->isChecked(), on) << text.toStdString();
    }
    EXPECT_EQ(memory.GetUserSetting("ToolBarShown"), USER_SETTING_TOOL_BAR_SHOWN);
    EXPECT_EQ(memory.GetUserSetting("toolbarshown"), -1);
    EXPECT_EQ(memory.GetUserSettingValue(150, true), 0);
}

TEST(WindowUserSettings, DockedPositionsAreColumnsAndRows)
{
    DockHost host;
    TestWindow* left = host.Add("Left", Qt::BottomDockWidgetArea);
    TestWindow* middle = host.Add("Middle", Qt::BottomDockWidgetArea);
    TestWindow* tabbed = host.Add("Tabbed", Qt::BottomDockWidgetArea);
    TestWindow* side = host.Add("Side", Qt::RightDockWidgetArea);
    // Splitting first and tabbing second turns the three bottom docks into two columns: Left, then
    // Middle and Tabbed together. Qt puts the second dock of tabifyDockWidget on top, so Tabbed is
    // the one shown.
    host.main.splitDockWidget(host.docks[0], host.docks[1], Qt::Horizontal);
    host.main.tabifyDockWidget(host.docks[1], host.docks[2]);
    host.Show();
    // The tab not shown lies at a negative position.
    UI_WAIT_FOR(host.docks[2]->frameGeometry().x() > 0 && host.docks[1]->frameGeometry().x() < 0);

    // Side by side at x 0, 300 and 300 (two tabbed): columns 0, 1 and 1.
    EXPECT_EQ(left->GetUserSettingValue(USER_SETTING_X, false), 0);
    EXPECT_EQ(middle->GetUserSettingValue(USER_SETTING_X, false), 1);
    EXPECT_EQ(tabbed->GetUserSettingValue(USER_SETTING_X, false), 1);
    EXPECT_EQ(left->GetUserSettingValue(USER_SETTING_Y, false), 0);
    EXPECT_EQ(left->GetUserSettingValue(USER_SETTING_DOCK_AREA, false), DOCK_AREA_BOTTOM);
    EXPECT_EQ(side->GetUserSettingValue(USER_SETTING_DOCK_AREA, false), DOCK_AREA_RIGHT);
    // Columns are counted within one dock area: Side's left edge lies far into the main window,
    // yet it is the first column on the right.
    EXPECT_EQ(side->GetUserSettingValue(USER_SETTING_X, false), 0);
    EXPECT_EQ(left->GetUserSettingValue(USER_SETTING_W, false), host.docks[0]->frameGeometry().width());

    // The tab behind the shown one is open but not visible.
    EXPECT_FALSE(middle->IsVisible());
    EXPECT_TRUE(middle->IsObscured());
    EXPECT_TRUE(middle->IsOpen());
    EXPECT_TRUE(tabbed->IsVisible());
    // It is written with its shown partner's place and size.
    EXPECT_EQ(middle->GetUserSettingValue(USER_SETTING_W, false), host.docks[2]->frameGeometry().width());
    EXPECT_EQ(middle->GetUserSettingValue(USER_SETTING_Y, false), 0);
}

TEST(WindowUserSettings, WritingTheLine)
{
    SetSessionSaveFlags(0);
    DockHost host;
    TestWindow* console = host.Add("Console", Qt::BottomDockWidgetArea);
    TestWindow* memory = host.Add("Memory 1", Qt::RightDockWidgetArea);
    TestWindow closed(nullptr, "Closed");
    host.Show();
    // Set on one window only, so that the written lines must differ in ToolBarShown.
    memory->SetFlag(WF_TOOL_BAR_SHOWN, true);

    QTemporaryDir dir;
    const CUserFile none = UserFileOf(dir, {});
    // The frame's size depends on style and platform, so the expected text takes it from the dock
    // itself.
    const QString w = QString::number(host.docks[0]->frameGeometry().width());
    const QString h = QString::number(host.docks[0]->frameGeometry().height());
    EXPECT_EQ(console->GetUserConfigStr(none),
              "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=" + w + ", h=" + h
                  + ", FilterBarShown=0, ToolBarShown=0");
    // A window without a dock gives an empty string, not a line with just its name.
    EXPECT_TRUE(closed.GetUserConfigStr(none).isEmpty());

    // A dock area outside left, right, bottom and floating writes no entry.
    QMainWindow top;
    auto* topDock = new CDockWindow(&top);
    auto* topWindow = new TestWindow(topDock, "Top");
    topDock->setWidget(topWindow);
    topDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    top.addDockWidget(Qt::TopDockWidgetArea, topDock);
    top.setCentralWidget(new QWidget(&top));
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    EXPECT_FALSE(topWindow->GetUserConfigStr(none).contains("DockArea")) << topWindow->GetUserConfigStr(none).toStdString();

    // With the layout excluded, the layout entries repeat the file, exactly
    // by name ("w" is not the window name that "OpenWindow" contains).
    SetSessionSaveFlags(1);
    // The file says BOTTOM while the live dock is on the right, so the result shows which of the
    // two was used.
    const CUserFile old = UserFileOf(dir, {"OpenWindow=\"Memory 1\", DockArea=BOTTOM, x=2, y=1, w=400, h=300"});
    EXPECT_EQ(memory->GetUserConfigStr(old),
              "OpenWindow=\"Memory 1\", DockArea=BOTTOM, x=2, y=1, w=400, h=300, FilterBarShown=0, ToolBarShown=1");
    // Console has no line in this file, so there is nothing to repeat and the layout entries are
    // left out. The two bar entries still come from the live window.
    EXPECT_EQ(console->GetUserConfigStr(old), "OpenWindow=\"Console\", FilterBarShown=0, ToolBarShown=0");
    // All bits set must exclude the layout just as the value 1 does, so the flag cannot be
    // compared with 1 as a whole.
    SetSessionSaveFlags(-1);
    EXPECT_EQ(console->GetUserConfigStr(old), "OpenWindow=\"Console\", FilterBarShown=0, ToolBarShown=0");
    // The value outlives this test, so it is put back to 0 for those that follow.
    SetSessionSaveFlags(0);
}

TEST(WindowUserSettings, LinesRoundTripThroughTheFile)
{
    SetSessionSaveFlags(0);
    DockHost host;
    host.Add("Source", Qt::LeftDockWidgetArea);
    host.Add("Watched Data", Qt::RightDockWidgetArea);
    host.Add("Break & Tracepoints", Qt::BottomDockWidgetArea);
    host.Show();
    // One setting that is on, so that the comparison below is not merely between zeros.
    host.windows[1]->SetFlag(WF_FILTER_BAR_SHOWN, true);

    QTemporaryDir dir;
    const QString path = dir.filePath("p.tqproj.user");
    QStringList lines = {"Breakpoint=main.c:12", "OpenToolbar=\"Debug\", Floating=0, x=1, y=0"};
    // The file is not written until after this loop. With flags 0 the layout comes from the docks,
    // so nothing is needed from it here.
    for (TestWindow* window : host.windows)
        lines.append(window->GetUserConfigStr(CUserFile(path)));
    ASSERT_TRUE(WriteUserFileLines(path, lines));

    // A fresh set of windows reads back what the live ones wrote.
    const CUserFile file(path);
    for (TestWindow* window : host.windows) {
        // It has no dock, so the values it reports can come only from the line found under its
        // name.
        TestWindow reader(nullptr, window->GetName());
        reader.ResetUserConfig();
        reader.ConfigureUser(file);
        for (int id : {USER_SETTING_DOCK_AREA, USER_SETTING_X, USER_SETTING_Y, USER_SETTING_W, USER_SETTING_H,
                       USER_SETTING_FILTER_BAR_SHOWN, USER_SETTING_TOOL_BAR_SHOWN})
            EXPECT_EQ(reader.GetUserSettingValue(id, true), window->GetUserSettingValue(id, false))
                << window->GetName().toStdString() << " " << id;
        EXPECT_EQ(reader.GetUserSettingValue(USER_SETTING_OPEN_WINDOW, true), int(StringHash(window->GetName())));
        // Reading the line also sets the window's flag; it does not just store the number.
        EXPECT_EQ(reader.TestFlag(WF_FILTER_BAR_SHOWN), window->TestFlag(WF_FILTER_BAR_SHOWN));
        // The frame asks for the saved size.
        CDockWindow frame;
        auto* inner = new TestWindow(&frame, window->GetName());
        frame.setWidget(inner);
        // The name must be set before ConfigureUser, which finds the line by it.
        inner->SetName(window->GetName());
        inner->ConfigureUser(file);
        EXPECT_EQ(frame.sizeHint(), window->GetDock()->frameGeometry().size());
    }
    // The other kinds of line are kept, sorted by key.
    EXPECT_EQ(file.UserFileLineAt(0), "Breakpoint=main.c:12");
    // One line for each window of the host.
    EXPECT_EQ(file.GetUserFileLinesWithPrefix("OpenWindow").size(), 3);
    EXPECT_EQ(file.GetUserFileLinesWithPrefix("OpenToolbar").size(), 1);
}
