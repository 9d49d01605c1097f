// The GDB remote client against a scripted server on a socket pair, for
// what QEMU never does: a server that stays silent, stops answering one
// command, keeps sending broken packets, never finishes one, closes the
// connection, or lets a target run that never stops. Every exchange ends
// within the time-out (a packet under way within its own limit of a few
// time-outs) with the link lost and the reason given, and nothing waits
// after that.
#include "platform/probe/GdbRemoteTarget.h"
#include "platform/probe/ProbeDeviceTable.h"
#include "platform/probe/RspPacket.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using FaultClock = std::chrono::steady_clock;

// The time-out of the exchanges under test. Wide enough that the scripted
// server, a thread of this process, acknowledges within it on a busy
// machine; the connection's set-up, which no case is about, has a wider one.
constexpr int kFaultTimeoutMs = 500;
constexpr int kSetUpTimeoutMs = qtest_support::WaitLimitMs(10000);

// How the client says which wait ran out.
std::string WithinTheTimeOut()
{
    return " within " + std::to_string(kFaultTimeoutMs) + " ms";
}

// What the scripted server sends for a packet: nullopt sends nothing at
// all (not even the acknowledgement), an empty raw text only acknowledges.
// A paced answer goes out `paceBytes` at a time, `paceMs` apart (a slow
// serial bridge behind the server).
struct ServerAnswer {
    std::optional<std::string> raw;
    std::size_t paceBytes = 0;
    int paceMs = 0;
};

ServerAnswer Reply(const std::string& body)
{
    return {"+" + traxo::RspFrame(body)};
}

// A well-behaved Cortex-M server: halted, registers and memory zero,
// breakpoints accepted, 'c' runs until the interrupt byte.
ServerAnswer PlainAnswer(const std::string& packet)
{
    if (packet.rfind("qSupported", 0) == 0)
        return Reply("PacketSize=400");
    if (packet == "?")
        return Reply("S05");
    if (packet[0] == 'p')
        return Reply("00000000");
    if (packet[0] == 'm')
        return Reply(std::string(16, '0'));
    if (packet == "c")
        return {std::string("+")};
    if (packet == "\x03")
        return Reply("T02");
    return Reply("OK");
}

class ScriptedGdbServer {
public:
    using Script = std::function<std::optional<ServerAnswer>(const std::string& packet)>;

    explicit ScriptedGdbServer(Script script)
        : m_script(std::move(script))
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            m_clientFd = fds[0];
            m_serverFd = fds[1];
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~ScriptedGdbServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_serverFd >= 0)
            ::close(m_serverFd);
    }

    // The client's end, handed over to the target once.
    int TakeClientFd() { return std::exchange(m_clientFd, -1); }
    void CloseNow() { m_closeNow = true; }
    // From now on console output goes out as fast as the client takes it.
    void Flood() { m_flood = true; }

private:
    void Serve()
    {
        traxo::RspReader reader;
        while (!m_stop) {
            if (m_closeNow) {
                ::shutdown(m_serverFd, SHUT_RDWR);
                return;
            }
            if (m_flood)
                SendOutput();
            pollfd p{m_serverFd, POLLIN, 0};
            if (poll(&p, 1, m_flood ? 1 : 10) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_serverFd, buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\x03')
                    Answer("\x03");
                else
                    reader.Feed(buf + i, 1);
            }
            traxo::RspReader::Item item;
            while (reader.Next(item)) {
                if (item.kind == traxo::RspReader::Kind::Packet)
                    Answer(item.payload);
            }
        }
    }

    void Answer(const std::string& packet)
    {
        const std::optional<ServerAnswer> scripted = m_script(packet);
        const ServerAnswer a = scripted ? *scripted : PlainAnswer(packet);
        if (!a.raw || a.raw->empty())
            return;
        const std::size_t step = a.paceBytes > 0 ? a.paceBytes : a.raw->size();
        for (std::size_t at = 0; at < a.raw->size() && !m_stop; at += step) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(a.paceMs));
            const std::size_t n = std::min(step, a.raw->size() - at);
            if (::send(m_serverFd, a.raw->data() + at, n, MSG_NOSIGNAL) != ssize_t(n))
                return;
        }
    }

    // As many output packets as the socket takes now.
    void SendOutput()
    {
        static const std::string line = traxo::RspFrame("O" + traxo::RspBytesToHex(
                                                                  reinterpret_cast<const std::uint8_t*>("flood\n"), 6));
        for (int i = 0; i < 64; ++i) {
            if (::send(m_serverFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(line.size()))
                return;
        }
    }

    Script m_script;
    int m_clientFd = -1;
    int m_serverFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeNow{false};
    std::atomic<bool> m_flood{false};
    std::thread m_thread;
};

struct FaultTarget {
    std::vector<std::string> errors;
    std::size_t outputLines = 0;
    traxo::GdbRemoteTarget target{"scripted", 1, [this](const std::string&) { ++outputLines; },
                                  [this](const std::string& text) { errors.push_back(text); }};

    // Connects with the set-up's time-out (or the one given, where the
    // connect is what is tested); the exchanges after it have the short one.
    bool Connect(ScriptedGdbServer& server, std::string& error, int timeoutMs = kSetUpTimeoutMs)
    {
        target.SetTimeout(timeoutMs);
        target.SetDevice(traxo::ProbeDeviceAt(0));
        const bool connected = target.OpenSocket(server.TakeClientFd(), error) && target.Attach(error) == 0;
        target.SetTimeout(kFaultTimeoutMs);
        return connected;
    }
};

std::optional<ServerAnswer> Silent()
{
    return ServerAnswer{std::nullopt};
}

// Each case: what the server does wrong, the call that meets it, and the
// reason the link is lost for.
struct ServerFault {
    const char* name;
    ScriptedGdbServer::Script script;
    std::function<void(traxo::GdbRemoteTarget&)> call;
    std::string reason;
};

// An answer that begins and never ends: one byte at a time, each within the
// time-out of the one before (as one byte a second is within the default
// five seconds), after `head`.
ServerAnswer Drip(const std::string& head)
{
    ServerAnswer a{head + std::string(1000, '0')};
    a.paceBytes = 1;
    a.paceMs = kFaultTimeoutMs / 5;
    return a;
}

} // namespace

TEST(GdbRemoteServerFault, EveryExchangeEndsWithinTheTimeOut)
{
    // Built before the exchanges: the server acknowledges within the
    // client's time-out however busy the machine is, and the answer is not
    // what is slow.
    const ServerAnswer oversized = Reply(std::string(1 << 20, '0'));
    const std::string packetLimit = "the server did not finish a packet within " + std::to_string(4 * kFaultTimeoutMs) + " ms";
    const ServerFault cases[] = {
        {"no answer to a memory read",
         [](const std::string& p) { return p[0] == 'm' ? std::optional<ServerAnswer>(ServerAnswer{"+"}) : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) {
             std::uint8_t bytes[8];
             EXPECT_EQ(t.ReadMemory(0x20000000u, 8, bytes, 0, traxo::MEM_ZONE_DEFAULT), 0u);
         },
         "no answer to \"m20000000,8\"" + WithinTheTimeOut()},
        {"no acknowledgement of a register write",
         [](const std::string& p) { return p[0] == 'P' ? Silent() : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) {
             const std::uint32_t index = 0;
             const std::uint64_t value = 1;
             std::uint8_t status = 0;
             EXPECT_EQ(t.WriteRegs(&index, &value, &status, 1), -1);
             EXPECT_EQ(status, 1);
         },
         "no acknowledgement" + WithinTheTimeOut()},
        {"broken checksums",
         [](const std::string& p) {
             return p[0] == 'Z' ? std::optional<ServerAnswer>(ServerAnswer{"+$OK#00$OK#00$OK#00$OK#00"}) : std::nullopt;
         },
         [](traxo::GdbRemoteTarget& t) { EXPECT_EQ(t.SetBreakpoint(0x100, TRAXOARM_BP_TYPE_ANY, true), 0); },
         "malformed packet"},
        {"a target that does not stop when interrupted",
         [](const std::string& p) { return p == "\x03" ? Silent() : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) {
             EXPECT_EQ(t.Go(0, 0), 0);
             EXPECT_EQ(t.IsHalted(), 0);
             EXPECT_NE(t.Halt(), 0);
         },
         "the target did not stop" + WithinTheTimeOut()},
        {"a step that never ends",
         [](const std::string& p) { return p == "s" || p == "\x03" ? Silent() : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) { EXPECT_NE(t.Step(), 0); }, "no acknowledgement" + WithinTheTimeOut()},
        {"a monitor command without an answer",
         [](const std::string& p) {
             return p.rfind("qRcmd", 0) == 0 ? std::optional<ServerAnswer>(ServerAnswer{"+"}) : std::nullopt;
         },
         [](traxo::GdbRemoteTarget& t) { EXPECT_NE(t.Reset(), 0); }, "no answer to the monitor command \"reset halt\""},
        // Broken answers the server does not send again are reported as
        // broken, not as silence.
        {"a memory read answered with 1 MB more than asked",
         [&oversized](const std::string& p) {
             return p[0] == 'm' ? std::optional<ServerAnswer>(oversized) : std::nullopt;
         },
         [](traxo::GdbRemoteTarget& t) {
             std::uint8_t bytes[8];
             EXPECT_EQ(t.ReadMemory(0x20000000u, 8, bytes, 0, traxo::MEM_ZONE_DEFAULT), 0u);
         },
         "malformed packet (packet longer than"},
        {"a run-length answer starting with the repeat mark",
         [](const std::string& p) {
             return p[0] == 'm' ? std::optional<ServerAnswer>(Reply("*\"0000")) : std::nullopt;
         },
         [](traxo::GdbRemoteTarget& t) {
             std::uint8_t bytes[8];
             EXPECT_EQ(t.ReadMemory(0x20000000u, 8, bytes, 0, traxo::MEM_ZONE_DEFAULT), 0u);
         },
         "malformed packet (run-length encoding without a character to repeat)"},
        // Bytes that keep an answer open (a serial console or a log port
        // taken for the server) do not hold the link past the packet's
        // own limit, whether a query waits for it or a look at a running
        // target finds it.
        {"a memory read answer that never ends",
         [](const std::string& p) { return p[0] == 'm' ? std::optional<ServerAnswer>(Drip("+$")) : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) {
             std::uint8_t bytes[8];
             EXPECT_EQ(t.ReadMemory(0x20000000u, 8, bytes, 0, traxo::MEM_ZONE_DEFAULT), 0u);
         },
         packetLimit},
        {"a stop reply that never ends",
         [](const std::string& p) { return p == "c" ? std::optional<ServerAnswer>(Drip("+$T05")) : std::nullopt; },
         [](traxo::GdbRemoteTarget& t) {
             EXPECT_EQ(t.Go(0, 0), 0);
             int status = 0;
             const auto limit = FaultClock::now() + std::chrono::milliseconds(20 * kFaultTimeoutMs);
             while ((status = t.IsHalted()) == 0 && FaultClock::now() < limit)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             EXPECT_LT(status, 0);
         },
         packetLimit},
    };
    for (const ServerFault& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGdbServer server(c.script);
        FaultTarget f;
        std::string error;
        ASSERT_TRUE(f.Connect(server, error)) << error;
        const auto start = FaultClock::now();
        c.call(f.target);
        EXPECT_TRUE(f.target.IsLost());
        ASSERT_FALSE(f.errors.empty());
        EXPECT_NE(f.errors[0].find("Connection to the GDB server scripted:1 lost"), std::string::npos) << f.errors[0];
        EXPECT_NE(f.errors[0].find(c.reason), std::string::npos) << f.errors[0];
        // Once lost, nothing waits any more.
        const auto lost = FaultClock::now();
        std::uint8_t byte = 0;
        EXPECT_EQ(f.target.ReadMemory(0, 1, &byte, 0, traxo::MEM_ZONE_DEFAULT), 0u);
        EXPECT_NE(f.target.Halt(), 0);
        EXPECT_NE(f.target.Step(), 0);
        EXPECT_LT(f.target.IsHalted(), 0);
        EXPECT_LT(FaultClock::now() - lost, std::chrono::milliseconds(kFaultTimeoutMs));
        // Each failing wait is one time-out, two at most (a step that is
        // interrupted once), or a packet's limit of four; generous bound
        // against a busy machine.
        EXPECT_LT(FaultClock::now() - start, std::chrono::milliseconds(20 * kFaultTimeoutMs));
        EXPECT_EQ(f.errors.size(), 1u) << "the loss is reported once, and as nothing else: " << f.errors.back();
    }
}

// A server that floods console output while the target runs and ignores
// the interrupt: a look at the running target comes back with the output
// still coming, and a halt or a detach ends the link after the time-out,
// as it does without the output.
TEST(GdbRemoteServerFault, OutputFloodDoesNotHoldAHaltOrADetach)
{
    for (const bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "detach" : "halt");
        ScriptedGdbServer server([](const std::string& p) { return p == "\x03" ? Silent() : std::nullopt; });
        FaultTarget f;
        std::string error;
        ASSERT_TRUE(f.Connect(server, error)) << error;
        ASSERT_EQ(f.target.Go(0, 0), 0);
        server.Flood();
        const auto limit = FaultClock::now() + qtest_support::WaitLimit(std::chrono::milliseconds(60000));
        while (f.outputLines < 10000 && FaultClock::now() < limit)
            ASSERT_EQ(f.target.IsHalted(), 0);
        ASSERT_GE(f.outputLines, 10000u);
        if (detach)
            f.target.Detach();
        else
            EXPECT_NE(f.target.Halt(), 0);
        EXPECT_TRUE(f.target.IsLost());
        ASSERT_FALSE(f.errors.empty());
        EXPECT_NE(f.errors[0].find("the target did not stop" + WithinTheTimeOut()), std::string::npos) << f.errors[0];
        EXPECT_LT(f.target.IsHalted(), 0);
    }
    // Output that never stops is no answer to a query either.
    ScriptedGdbServer server([](const std::string& p) {
        return p[0] == 'm' ? std::optional<ServerAnswer>(ServerAnswer{"+"}) : std::nullopt;
    });
    FaultTarget f;
    std::string error;
    ASSERT_TRUE(f.Connect(server, error)) << error;
    server.Flood();
    std::uint8_t bytes[8];
    EXPECT_EQ(f.target.ReadMemory(0x20000000u, 8, bytes, 0, traxo::MEM_ZONE_DEFAULT), 0u);
    EXPECT_TRUE(f.target.IsLost());
    ASSERT_FALSE(f.errors.empty());
    EXPECT_NE(f.errors[0].find("no answer to \"m20000000,8\"" + WithinTheTimeOut()), std::string::npos) << f.errors[0];
    EXPECT_GT(f.outputLines, 0u);
}

// A server behind a slow link sends a long answer a little at a time: the
// whole answer takes several time-outs, but no gap is as long as one, so
// the read succeeds with the server's bytes.
TEST(GdbRemoteServerFault, SlowButSteadyAnswerIsWaitedFor)
{
    ScriptedGdbServer server([](const std::string& p) -> std::optional<ServerAnswer> {
        if (p[0] != 'm')
            return std::nullopt;
        const std::size_t comma = p.find(',');
        std::uint64_t address = 0;
        std::uint64_t count = 0;
        traxo::RspParseHexNumber(p.substr(1, comma - 1), address);
        traxo::RspParseHexNumber(p.substr(comma + 1), count);
        std::vector<std::uint8_t> bytes;
        for (std::uint64_t i = 0; i < count; ++i)
            bytes.push_back(std::uint8_t(address + i));
        ServerAnswer a = Reply(traxo::RspBytesToHex(bytes.data(), bytes.size()));
        a.paceBytes = 64;
        a.paceMs = kFaultTimeoutMs / 10;
        return a;
    });
    FaultTarget f;
    std::string error;
    ASSERT_TRUE(f.Connect(server, error)) << error;
    // Each answer of the read is longer than 1 KB: 16 pieces or more.
    std::vector<std::uint8_t> bytes(2048);
    const auto start = FaultClock::now();
    ASSERT_EQ(f.target.ReadMemory(0x20000000u, 2048, bytes.data(), 0, traxo::MEM_ZONE_DEFAULT), 2048u)
        << (f.errors.empty() ? std::string() : f.errors.front());
    EXPECT_GT(FaultClock::now() - start, std::chrono::milliseconds(kFaultTimeoutMs)) << "the answer was not slow";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], std::uint8_t(0x20000000u + i)) << i;
    EXPECT_FALSE(f.target.IsLost());
    EXPECT_TRUE(f.errors.empty());
}

TEST(GdbRemoteServerFault, SilentOrClosingServerFailsTheConnect)
{
    {
        ScriptedGdbServer server([](const std::string&) { return Silent(); });
        FaultTarget f;
        std::string error;
        EXPECT_FALSE(f.Connect(server, error, kFaultTimeoutMs));
        EXPECT_NE(error.find("no acknowledgement" + WithinTheTimeOut()), std::string::npos) << error;
    }
    {
        ScriptedGdbServer server([](const std::string&) { return std::nullopt; });
        FaultTarget f;
        std::string error;
        ASSERT_TRUE(f.Connect(server, error)) << error;
        ASSERT_EQ(f.target.Go(0, 0), 0);
        server.CloseNow();
        int status = 0;
        // Bounded only to turn a hang into a failure.
        for (int i = 0; i < 2000 && (status = f.target.IsHalted()) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LT(status, 0);
        ASSERT_FALSE(f.errors.empty());
        EXPECT_NE(f.errors.back().find("closed by the server"), std::string::npos) << f.errors.back();
    }
}

TEST(GdbRemoteServerFault, DetachLeavesAHaltedTargetHaltedAndARunningOneRunning)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "halted");
        std::vector<std::string> packets;
        std::mutex lock;
        ScriptedGdbServer server([&](const std::string& p) {
            std::lock_guard<std::mutex> guard(lock);
            packets.push_back(p);
            return std::optional<ServerAnswer>();
        });
        FaultTarget f;
        std::string error;
        ASSERT_TRUE(f.Connect(server, error)) << error;
        ASSERT_GT(f.target.SetBreakpoint(0x100, TRAXOARM_BP_TYPE_HW, false), 0);
        if (running) {
            ASSERT_EQ(f.target.Go(0, 0), 0);
        }
        f.target.Detach();
        std::lock_guard<std::mutex> guard(lock);
        const bool detached = std::find(packets.begin(), packets.end(), "D") != packets.end();
        const bool removed = std::find(packets.begin(), packets.end(), "z1,100,2") != packets.end();
        // "D" resumes the target: only sent to one that ran already.
        EXPECT_EQ(detached, running);
        EXPECT_EQ(removed, !running);
    }
}

// A server that now and then reports a step without making it (QEMU does,
// with the PC unmoved): the step is asked for again, so an instruction step
// moves on and a run from a breakpoint passes it instead of stopping there
// at once. A PC that never moves (an instruction branching to itself) is
// stepped a bounded number of times.
TEST(GdbRemoteServerFault, AStepReportedWithoutMovingThePcIsRepeated)
{
    struct Case {
        const char* name;
        int idleSteps;     // steps answered with the PC unmoved, first
        int stepsExpected; // before the run or the step ends
    } const cases[] = {
        {"one lost step", 1, 2},
        {"a branch to itself", 1000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool run : {false, true}) {
            SCOPED_TRACE(run ? "run from a breakpoint" : "instruction step");
            constexpr std::uint32_t kStart = 0x16C;
            std::mutex lock;
            std::uint32_t pc = kStart;
            int steps = 0;
            std::vector<std::string> packets;
            ScriptedGdbServer server([&](const std::string& p) -> std::optional<ServerAnswer> {
                std::lock_guard<std::mutex> guard(lock);
                packets.push_back(p);
                if (p == "pf") {
                    const std::uint8_t bytes[4] = {std::uint8_t(pc), std::uint8_t(pc >> 8), std::uint8_t(pc >> 16),
                                                   std::uint8_t(pc >> 24)};
                    return Reply(traxo::RspBytesToHex(bytes, 4));
                }
                if (p == "s") {
                    if (++steps > c.idleSteps)
                        pc += 2;
                    return Reply("T05");
                }
                return std::nullopt;
            });
            FaultTarget f;
            std::string error;
            ASSERT_TRUE(f.Connect(server, error)) << error;
            if (run) {
                ASSERT_GT(f.target.SetBreakpoint(kStart, TRAXOARM_BP_TYPE_SW, true), 0);
                ASSERT_EQ(f.target.Go(0, TRAXOARM_GO_FLAG_OVERSTEP_BP), 0);
            } else {
                ASSERT_EQ(f.target.Step(), 0);
            }
            std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(steps, c.stepsExpected);
            EXPECT_EQ(pc != kStart, c.idleSteps < c.stepsExpected);
            // The run goes on only after the steps.
            EXPECT_EQ(std::find(packets.begin(), packets.end(), "c") != packets.end(), run);
            if (run)
                EXPECT_EQ(packets.back(), "c");
            EXPECT_TRUE(f.errors.empty()) << f.errors.front();
        }
    }
}
