// The dock frame: size hint, closing through the catalogue, the window's
// shortcuts, the title bar and floating frames kept on the screen; and
// screenshots of a frame holding a window.
#include "UiTestSupport.h"

#include "commands/CommandDispatch.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/CDockWindow.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QtTest/qtestkeyboard.h>
#include <QTreeWidget>

using namespace ui_test;

namespace {

// A main window with one dock at the bottom that holds a TestWindow. The main window owns the
// dock, and the dock its window, through Qt's parent links, so the raw pointers are valid as long
// as this object lives and need no delete.
struct Framed {
    QMainWindow main;
    CDockWindow* dock = nullptr;
    TestWindow* window = nullptr;

    explicit Framed(const QString& name)
    {
        main.setObjectName("MainWindow");
        dock = new CDockWindow(&main);
        window = new TestWindow(dock, name);
        dock->setWidget(window);
        window->SetName(name);
        dock->setWindowTitle(name);
        main.setCentralWidget(new QWidget(&main));
        main.addDockWidget(Qt::BottomDockWidgetArea, dock);
        main.resize(640, 420);
    }
    // Kept apart from the constructor so that a test can finish its setup first, or never show the
    // window at all. The size hint test works without showing it.
    void Show()
    {
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
};

} // namespace

TEST(DockWindow, SizeHintFromTheSavedSize)
{
    Framed f("Watched Data");
    struct Case {
        QString line;
        QSize hint;
    };
    // The saved size counts only when both numbers are positive. With w=500, h=0 the width is
    // dropped as well, giving 300 by 300 and not 500 by 300; a negative width does the same to a
    // good height.
    for (const Case& c : {Case{"w=500, h=0", QSize(300, 300)}, Case{"w=500, h=240", QSize(500, 240)},
                          Case{"w=-5, h=240", QSize(300, 300)}}) {
        // The same window serves all cases, so the size of the previous case is cleared before the
        // next line is applied.
        f.window->ResetUserConfig();
        ApplyUserConfigStr(f.window, c.line);
        EXPECT_EQ(f.dock->sizeHint(), c.hint) << c.line.toStdString();
        EXPECT_EQ(f.window->sizeHint(), c.hint) << c.line.toStdString();
    }
    // A window without a dock and without a saved size falls back to the same 300 by 300.
    TestWindow loose(nullptr);
    EXPECT_EQ(loose.sizeHint(), QSize(300, 300));
    EXPECT_EQ(CDockWindow::GetTitleSizeHint(f.dock).height(), 38);
}

TEST(DockWindow, CloseRunsWindowCloseAndKeysReachTheWindow)
{
    Framed f("Watched Data");
    f.Show();
    command_test::CommandWindow commands;
    QStringList closed;
    // The arguments are joined with a bar, so a single clean name in the list proves one run with
    // exactly one argument, the window's name.
    commands.add(103, [&closed] { closed.append(GetCommandArguments(103).join('|')); });
    commands.link();

    // The close button leaves the frame open; the command's handler decides.
    f.dock->close();
    EXPECT_EQ(closed, QStringList{"Watched Data"});
    EXPECT_TRUE(f.dock->isVisible());

    // With the focus on the frame, a key equal to a shortcut of the window's
    // action list triggers it; other keys go nowhere.
    int hits = 0;
    // The action belongs to the window, not to the dock, so a hit below means the dock looked
    // through the window's actions.
    auto* action = new QAction(f.window);
    action->setShortcut(QKeySequence("Ctrl+Shift+K"));
    f.window->addAction(action);
    QObject::connect(action, &QAction::triggered, [&hits] { ++hits; });
    f.dock->setFocus();
    QTest::keyClick(f.dock, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(hits, 1);
    // The same key without Shift must not count: modifiers have to match exactly, and the hit
    // count stays at 1.
    QTest::keyClick(f.dock, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(hits, 1);
}

TEST(DockWindow, FocusHighlightsTheTitleBar)
{
    Framed f("Watched Data");
    auto* tree = new QTreeWidget(f.window);
    f.window->setCentralWidget(tree);
    auto* other = new QLabel("other");
    other->setFocusPolicy(Qt::StrongFocus);
    // This replaces the plain widget set by the constructor; QMainWindow deletes the old one and
    // takes ownership of the label, which is why the label was made without a parent.
    f.main.setCentralWidget(other);
    f.Show();
    // A widget has the keyboard focus only in the active window, so the window is activated before
    // any focus is moved.
    f.main.activateWindow();
    other->setFocus();
    UI_WAIT_FOR(other->hasFocus());
    EXPECT_FALSE(f.dock->IsHighlighted());
    // The focus goes to a child of the window, not to the window or the dock itself; the title bar
    // must light up for that too.
    tree->setFocus();
    UI_WAIT_FOR(f.window->HasFocus());
    EXPECT_TRUE(f.dock->IsHighlighted());
    EXPECT_EQ(f.dock->styleSheet(), QString::fromLatin1(CDockWindow::HighlightedStyleSheet));
    other->setFocus();
    UI_WAIT_FOR(!f.window->HasFocus());
    EXPECT_FALSE(f.dock->IsHighlighted());
}

TEST(DockWindow, FloatingFramesComeBackOntoTheScreen)
{
    // The available area leaves out space reserved by the desktop, such as a task bar, so it can
    // be smaller than the screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        int visiblePart; // pixels of the frame inside the screen, both axes
        bool centred;
    };
    // The two cases lie on either side of the limit: 20 visible pixels are too few and the frame
    // is centred, while 30 are enough and it stays put.
    for (const Case& c : {Case{20, true}, Case{30, false}}) {
        Framed f("Floating");
        f.Show();
        f.dock->setFloating(true);
        f.dock->resize(200, 150);
        f.dock->show();
        // QRect::right() is the last pixel inside, hence the + 1. With right() at 1919 and 20
        // visible pixels the frame starts at 1900 and covers 1900 to 1919.
        const QPoint outside(available.right() + 1 - c.visiblePart, available.bottom() + 1 - c.visiblePart);
        // The difference between the frame's corner and pos() is taken off, so that it is the
        // outer frame, not the content, that lands on the point.
        f.dock->move(outside - (f.dock->frameGeometry().topLeft() - f.dock->pos()));
        // The window system may move the frame later than the call, so the check waits for the
        // real position before the dock judges it.
        UI_WAIT_FOR(f.dock->frameGeometry().topLeft() == outside);
        // Called directly, so the test needs no real change of screens.
        f.dock->OnScreenCountChanged();
        const QRect frame = f.dock->frameGeometry();
        if (c.centred) {
            // The same integer halving as for the expected position, with QRect's inclusive edges;
            // another rounding could be off by a pixel.
            EXPECT_EQ(frame.left(), (available.left() + available.right()) / 2 - frame.width() / 2);
            EXPECT_EQ(frame.top(), (available.top() + available.bottom()) / 2 - frame.height() / 2);
        } else {
            EXPECT_EQ(frame.topLeft(), outside);
        }
        EXPECT_EQ(CDockWindow::GetDockArea(f.dock), DOCK_AREA_FLOATING);
    }
}

TEST(DockWindow, ScreenshotsOfTheTitleBarAndTheEmptyPage)
{
    struct Case {
        const char* name;
        WindowDeviceState state;
        QString title;
        QString button;
        bool highlighted;
    };
    // Starts from a halted state and swaps both flags, as the state keeps halted and running
    // separately.
    WindowDeviceState running = HaltedAt(0x1000);
    running.halted = false;
    running.running = true;
    const Case cases[] = {
        {"dock_empty_no_connection", WindowDeviceState(), "", "", false},
        {"dock_empty_halted_titled", HaltedAt(0x1000), "Watched Data - 3 expressions", "", false},
        {"dock_empty_running_button", running, "", "Add Expression", true},
    };
    for (const Case& c : cases) {
        // Declared before the frame, so the state is in place while the window is built and is
        // taken back only after the window is gone.
        const DeviceStateScope scope(c.state);
        Framed f("Watched Data");
        f.window->setCentralWidget(new QTreeWidget(f.window));
        // These settings only prepare what the window will report; UpdateContent below makes it
        // act on them.
        f.window->empty = true;
        f.window->buttonText = c.button;
        f.window->SetWindowTitle(c.title);
        f.Show();
        f.window->UpdateContent();
        f.dock->SetHighlighted(c.highlighted);
        f.main.repaint();
        UI_WAIT_FOR(!f.window->buttonFrame->isHidden());
        EXPECT_TRUE(f.window->centralWidget()->isHidden());
        // The empty page covers the whole window and the central widget is hidden under it, not
        // removed, so it can come back later.
        EXPECT_EQ(f.window->buttonFrame->geometry(), f.window->rect());
        EXPECT_EQ(f.window->labelEmptyWindow->text(), f.window->GetEmptyWindowText(DebugStateOf(c.state)));
        // New texts are laid out before they are drawn: nothing is cut off.
        EXPECT_GE(f.window->labelEmptyWindow->width(), f.window->labelEmptyWindow->sizeHint().width());
        if (!c.button.isEmpty()) {
            EXPECT_GE(f.window->buttonEmptyWindow->width(), f.window->buttonEmptyWindow->sizeHint().width());
        }
        EXPECT_FALSE(qtest_support::saveScreenshot(&f.main, "ui", c.name).isEmpty());

        // Content again: the page goes, the central widget returns.
        f.window->empty = false;
        // Changing the member alone switches nothing; the page goes only after this call.
        f.window->UpdateContent();
        f.main.repaint();
        EXPECT_FALSE(f.window->centralWidget()->isHidden());
        UI_WAIT_FOR(f.window->buttonFrame->isHidden());
    }
}
