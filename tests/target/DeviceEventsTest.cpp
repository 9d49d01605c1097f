// Device events: delivery of finished jobs to the listeners, the event and
// message rings, the worker and the listener list.
#include "target/CDeviceEventWorker.h"
#include "tests/target/DeviceTestSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace target_test;

namespace {

class DeviceEvents : public DeviceFixture {};

// Collects Qt's messages while it lives.
class QtMessageCapture {
public:
    QtMessageCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(Handler);
    }
    ~QtMessageCapture() { qInstallMessageHandler(m_previous); }
    bool Has(const std::string& text) const { return Contains(s_messages, text); }
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_messages;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_messages.push_back(text.toStdString());
    }
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_messages;
    QtMessageHandler m_previous;
};

// Waits, without delivering events, until the slot is free again.
bool WaitSlotFree(const DEVICE_JOB* slot)
{
    for (int i = 0; i < 60000 && LoadJobType(slot) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return LoadJobType(slot) == 0;
}

} // namespace

TEST_F(DeviceEvents, FinishedJobsReachEveryListenerInListOrder)
{
    std::vector<std::string> log;
    RecordingListener a("A", &log), b("B", &log), c("C", &log);
    ASSERT_EQ(device->ResetExecStateAsync(), 0);
    ASSERT_EQ(device->SetBreakpointAsync(0x100, BP_STATE_ON, BP_TYPE_ANY), 0);
    DEVICE_JOB readByte;
    std::memset(&readByte, 0, sizeof readByte);
    readByte.Type = JT_READ_BYTE;
    const U32 lastIndex = device->Rings().writeIndex[0].load();
    ASSERT_EQ(ScheduleJob(device, &readByte), 0);

    ASSERT_TRUE(DrainUntil([&] { return LoadJobType(&device->Rings().jobs[0][lastIndex]) == 0; }));
    DrainAll();
    const std::vector<std::string> expected = {
        "A:ResetExecStateDone", "B:ResetExecStateDone", "C:ResetExecStateDone",
        "A:SetBPDone", "A:BPStateChanged", "B:SetBPDone", "B:BPStateChanged",
        "C:SetBPDone", "C:BPStateChanged",
    };
    EXPECT_EQ(log, expected);
    // Not connected, the breakpoint is only recorded.
    EXPECT_EQ(device->BpListFind(0x100), 0);
}

TEST_F(DeviceEvents, StaleAndMutedJobsAreNotReported)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    {
        QtMessageCapture capture;
        // No valid PC: a halt report for 0x1234 no longer describes the target.
        ASSERT_EQ(PostNotificationJobValues(device, JT_HALT, JOB_STATUS_DONE, 0, 0x1234, 0), 0);
        DrainAll();
        EXPECT_TRUE(capture.Has("Skipping job event JT_HALT"));
    }
    device->SetJobEventMuted(JT_HALT, true);
    EXPECT_EQ(PostNotificationJobValues(device, JT_HALT, JOB_STATUS_DONE, 0, -1, 0), -1);

    // A muted type is executed; its waiter is released, nobody hears of it.
    device->SetJobEventMuted(JT_RESET_EXEC_STATE, true);
    const U32 index = device->Rings().writeIndex[0].load();
    ASSERT_EQ(device->ResetExecStateAsync(), 0);
    EXPECT_GE(WaitForJob(device, 0, index, false, -1), 0);
    ASSERT_TRUE(WaitSlotFree(&device->Rings().jobs[0][index]));
    DrainAll();
    EXPECT_TRUE(log.empty()) << log.front();
}

// A full ring refuses a plain event with its warning, but never the report
// of a finished job: that waits for room, holding its slot, and arrives in
// its order after what was queued before it. Until then it is not done for
// whoever waits for its report; no second warning is given.
TEST_F(DeviceEvents, AFullEventRingRefusesEventsButKeepsJobReports)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    QtMessageCapture capture;
    for (U32 i = 0; i < DEVICE_EVENT_RING_SIZE; ++i)
        ASSERT_EQ(PostEndProgressEvent(), 0) << i;
    EXPECT_EQ(PendingDeviceEventCount(), DEVICE_EVENT_RING_SIZE);
    EXPECT_EQ(PostEndProgressEvent(), -1);
    EXPECT_TRUE(capture.Has("Target event queue full. job not inserted"));

    // Scheduled on this thread, which alone empties the ring: their
    // scheduling is told at once and takes no room.
    std::vector<U32> jobSlots;
    for (int i = 0; i < 2; ++i) {
        jobSlots.push_back(device->Rings().writeIndex[0].load());
        ASSERT_EQ(device->ResetExecStateAsync(), 0);
    }
    jobSlots.push_back(device->Rings().writeIndex[0].load());
    ASSERT_EQ(device->SetBreakpointAsync(0x100, BP_STATE_ON, BP_TYPE_ANY), 0);
    for (U32 index : jobSlots)
        EXPECT_GE(WaitForJob(device, 0, index, false, -1), 0);
    EXPECT_EQ(PendingDeviceEventCount(), DEVICE_EVENT_RING_SIZE + 3);
    for (U32 index : jobSlots)
        EXPECT_NE(LoadJobType(&device->Rings().jobs[0][index]), 0) << "released before it was reported";

    DrainAll();
    ASSERT_EQ(log.size(), size_t(DEVICE_EVENT_RING_SIZE) + 4);
    const std::vector<std::string> reports(log.end() - 4, log.end());
    EXPECT_EQ(reports, std::vector<std::string>({"L:ResetExecStateDone", "L:ResetExecStateDone", "L:SetBPDone",
                                                 "L:BPStateChanged"}));
    EXPECT_EQ(PendingDeviceEventCount(), 0u);
    for (U32 index : jobSlots)
        EXPECT_EQ(LoadJobType(&device->Rings().jobs[0][index]), 0);
    int warnings = 0;
    for (const std::string& m : capture.Messages())
        warnings += m == "Target event queue full. job not inserted";
    EXPECT_EQ(warnings, 1);
}

// A flood of messages (a target's output) never takes the room of the
// reports of finished jobs, nor the slot of a text still waiting, nor the
// room of warnings and errors: the plain messages beyond three quarters of
// the message jobSlots are told as one line when room returns, and every text
// delivered is the one posted.
TEST_F(DeviceEvents, AMessageFloodLeavesRoomForJobReports)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    QtMessageCapture capture;
    constexpr int kFlood = 3 * int(DEVICE_EVENT_RING_SIZE);
    int posted = 0;
    for (int i = 0; i < kFlood; ++i) {
        const std::string text = "line " + std::to_string(i);
        if (PostLogMsgEvent(text.c_str(), MSG_INFO) == 0)
            ++posted;
    }
    EXPECT_EQ(posted, (int(DEVICE_MESSAGE_SLOTS) - 1) * 3 / 4);
    ASSERT_EQ(PostLogMsgEvent("an error", MSG_ERROR), 0);
    const U32 index = device->Rings().writeIndex[0].load();
    ASSERT_EQ(device->ResetExecStateAsync(), 0);
    EXPECT_GE(WaitForJob(device, 0, index, false, -1), 0);
    DrainAll();
    EXPECT_TRUE(Contains(log, "L:ResetExecStateDone"));
    EXPECT_FALSE(capture.Has("Target event queue full. job not inserted"));
    // The count of what was left out comes first, in its place.
    ASSERT_EQ(listener.messages.size(), size_t(posted) + 2);
    for (int i = 0; i < posted; ++i)
        ASSERT_EQ(listener.messages[size_t(i)], "line " + std::to_string(i));
    EXPECT_EQ(listener.messages[size_t(posted)],
              std::to_string(kFlood - posted) + " messages left out: they came faster than they could be shown");
    EXPECT_EQ(listener.messages.back(), "an error");

    ASSERT_EQ(PostLogMsgEvent("after", MSG_INFO), 0);
    DrainAll();
    ASSERT_EQ(listener.messages.size(), size_t(posted) + 3);
    EXPECT_EQ(listener.messages.back(), "after");
}

TEST_F(DeviceEvents, MessagesAreCutToTheirSlot)
{
    RecordingListener listener("L", nullptr);
    const std::string text(1500, 'x');
    ASSERT_EQ(PostLogMsgEvent(text.c_str(), MSG_INFO), 0);
    ASSERT_EQ(PostLogMsgEvent("short", MSG_INFO), 0);
    DrainAll();
    ASSERT_EQ(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages[0], std::string(1000, 'x'));
    EXPECT_EQ(listener.messages[1], "short");
}

TEST_F(DeviceEvents, TheWorkerDeliversOnTheUserInterfaceThread)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);

    // Events posted before the worker exists wait for it.
    ASSERT_EQ(PostEndProgressEvent(), 0);
    auto worker = std::make_unique<CDeviceEventWorker>();

    std::thread poster([] {
        for (int i = 0; i < 24; ++i)
            PostEndProgressEvent();
    });
    poster.join();
    for (int i = 0; i < 20000 && log.size() < 25; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(log.size(), 25u);

    // On this thread the about-to-step event bypasses the ring.
    log.clear();
    ASSERT_EQ(PostAboutToStepEvent(), 0);
    EXPECT_EQ(log, std::vector<std::string>({"L:AboutToStep"}));
    EXPECT_EQ(PendingDeviceEventCount(), 0u);
}

TEST_F(DeviceEvents, ListenerListReusesItsHeadAndSurvivesRemovalDuringDelivery)
{
    ASSERT_EQ(CDeviceEventListener::ListenerCount(), 0);
    std::vector<std::string> log;
    auto a = std::make_unique<RecordingListener>("A", &log);
    RecordingListener b("B", &log);
    auto c = std::make_unique<RecordingListener>("C", &log);
    a.reset();
    RecordingListener d("D", &log);
    b.onEndProgress = [&c] { c.reset(); };

    ASSERT_EQ(PostEndProgressEvent(), 0);
    DrainAll();
    EXPECT_EQ(log, std::vector<std::string>({"D:EndProgress", "B:EndProgress"}));
    EXPECT_EQ(CDeviceEventListener::ListenerCount(), 2);
}

TEST_F(DeviceEvents, DestroyingTheDeviceDropsItsQueuedReports)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    for (int i = 0; i < 3; ++i) {
        const U32 index = device->Rings().writeIndex[0].load();
        ASSERT_EQ(device->ResetExecStateAsync(), 0);
        EXPECT_GE(WaitForJob(device, 0, index, false, -1), 0);
    }
    delete device;
    device = nullptr;
    DrainAll();
    EXPECT_FALSE(Contains(log, "L:ResetExecStateDone"));
}
