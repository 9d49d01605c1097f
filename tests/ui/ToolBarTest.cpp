// Tool-bar placement lines: parsing, rows and columns, and the round trip.
#include "ui/CToolBar.h"

#include "UiTestSupport.h"

#include "commands/CommandDispatch.h"
#include "foundation/TextHelpers.h"
#include "tests/commands/CommandTestSupport.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QtTest/qtestsystem.h>

// One tool bar takes every line in turn, so each case starts from the values the case before it
// left. That order shows that an accepted line replaces the whole placement: after x=5 in the
// fifth case, the sixth has no x and reads back 0.
TEST(ToolBar, ApplyingPlacementLines)
{
    CToolBar debug;
    debug.setWindowTitle("Debug");
    struct Case {
        QString line;
        bool accepted;
        // Expected stored value, not the number in the line: Floating=1 is kept as 22, Floating=0
        // or unreadable text as 4, and a line without the entry gives 0.
        int floating;
        int x;
        int y;
    };
    const Case cases[] = {
        {"OpenToolbar=\"Debug\", Floating=1, x=10, y=20", true, 22, 10, 20},
        {"OpenToolbar=\"Debug\", Floating=0, x=1, y=0", true, 4, 1, 0},
        {"OpenToolbar=\"Debug\", Floating=abc, x=abc", true, 4, 0, 0},
        {"OpenToolbar=\"Debug\", x=3", true, 0, 3, 0}, // no Floating entry: 0
        {"OpenToolbar=\"Debug\", Floating=1, x=5 // x=9", true, 22, 5, 0},
        {"OpenToolbar=\"Debug\", Floating=1 # y=9", true, 22, 0, 0},
        {"  OpenToolbar=Debug  ,y=4", true, 0, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debug.ApplyPlacementStr(c.line), c.accepted) << c.line.toStdString();
        // Slot 0 holds the hash of the title; slots 1 to 3 follow as Floating, x and y.
        EXPECT_EQ(debug.GetPlacementValue(0), int(StringHash("Debug")));
        EXPECT_EQ(debug.GetPlacementValue(1), c.floating) << c.line.toStdString();
        EXPECT_EQ(debug.GetPlacementValue(2), c.x) << c.line.toStdString();
        EXPECT_EQ(debug.GetPlacementValue(3), c.y) << c.line.toStdString();
    }

    // Lines of other tool bars and window lines leave the values alone.
    ASSERT_TRUE(debug.ApplyPlacementStr("OpenToolbar=\"Debug\", Floating=1, x=7, y=8"));
    // The third line has the right title but is refused because OpenToolbar is not its first
    // entry. The lines carry x=1 or nothing, so a stray write would show against the 7.
    for (const QString& line : {QString("OpenWindow=\"Debug\", x=1"), QString("OpenToolbar=\"File\", x=1"),
                                QString("x=1, OpenToolbar=\"Debug\""), QString()}) {
        EXPECT_FALSE(debug.ApplyPlacementStr(line)) << line.toStdString();
        EXPECT_EQ(debug.GetPlacementValue(2), 7);
    }
    // A title holding "#" is cut off with the comment, so it never matches.
    CToolBar hashed;
    hashed.setWindowTitle("C#");
    EXPECT_FALSE(hashed.ApplyPlacementStr("OpenToolbar=\"C#\", x=1"));

    // Starting at -1 proves that both outputs are written: a bare "x" counts as key 2 with value
    // 0.
    int index = -1;
    int value = -1;
    EXPECT_FALSE(CToolBar::ParsePlacementItem("Width=3", index, value));
    EXPECT_TRUE(CToolBar::ParsePlacementItem("x", index, value));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(value, 0);
    // Keys end at 3, so 4 has no name.
    EXPECT_EQ(CToolBar::PlacementKeyName(4), "");
    // The text comes from the 4 passed in, which is written back as 0, although this tool bar
    // itself holds 22 by now.
    EXPECT_EQ(CToolBar::PlacementValueText(&debug, 1, 4), "0");
}

TEST(ToolBar, RowsAndColumnsOfDockedToolBarsRoundTrip)
{
    QMainWindow main;
    main.setObjectName("MainWindow");
    main.setCentralWidget(new QWidget(&main));
    // The main window is the parent and deletes the tool bars. The action gives each one some
    // content to lay out.
    auto make = [&main](const QString& title) {
        auto* bar = new CToolBar(&main);
        bar->setWindowTitle(title);
        bar->addAction(title);
        return bar;
    };
    CToolBar* file = make("File");
    CToolBar* view = make("View");
    CToolBar* debug = make("Debug");
    CToolBar* hidden = make("Breakpoints");
    main.addToolBar(file);
    main.addToolBar(view);
    main.addToolBarBreak();
    // Added ahead of Debug in the second row, so Debug would get x=1 if hidden tool bars were
    // counted.
    main.addToolBar(hidden);
    main.addToolBar(debug);
    hidden->hide();
    main.resize(800, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Rows are read from the laid-out positions, so wait until the break has really put Debug
    // below File.
    UI_WAIT_FOR(debug->pos().y() > file->pos().y());

    QString line;
    CToolBar::GetPlacementStr(file, line);
    EXPECT_EQ(line, "OpenToolbar=\"File\", Floating=0, x=0, y=0");
    CToolBar::GetPlacementStr(view, line);
    EXPECT_EQ(line, "OpenToolbar=\"View\", Floating=0, x=1, y=0");
    // The hidden tool bar takes no row of its own.
    CToolBar::GetPlacementStr(debug, line);
    EXPECT_EQ(line, "OpenToolbar=\"Debug\", Floating=0, x=0, y=1");
    // The hidden tool bar is still found, while the row positions cover just the two visible rows.
    EXPECT_EQ(FindToolBars().size(), 4);
    EXPECT_EQ(ToolBarRowPositions().size(), 2);

    // The written line is accepted by its own tool bar only.
    EXPECT_TRUE(debug->ApplyPlacementStr(line));
    EXPECT_EQ(debug->GetPlacementValue(1), 4);
    EXPECT_EQ(debug->GetPlacementValue(3), 1);
    EXPECT_FALSE(view->ApplyPlacementStr(line));

    // Closing a tool bar runs Toolbar.Close with its title.
    command_test::CommandWindow commands;
    QStringList closed;
    commands.add(119, [&closed] { closed.append(GetCommandArguments(119).join('|')); });
    commands.link();
    view->close();
    // The handler only records its arguments, so a lone "View" shows that the title is the single
    // argument. The tool bar stays visible because closing leaves the hiding to the command.
    EXPECT_EQ(closed, QStringList{"View"});
    EXPECT_TRUE(view->isVisible());
}
