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

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace target_test;

namespace {

using FloodLock = std::lock_guard<std::recursive_mutex>;

constexpr int kFloodTimeoutMs = 300;
constexpr int kFloodJobs = 200;

// The protocol's framing, written out here: the device reaches the probe
// library only through its exports.
std::string FloodFrame(const std::string& body)
{
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFu);
    return "$" + body + tail;
}

// Takes the packets ("$body#cs") out of what came; acknowledgements and
// noise between packets are skipped, checksums not checked.
class FloodPacketReader {
public:
    void Feed(const char* data, std::size_t count) { m_buffer.append(data, count); }
    bool Next(std::string& body)
    {
        const std::size_t start = m_buffer.find('$');
        if (start == std::string::npos) {
            m_buffer.clear();
            return false;
        }
        const std::size_t end = m_buffer.find('#', start);
        if (end == std::string::npos || end + 2 >= m_buffer.size())
            return false;
        body = m_buffer.substr(start + 1, end - start - 1);
        m_buffer.erase(0, end + 3);
        return true;
    }

private:
    std::string m_buffer;
};

// Halted Cortex-M, registers and memory zero; "c" runs it and from then on
// console output goes out as fast as the client takes it; the interrupt
// byte is ignored.
class FloodingGdbServer {
public:
    FloodingGdbServer()
    {
        m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || listen(m_listenFd, 1) != 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FloodingGdbServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    int Port() const { return m_port; }
    bool Flooding() const { return m_flooding; }

private:
    void Serve()
    {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0)
                fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        FloodPacketReader reader;
        while (!m_stop && fd >= 0) {
            if (m_flooding && !SendOutput(fd))
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, m_flooding ? 1 : 10) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\x03') // ignored
                    reader.Feed(buf + i, 1);
            }
            std::string packet;
            while (reader.Next(packet)) {
                if (!Answer(fd, packet))
                    break;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }

    bool Answer(int fd, const std::string& packet)
    {
        std::string out = "+";
        if (packet == "c" || packet.rfind("vCont;c", 0) == 0)
            m_flooding = true; // no stop reply, ever
        else if (packet.rfind("qSupported", 0) == 0)
            out += FloodFrame("PacketSize=400");
        else if (packet == "?")
            out += FloodFrame("S05");
        else if (packet[0] == 'p')
            out += FloodFrame("00000000");
        else if (packet[0] == 'g')
            out += FloodFrame(std::string(17 * 8, '0'));
        else if (packet[0] == 'm')
            out += FloodFrame(std::string(2 * CountOf(packet), '0'));
        else if (packet.rfind("vCont?", 0) == 0 || packet[0] == 'q' || packet[0] == 'v')
            out += FloodFrame("");
        else
            out += FloodFrame("OK");
        return SendAll(fd, out);
    }

    static std::size_t CountOf(const std::string& packet)
    {
        const std::size_t comma = packet.find(',');
        if (comma == std::string::npos)
            return 0;
        return std::min<std::size_t>(std::strtoul(packet.c_str() + comma + 1, nullptr, 16), 0x400);
    }

    static bool SendAll(int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    // As many output packets as the socket takes now; false when the client
    // has gone.
    static bool SendOutput(int fd)
    {
        static const std::string line = FloodFrame("O666c6f6f640a"); // "flood\n"
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            if (n != ssize_t(line.size()))
                return true; // the rest is noise to the reader; it resynchronises
        }
        return true;
    }

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_flooding{false};
    std::thread m_thread;
};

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

    FloodingGdbServer server;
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
