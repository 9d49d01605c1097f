// Ending the program with a debug session open on the simulated Cortex-M3:
// closing the main window while connected asks first and closes only after
// the disconnect; the shutdown stops the device thread with jobs still
// queued and leaves nothing running.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "foundation/AppSettings.h"
#include "mainwindow/CMainWindow.h"
#include "target/DeviceJobRing.h"
#include "tests/target/SimDeviceFixture.h"
#include "tests/ui/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QAction>
#include <QApplication>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

class MainWindowSessionEnd : public target_test::SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        main = CMainWindow::Instance();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        CMainWindow::DeleteInstance();
        ClearAppSettings();
        SaveAppSettings();
        SimDevice::TearDown();
    }
    void PostDisconnect()
    {
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = JT_DISCONNECT;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
    }

    CMainWindow* main = nullptr;
};

TEST_F(MainWindowSessionEnd, ClosingWhileConnectedStopsTheSessionFirst)
{
    ASSERT_TRUE(device->IsConnected());
    // The session's action states allow Debug.Stop while connected.
    SetCommandScriptEnabled(40, true);
    GetCommandAction(40)->setEnabled(true);
    int stops = 0;
    QObject context;
    ASSERT_TRUE(AddCommandHandlers(&context, {{40, [&stops] { ++stops; }}}).isEmpty());

    // Refused: nothing changes.
    {
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::No));
        EXPECT_FALSE(main->close());
        ASSERT_EQ(answerer.asked.size(), 1);
        EXPECT_EQ(answerer.asked[0].title.trimmed(), QStringLiteral("Stop Debugging"));
        EXPECT_EQ(answerer.asked[0].text, QStringLiteral("Close this Session?"));
    }
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(main->PendingActionAfterStop(), 0);
    EXPECT_FALSE(IsMainWindowClosingFlagSet());

    // Confirmed: Debug.Stop runs, the window stays until the disconnect.
    {
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Yes));
        EXPECT_FALSE(main->close());
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(main->PendingActionAfterStop(), CMainWindow::kAfterStopCloseWindow);
    EXPECT_TRUE(main->isVisible());
    // The session's Debug.Stop handler disconnects; here the test does.
    PostDisconnect();
    ASSERT_TRUE(target_test::DrainUntil([&] { return !device->IsConnected(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(target_test::DrainUntil([&] { return main->PendingActionAfterStop() == 0; }, std::chrono::seconds(10)));
    // The window closes from the event loop once the disconnect is handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 10000));
    EXPECT_TRUE(IsMainWindowClosingFlagSet());
    EXPECT_EQ(main->PendingActionAfterStop(), 0);
}

TEST_F(MainWindowSessionEnd, ShutdownStopsTheDeviceThreadWithJobsQueued)
{
    ASSERT_TRUE(device->IsConnected());
    // A backlog of reads the shutdown must not wait for.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(device->ReadMemAsync(0x20000000 + 4 * i, 4, 0, 4, 0, nullptr), 0);
    main->OnAppAboutToQuit();
    EXPECT_FALSE(device->IsThreadRunning());
    // Every job was either run and reported or dropped unseen.
    int pending = 0;
    for (auto& ring : device->Rings().jobs) {
        for (DEVICE_JOB& job : ring)
            pending += (LoadJobFlags(&job) & JOB_FLAG_PENDING) != 0;
    }
    EXPECT_EQ(pending, 0);
    CMainWindow::DeleteInstance();
    main = nullptr;
    target_test::DrainAll();
}

TEST_F(MainWindowSessionEnd, TheJobDropLeavesATakenJobToTheDeviceThread)
{
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    ASSERT_EQ(device->ResetExecStateAsync(), 0);
    U32 ring = 4;
    const int index = FindJob(device, JT_RESET_EXEC_STATE, &ring);
    ASSERT_GE(index, 0);
    DEVICE_JOB* job = &device->Rings().jobs[ring][index];
    // As the device thread marks a job it has started.
    std::atomic_ref<U32>(job->Flags).fetch_or(JOB_FLAG_TAKEN);
    EXPECT_EQ(device->CancelAllPendingJobs(), 0);
    EXPECT_NE(LoadJobFlags(job) & JOB_FLAG_PENDING, 0u);
    // Not yet taken: dropped.
    std::atomic_ref<U32>(job->Flags).fetch_and(~U32(JOB_FLAG_TAKEN));
    EXPECT_EQ(device->CancelAllPendingJobs(), 1);
    EXPECT_EQ(LoadJobFlags(job) & JOB_FLAG_PENDING, 0u);
    hold.unlock();
    target_test::DrainAll();
}

} // namespace
