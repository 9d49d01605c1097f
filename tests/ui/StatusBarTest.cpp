// The status bar: values applied at the timer's tick, progress states, the
// temporary message moved into the status label, and the cancel flag.
#include "UiTestSupport.h"

#include "tests/support/Screenshot.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusTipEvent>

namespace {

// The single status bar in a main window, ticked on demand: each test runs
// the timer's time-out itself where it needs a tick.
class StatusBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window = new QMainWindow;
        bar = CStatusBar::Instance(window);
        window->setStatusBar(bar);
        bar->setSizeGripEnabled(false);
        window->resize(800, 120);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    static void TearDownTestSuite()
    {
        delete window; // and the bar with it: a later Instance() makes a new one
        window = nullptr;
    }
    void SetUp() override
    {
        // A clean state after the previous test.
        bar->EndProgress();
        bar->SetStatusMessage("Ready");
        bar->showMessage(QString());
        bar->progressMessage.clear();
        bar->tempMessage.clear();
        Tick();
    }
    static void Tick()
    {
        bar->updateTimer->stop();
        bar->OnTimerTimeout();
    }
    static void Shot(const char* name)
    {
        // The labels' new texts lay out at the next pass of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        EXPECT_FALSE(qtest_support::saveScreenshot(bar, "status_bar", name).isEmpty());
    }
    static bool BarShown() { return !bar->ui.progressBar->isHidden(); }
    static QString Status() { return bar->ui.labelStatus->text(); }

    static inline QMainWindow* window = nullptr;
    static inline CStatusBar* bar = nullptr;
};

} // namespace

TEST_F(StatusBarTest, FirstTickAndOneTickForABurst)
{
    EXPECT_EQ(CStatusBar::Instance(nullptr), bar);
    EXPECT_EQ(Status(), "Ready");
    EXPECT_EQ(bar->ui.labelWindowStatus->text(), "Ln 0  Ch 0");
    EXPECT_EQ(bar->ui.labelConnectionInfo->text(), "Disconnected");
    EXPECT_FALSE(BarShown());
    Shot("idle");

    bar->SetStatusMessage("one");
    EXPECT_TRUE(bar->updateTimer->isActive());
    EXPECT_EQ(Status(), "Ready"); // only stored
    bar->SetStatusMessage("two");
    bar->SetStatusMessage("three");
    UI_WAIT_FOR(Status() == "three");
    // The text already pending does not start the timer.
    bar->SetStatusMessage("three");
    EXPECT_FALSE(bar->updateTimer->isActive());

    bar->SetConnectionInfo("Connected to Cortex-M4 (SWD 4 MHz)");
    bar->SetActiveWindowStatus("Ln 12  Ch 5");
    Tick();
    EXPECT_EQ(bar->ui.labelConnectionInfo->text(), "Connected to Cortex-M4 (SWD 4 MHz)");
    EXPECT_EQ(bar->ui.labelWindowStatus->text(), "Ln 12  Ch 5");
    Shot("connected");
    bar->SetConnectionInfo("Disconnected");
    bar->SetActiveWindowStatus("Ln 0  Ch 0");
    Tick();
}

TEST_F(StatusBarTest, ProgressStates)
{
    // Shown at once, or at the next tick.
    bar->StartProgress(0, 100, false);
    EXPECT_TRUE(BarShown());
    bar->EndProgress();
    Tick();
    EXPECT_FALSE(BarShown());
    bar->SetProgressMessage("Opening File...");
    bar->StartProgress(0, 100);
    EXPECT_FALSE(BarShown());
    Tick();
    EXPECT_TRUE(BarShown());
    EXPECT_EQ(Status(), "Opening File...");
    bar->SetProgressValue(40);
    EXPECT_EQ(bar->GetProgressValue(), 0);
    Tick();
    EXPECT_EQ(bar->GetProgressValue(), 40);
    Shot("progress");

    // The progress message wins over a temporary one while shown.
    bar->showMessage("Step over the current line");
    Tick();
    EXPECT_EQ(Status(), "Opening File...");
    // Ending: still visible until the tick, then the temporary message.
    bar->EndProgress();
    EXPECT_TRUE(BarShown());
    Tick();
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Status(), "Step over the current line");
    Shot("temporary_message");
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(window, &leave);
    Tick();
    EXPECT_EQ(Status(), "Ready");

    // An empty progress message leaves the status text.
    bar->SetProgressMessage(QString());
    bar->StartProgress(0, 10, false);
    EXPECT_EQ(Status(), "Ready");

    // End and start again within one tick: still shown.
    bar->EndProgress();
    bar->StartProgress(0, 10);
    Tick();
    EXPECT_TRUE(BarShown());
    bar->EndProgress();
    Tick();

    // A range of 0 to 0 is an indeterminate bar.
    bar->StartProgress(0, 0, false);
    EXPECT_EQ(bar->ui.progressBar->maximum(), 0);
    Shot("progress_indeterminate");
    bar->EndProgress();
    Tick();
}

TEST_F(StatusBarTest, TemporaryMessagesOutliveTheirTimeout)
{
    bar->showMessage("Run to cursor", 1);
    EXPECT_TRUE(bar->currentMessage().isEmpty()); // never painted over the widgets
    Tick();
    EXPECT_EQ(Status(), "Run to cursor");
    QTest::qWait(20); // past the message's own time-out
    Tick();
    EXPECT_EQ(Status(), "Run to cursor");

    // The empty status tip of a pointer leaving a menu item brings the
    // status text back.
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(window, &leave);
    Tick();
    EXPECT_EQ(Status(), "Ready");
    // As does a status tip's own text arriving through the window.
    QStatusTipEvent tip(QStringLiteral("Opens a program file"));
    QCoreApplication::sendEvent(window, &tip);
    Tick();
    EXPECT_EQ(Status(), "Opens a program file");
}

TEST_F(StatusBarTest, CancelFlagAndCallbacks)
{
    bar->StartProgress(0, 5);
    EXPECT_FALSE(bar->WasCanceled());
    QMetaObject::invokeMethod(bar, "OnButtonCancelClicked");
    EXPECT_TRUE(bar->WasCanceled());
    bar->EndProgress();
    EXPECT_FALSE(bar->WasCanceled());
    bar->OnButtonCancelClicked();
    bar->StartProgress(0, 5);
    EXPECT_FALSE(bar->WasCanceled());
    bar->EndProgress();
    Tick();

    CStatusBar::ProgressStartCallback(0, 200, "Exporting samples...");
    CStatusBar::ProgressValueCallback(150);
    Tick();
    EXPECT_TRUE(BarShown());
    EXPECT_EQ(Status(), "Exporting samples...");
    EXPECT_EQ(bar->GetProgressValue(), 150);
    CStatusBar::ProgressEndCallback();
    Tick();
    EXPECT_FALSE(BarShown());
}

TEST_F(StatusBarTest, WindowActionTextWidth)
{
    const QSize before = window->size();
    window->resize(1000, 120);
    bar->resize(1000, bar->height());
    bar->ui.frameConnectionInfo->resize(150, bar->ui.frameConnectionInfo->height());
    EXPECT_EQ(bar->GetWindowActionTextWidth(), 650);
    window->resize(before);
}
