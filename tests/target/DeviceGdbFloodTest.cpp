// The device connected to a GDB server of our own on a loopback socket that,
// once the target runs, floods console output and ignores the interrupt.
// A halt, a disconnect (the session's stop) and the device's end (the
// program's exit) each end within the link's time-out, as they do without
// the output; jobs posted meanwhile are all reported (the output never
// pushes them out of the event ring) and the output reaches the listeners.
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/DeviceTestSupport.h"
#include "tests/target/LoopbackGdbServer.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

using namespace target_test;

namespace {

using FloodLock = std::lock_guard<std::recursive_mutex>;

constexpr int kFloodTimeoutMs = 300;
constexpr int kFloodJobs = 200;

struct FloodListener : RecordingListener {
    using RecordingListener::RecordingListener;
    int connectionLost = 0;
    int disconnectDone = 0;
    int resetExecStateDone = 0;
    void OnDeviceConnectionLost() override { ++connectionLost; }
    void OnDeviceDisconnectDone() override { ++disconnectDone; }
    void OnDeviceDisconnectFailed() override { ++disconnectDone; }
    void OnDeviceResetExecStateDone() override { ++resetExecStateDone; }
    void OnDeviceResetExecStateFailed() override { ++resetExecStateDone; }
    std::size_t OutputLines() const { return std::size_t(std::count(messages.begin(), messages.end(), "flood\n")); }
};

// Collects Qt's warnings while it lives.
class FloodWarnings {
public:
    FloodWarnings()
    {
        s_full = 0;
        m_previous = qInstallMessageHandler(Handler);
    }
    ~FloodWarnings() { qInstallMessageHandler(m_previous); }
    int QueueFull() const { return s_full; }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text.contains(QLatin1String("Target event queue full")))
            ++s_full;
    }
    static inline std::atomic<int> s_full{0};
    QtMessageHandler m_previous;
};

class DeviceGdbFlood : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
        ASSERT_GT(server.Port(), 0);
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok()) << "core support plug-in for the Cortex-M3 not set up";
        {
            FloodLock lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
            ASSERT_EQ(device->SetConfigParam(DCP_HOST_IF, 2), 0);
            const std::string host = "127.0.0.1:" + std::to_string(server.Port());
            ASSERT_EQ(device->SetConfigParam(DCP_HOST_NAME, host.c_str()), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        ASSERT_TRUE(device->IsConnected());
        {
            FloodLock lock(device->DeviceThreadLock());
            char answer[512] = {};
            ASSERT_GE(device->ExecTraxoCmd(("GdbTimeout=" + std::to_string(kFloodTimeoutMs)).c_str(),
                                           sizeof answer, answer),
                      0);
        }
        DrainAll();
        log.clear();
    }

    void TearDown() override
    {
        DeviceFixture::TearDown();
        session.reset();
    }

    // Runs the target into the flood and posts jobs while it lasts.
    void RunIntoTheFlood()
    {
        ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.OutputLines() >= 1000; })) << "no output from the server";
        for (int i = 0; i < kFloodJobs; ++i)
            ASSERT_EQ(device->ResetExecStateAsync(), 0) << i;
        ASSERT_TRUE(DrainUntil([&] { return listener.resetExecStateDone == kFloodJobs; }))
            << listener.resetExecStateDone << " of " << kFloodJobs << " jobs reported";
        EXPECT_TRUE(server.Flooding());
    }

    LoopbackGdbServer server{LoopbackGdbServer::Fault::FloodWhileRunning};
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<std::string> log;
    FloodListener listener{"L", &log};
    FloodWarnings warnings;
};

} // namespace

TEST_F(DeviceGdbFlood, HaltEndsTheConnectionAfterTheTimeOut)
{
    RunIntoTheFlood();
    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.connectionLost > 0; })) << "no connection-lost report";
    EXPECT_TRUE(device->IsConnectionLost());
    EXPECT_TRUE(std::any_of(listener.messages.begin(), listener.messages.end(), [](const std::string& m) {
        return m.find("the target did not stop within " + std::to_string(kFloodTimeoutMs) + " ms") != std::string::npos;
    }));
    EXPECT_EQ(warnings.QueueFull(), 0);
}

TEST_F(DeviceGdbFlood, StopDisconnectsAfterTheTimeOut)
{
    RunIntoTheFlood();
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = JT_DISCONNECT;
    ASSERT_EQ(ScheduleJob(device, &job), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.disconnectDone > 0; })) << "the disconnect was not reported";
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(warnings.QueueFull(), 0);
}

TEST_F(DeviceGdbFlood, TheDeviceEndsWhileTheServerFloods)
{
    RunIntoTheFlood();
    // What the program's exit does to the device: its thread stops, which
    // takes the breakpoints out of a target that does not stop.
    delete device;
    device = nullptr;
    DrainAll();
    EXPECT_EQ(warnings.QueueFull(), 0);
}
