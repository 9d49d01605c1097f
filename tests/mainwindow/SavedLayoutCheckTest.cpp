// The check of a stored window layout before Qt restores it: layouts Qt
// wrote pass with their docks; damaged ones (a dock area out of range made
// Qt write out of bounds at every start) are refused, and a start with one
// shows the default layout and says why. Whatever the check lets through,
// Qt restores (the suite runs under the address sanitizer too).
#include "foundation/AppSettings.h"
#include "foundation/ConsoleHooks.h"
#include "mainwindow/MainWindowLayout.h"
#include "mainwindow/SavedLayoutCheck.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDockWidget>
#include <QIODevice>
#include <QMainWindow>
#include <QMap>
#include <QToolBar>

#include <functional>

namespace {

QStringList& LayoutConsoleLines()
{
    static QStringList lines;
    return lines;
}

// A main window with tool bars and docks in several areas: one split, two
// tabbed, one floating.
struct LayoutWindow {
    LayoutWindow()
        : layout(&window)
    {
        window.setObjectName("MainWindow");
        window.setCentralWidget(new QWidget);
        for (const char* name : {"toolBarFile", "toolBarView", "toolBarDebug", "toolBarBreakpoints"}) {
            auto* bar = new QToolBar(name, &window);
            bar->setObjectName(name);
            window.addToolBar(Qt::TopToolBarArea, bar);
        }
        for (const char* name : {"Memory", "Registers", "dockWidgetConsole", "dockWidgetFunctions", "Watches",
                 "Breakpoints"}) {
            auto* dock = new QDockWidget(name, &window);
            dock->setObjectName(name);
            dock->setWidget(new QWidget);
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
            docks.insert(name, dock);
        }
        layout.defaultDocks = {docks["Memory"], docks["Registers"], docks["dockWidgetConsole"],
            docks["dockWidgetFunctions"]};
    }
    // Docks in three areas, split, tabbed and floating.
    QByteArray Arranged()
    {
        window.addDockWidget(Qt::BottomDockWidgetArea, docks["dockWidgetConsole"]);
        window.addDockWidget(Qt::RightDockWidgetArea, docks["Watches"]);
        window.splitDockWidget(docks["Memory"], docks["Registers"], Qt::Horizontal);
        window.tabifyDockWidget(docks["Watches"], docks["dockWidgetFunctions"]);
        docks["Breakpoints"]->setFloating(true);
        window.addToolBarBreak();
        for (QDockWidget* dock : std::as_const(docks))
            dock->show();
        docks["Breakpoints"]->hide();
        return window.saveState(0);
    }
    QStringList VisibleDocks() const
    {
        QStringList names;
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            if (!it.value()->isHidden())
                names.append(it.key());
        }
        names.sort();
        return names;
    }

    QMainWindow window;
    CMainWindowLayout layout;
    QMap<QString, QDockWidget*> docks;
};

// A layout written field by field as Qt writes it: one dock area with a
// sequence of docks, the corners; each case changes one field.
struct LayoutFields {
    qint32 version = 0;
    qint32 areaCount = 1;
    qint32 area = 0;
    quint8 areaMarker = 0xfc;
    quint8 orientation = 2;
    qint32 itemCount = 1;
    quint32 nameBytes = 12;
    quint8 flags = 1;
    qint32 size = 200;
    qint32 corner = Qt::LeftDockWidgetArea;
    int nesting = 0;
    QByteArray tail;
};

QByteArray WriteLayout(const LayoutFields& f)
{
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out << qint32(0xff) << f.version << quint8(0xfd) << f.areaCount << f.area << qint32(300) << qint32(400);
    for (int i = 0; i < f.nesting; ++i)
        out << quint8(0xfc) << quint8(2) << qint32(1) << quint8(0xfc) << qint32(0) << qint32(100) << qint32(0)
            << qint32(0);
    out << f.areaMarker << f.orientation << f.itemCount << quint8(0xfb) << f.nameBytes;
    for (char c : QByteArray("Memory"))
        out << quint8(0) << quint8(c);
    out << f.flags << qint32(0) << f.size << qint32(0) << qint32(0);
    out << qint32(600) << qint32(400);
    for (int i = 0; i < 4; ++i)
        out << f.corner;
    out.writeRawData(f.tail.constData(), int(f.tail.size()));
    return state;
}

TEST(SavedLayoutCheck, LayoutsQtWritesPassWithTheirDocks)
{
    LayoutWindow main;
    const QByteArray state = main.Arranged();
    QString why;
    ASSERT_TRUE(IsSoundSavedLayout(state, 0, &why)) << why.toStdString();
    EXPECT_FALSE(IsSoundSavedLayout(state, 1)) << "another version number";
    QStringList names;
    QStringList shown;
    for (const SavedLayoutDock& dock : SavedLayoutDocks(state, 0)) {
        names << dock.name;
        if (dock.visible)
            shown << dock.name;
    }
    names.sort();
    shown.sort();
    EXPECT_EQ(names, QStringList(main.docks.keys()));
    EXPECT_EQ(shown, main.VisibleDocks());
    EXPECT_TRUE(IsSoundSavedLayout(WriteLayout({}), 0));
    EXPECT_TRUE(IsSoundSavedLayout(WriteLayout({.nesting = 8}), 0));

    // A layout cut short is refused unless the cut falls between its
    // records (after the version, after the docks), where Qt takes it too.
    QList<qsizetype> between;
    for (qsizetype n = 0; n < state.size(); ++n) {
        if (IsSoundSavedLayout(state.left(n), 0))
            between.append(n);
    }
    ASSERT_EQ(between.size(), 2);
    EXPECT_EQ(between[0], 8);
    EXPECT_EQ(state[between[1]], '\xfc') << "the tool-bar record follows";
}

TEST(SavedLayoutCheck, DamagedLayoutsAreRefused)
{
    const struct {
        const char* name;
        LayoutFields fields;
        const char* why;
    } cases[] = {
        {"dock area far out of range", {.area = 0x100000}, "dock area out of range"},
        {"dock area 4", {.area = 4}, "dock area out of range"},
        {"negative dock area", {.area = -1}, "dock area out of range"},
        {"five dock areas", {.areaCount = 5}, "count out of range"},
        {"unknown area record", {.areaMarker = 0x17}, "unknown dock record"},
        {"orientation", {.orientation = 3}, "unknown orientation"},
        {"item count", {.itemCount = 100000}, "count out of range"},
        {"negative item count", {.itemCount = -2}, "count out of range"},
        {"odd name length", {.nameBytes = 11}, "name of a bad length"},
        {"name longer than the layout", {.nameBytes = 0x7ffffffe}, "name of a bad length"},
        {"dock flags", {.flags = 0x80}, "unknown dock flags"},
        {"dock size", {.size = 0x7fffffff}, "size out of range"},
        {"corner", {.corner = 3}, "corner to no dock area"},
        {"nesting", {.nesting = 40}, "nests too deep"},
        {"unknown record", {.tail = QByteArray(1, '\x42')}, "unknown or repeated record"},
        {"second dock record", {.tail = QByteArray("\xfd\0\0\0\0", 5)}, "unknown or repeated record"},
        {"record cut short", {.tail = QByteArray("\xfe\0\0\0", 4)}, "ends early"},
        {"tool-bar area", {.tail = QByteArray("\xfe\0\0\0\x01\0\0\0\x09", 9)}, "tool-bar area out of range"},
        {"version", {.version = 3}, "another version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_FALSE(IsSoundSavedLayout(WriteLayout(c.fields), 0, &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_TRUE(SavedLayoutDocks(WriteLayout(c.fields), 0).isEmpty());
    }
    EXPECT_FALSE(IsSoundSavedLayout(QByteArray("not a layout"), 0));
    EXPECT_FALSE(IsSoundSavedLayout(QByteArray(), 0));
}

// Each byte of a layout Qt wrote set to a few values, the record markers
// among them: what passes the check Qt restores.
TEST(SavedLayoutCheck, WhatPassesQtRestores)
{
    LayoutWindow main;
    const QByteArray state = main.Arranged();
    int passed = 0;
    for (qsizetype at = 0; at < state.size(); ++at) {
        for (const char value : {'\x00', '\x04', '\x7f', '\xfa', '\xfc', '\xff'}) {
            QByteArray changed = state;
            changed[at] = value;
            if (changed == state || !IsSoundSavedLayout(changed, 0))
                continue;
            ++passed;
            main.window.restoreState(changed, 0);
        }
    }
    EXPECT_GT(passed, 0);
    EXPECT_TRUE(main.window.restoreState(state, 0));
}

class DamagedSavedLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        LayoutConsoleLines().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { LayoutConsoleLines().append(text); });
    }
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        ClearAppSettings();
    }
};

// The layout of the crash (a dock area far out of range), stored for normal
// and for full-screen mode: the default layout shows, the warning says
// why, and neither layout stays for the switch between the modes.
TEST_F(DamagedSavedLayout, StartShowsTheDefaultLayout)
{
    const QStringList perspective{"AppData", "Perspectives/Debug"};
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen);
        LayoutConsoleLines().clear();
        SetAppSetting(perspective, "WindowModeFullScreen", fullScreen);
        SetAppSetting(perspective, "WindowState", WriteLayout({.area = 0x100000}));
        SetAppSetting(perspective, "WindowStateFullScreenMode", WriteLayout({.area = 0x100000}));
        LayoutWindow main;
        main.layout.RestorePerspective();
        EXPECT_EQ(main.VisibleDocks(),
            (QStringList{"Memory", "Registers", "dockWidgetConsole", "dockWidgetFunctions"}));
        EXPECT_TRUE(main.layout.normalState.isEmpty());
        EXPECT_TRUE(main.layout.fullScreenState.isEmpty());
        const QStringList told = LayoutConsoleLines().filter("The saved window layout is damaged");
        ASSERT_EQ(told.size(), 2) << LayoutConsoleLines().join('\n').toStdString();
        EXPECT_TRUE(told[0].contains("dock area out of range")) << told[0].toStdString();
        EXPECT_TRUE(told[0].endsWith("the default layout is used")) << told[0].toStdString();
    }
}

} // namespace
