// The welcome screen: the choice each button, key and menu entry records,
// and a screen closed without a choice starting with an empty project.
#include "UiTestSupport.h"

#include "tests/support/Screenshot.h"
#include "ui/CWelcomeScreen.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Each test builds a fresh screen, drives it with keys, clicks, menu entries or the modal runner,
// and reads back the recorded choice and path. Two layers are told apart: the dialog keeps
// CHOICE_NONE when it is left unanswered, and RunWelcomeScreen turns that into CHOICE_START_EMPTY.
// Since the runner does not return while the screen is open, its test answers from inside a global
// hook, which has to be cleared again at the end.
const QStringList kRecent = {"/home/u/blinky/blinky.tqproj", "/home/u/uart/uart.tqproj"};

// Widgets come first, then their connections, then the recent paths, which fill the menu and
// decide whether the drop-down is enabled. The caller owns the result.
std::unique_ptr<CWelcomeScreen> Screen(const QStringList& recent)
{
    auto screen = std::make_unique<CWelcomeScreen>();
    screen->InitUi();
    screen->ConnectSignals();
    screen->SetRecentProjects(recent);
    return screen;
}

// Shown (not run modally) and active, so that its keys reach it.
void ShowActive(CWelcomeScreen& screen)
{
    screen.show();
    screen.activateWindow();
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test goes on after a failure here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
}

} // namespace

TEST(WelcomeScreen, ButtonsKeysAndTheRecentMenu)
{
    {
        auto screen = Screen(kRecent);
        EXPECT_EQ(screen->GetChoice(), CWelcomeScreen::CHOICE_NONE);
        ShowActive(*screen);
        EXPECT_EQ(QApplication::focusWidget(), screen->ui.buttonLoadRecent);
        QTest::keyClick(screen.get(), Qt::Key_Return);
        // The choice is read after the screen has gone from view, so closing may hide the object
        // but must not delete it.
        UI_WAIT_FOR(!screen->isVisible());
        EXPECT_EQ(screen->GetChoice(), CWelcomeScreen::CHOICE_OPEN_RECENT);
        EXPECT_EQ(screen->GetRecentProject(), kRecent[0]);
    }
    struct Case {
        Qt::Key key;
        int choice;
    };
    for (const Case& c : {Case{Qt::Key_E, CWelcomeScreen::CHOICE_START_EMPTY},
                          Case{Qt::Key_N, CWelcomeScreen::CHOICE_CREATE_NEW},
                          Case{Qt::Key_O, CWelcomeScreen::CHOICE_OPEN_EXISTING},
                          Case{Qt::Key_R, CWelcomeScreen::CHOICE_OPEN_RECENT}}) {
        SCOPED_TRACE(c.key);
        // A choice closes the screen and stays recorded, so each key gets a new one.
        auto screen = Screen(kRecent);
        ShowActive(*screen);
        QTest::keyClick(screen.get(), c.key); // a plain letter, no modifier
        UI_WAIT_FOR(!screen->isVisible());
        EXPECT_EQ(screen->GetChoice(), c.choice);
    }

    // The drop-down lists the paths in order; the second entry picks the
    // second path.
    auto screen = Screen(kRecent);
    EXPECT_TRUE(screen->ui.buttonDropDown->isEnabled());
    ASSERT_EQ(screen->recentMenu->actions().size(), 2);
    EXPECT_EQ(screen->recentMenu->actions()[0]->text(), kRecent[0]);
    // trigger() fires the entry without opening the menu; the choice is recorded before it
    // returns, so nothing has to be waited for.
    screen->recentMenu->actions()[1]->trigger();
    EXPECT_EQ(screen->GetChoice(), CWelcomeScreen::CHOICE_OPEN_RECENT);
    EXPECT_EQ(screen->GetRecentProject(), kRecent[1]);

    // Without recent projects: no drop-down, and "Open Recent" starts empty.
    auto empty = Screen({});
    EXPECT_FALSE(empty->ui.buttonDropDown->isEnabled());
    empty->ui.buttonLoadRecent->click();
    EXPECT_EQ(empty->GetChoice(), CWelcomeScreen::CHOICE_START_EMPTY);
}

TEST(WelcomeScreen, ClosedWithoutAChoiceStartsEmpty)
{
    const std::function<void(CDialog&)> replies[] = {
        [](CDialog& d) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent returns after the dialog has handled the key, so the result can be read on
            // the next line.
            QCoreApplication::sendEvent(&d, &escape);
            EXPECT_EQ(d.GetResult(), 2);
        },
        [](CDialog& d) { d.close(); },
    };
    for (const auto& reply : replies) {
        CWelcomeScreen* seen = nullptr;
        // The hook captures locals by reference, so it must be replaced before they go out of
        // scope; the next pass or the call after the loop does that.
        SetDialogAnswerHook([&](CDialog& d) {
            seen = qobject_cast<CWelcomeScreen*>(&d);
            ASSERT_TRUE(seen);
            reply(d);
            EXPECT_EQ(seen->GetChoice(), CWelcomeScreen::CHOICE_NONE);
        });
        const WelcomeChoice choice = RunWelcomeScreen(nullptr, kRecent);
        // Proves that the hook ran at all; the pointer is only compared, not followed.
        EXPECT_TRUE(seen);
        EXPECT_EQ(choice.choice, CWelcomeScreen::CHOICE_START_EMPTY);
        EXPECT_TRUE(choice.recentProject.isEmpty());
    }
    SetDialogAnswerHook([](CDialog& d) { static_cast<CWelcomeScreen&>(d).recentMenu->actions()[1]->trigger(); });
    const WelcomeChoice picked = RunWelcomeScreen(nullptr, kRecent);
    EXPECT_EQ(picked.choice, CWelcomeScreen::CHOICE_OPEN_RECENT);
    EXPECT_EQ(picked.recentProject, kRecent[1]);
    // Without this, dialogs of later tests in the same process would still be answered by the last
    // hook.
    SetDialogAnswerHook({});
}

TEST(WelcomeScreen, SizeAndScreenshot)
{
    auto screen = Screen(kRecent);
    // Its layout's least height, and a tenth wider than laid out.
    EXPECT_EQ(screen->height(), screen->layout()->minimumSize().height());
    EXPECT_GT(screen->width(), screen->layout()->minimumSize().width());
    screen->SetFont(QApplication::font());
    EXPECT_TRUE(screen->ui.labelTitle->font().bold());
    EXPECT_FALSE(screen->ui.labelSubTitle->font().bold());
    // Three text lines in the font just set, less one pixel of tolerance: a font height of 16
    // gives 48, and 47 still passes.
    const int h = 3 * QFontMetrics(screen->ui.buttonCreateNew->font()).height();
    EXPECT_GE(screen->ui.buttonStartEmpty->minimumHeight(), h - 1);
    screen->show();
    UI_WAIT_FOR(screen->isVisible());
    EXPECT_FALSE(qtest_support::saveScreenshot(screen.get(), "dialogs", "welcome_screen").isEmpty());
    screen->close();
}
