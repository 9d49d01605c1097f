// The GDB remote client against a server of its own on a loopback socket
// that sends its packets in the orders a real server may: a stop reply the
// moment the connection opens (QEMU stops a running target then), a packet
// before the acknowledgement, every answer twice, a stop reply or console
// output between the acknowledgement and the answer. Every answer must be
// matched to its own question: the registers and memory read are the
// server's, the packet size is the one it offered, and a run is not taken
// for ended by a stop reply that came before its acknowledgement.
#include "platform/probe/GdbRemoteTarget.h"
#include "platform/probe/ProbeDeviceTable.h"
#include "platform/probe/RspPacket.h"
#include "tests/support/QemuGdbServer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server's target: a Cortex-M with registers and memory anyone can
// tell apart, so an answer taken for another question shows.
std::uint32_t OrderRegister(std::uint32_t number)
{
    return 0x11110000u + number * 0x0101u;
}

std::uint8_t OrderByte(std::uint64_t address)
{
    return static_cast<std::uint8_t>(address * 7 + 3);
}

std::string OrderHexWord(std::uint32_t value)
{
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    return traxo::RspBytesToHex(bytes, 4);
}

const std::string kOrderConsole = "hello from the target\n";

// The well-behaved answer to a packet; nullopt for a run, which is
// answered by its stop only.
std::optional<std::string> OrderAnswer(const std::string& packet)
{
    if (packet.rfind("qSupported", 0) == 0)
        return std::string("PacketSize=1000;vContSupported+");
    if (packet == "?")
        return std::string("T05thread:01;");
    if (packet[0] == 'p') {
        std::uint64_t number = 0;
        traxo::RspParseHexNumber(packet.substr(1), number);
        return OrderHexWord(OrderRegister(static_cast<std::uint32_t>(number)));
    }
    if (packet[0] == 'm') {
        const std::size_t comma = packet.find(',');
        std::uint64_t address = 0;
        std::uint64_t count = 0;
        traxo::RspParseHexNumber(packet.substr(1, comma - 1), address);
        traxo::RspParseHexNumber(packet.substr(comma + 1), count);
        std::vector<std::uint8_t> bytes;
        for (std::uint64_t i = 0; i < count; ++i)
            bytes.push_back(OrderByte(address + i));
        return traxo::RspBytesToHex(bytes.data(), bytes.size());
    }
    if (packet == "c")
        return std::nullopt;
    return std::string("OK");
}

// How a case puts the bytes of one answer together: the packet asked, its
// answer (nullopt for a run) and the answer the server gave before.
using OrderComposer =
    std::function<std::string(const std::string& packet, const std::optional<std::string>& answer, const std::string& previous)>;

std::string Frame(const std::string& body)
{
    return traxo::RspFrame(body);
}

const std::string kInterrupt = "\x03";

// The interrupt byte is no packet: it gets no acknowledgement.
std::string Ack(const std::string& packet)
{
    return packet == kInterrupt ? std::string() : std::string("+");
}

std::string InOrder(const std::string& packet, const std::optional<std::string>& answer)
{
    return Ack(packet) + (answer ? Frame(*answer) : std::string());
}

class OrderServer {
public:
    OrderServer(std::string greeting, OrderComposer compose)
        : m_greeting(std::move(greeting))
        , m_compose(std::move(compose))
    {
        m_listenFd = qtest_support::ListenOnLoopback(&m_port);
        if (m_listenFd >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~OrderServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    int Port() const { return m_port; }

    std::vector<std::string> Packets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_packets;
    }

private:
    void Serve()
    {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p{m_listenFd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0)
                fd = accept(m_listenFd, nullptr, nullptr);
        }
        if (fd < 0)
            return;
        Write(fd, m_greeting);
        traxo::RspReader reader;
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\x03') {
                    // The interrupt: the running target stops.
                    Write(fd, m_compose(kInterrupt, std::string("T02thread:01;"), m_previous));
                    continue;
                }
                reader.Feed(buf + i, 1);
                traxo::RspReader::Item item;
                while (reader.Next(item)) {
                    if (item.kind != traxo::RspReader::Kind::Packet)
                        continue; // the client's acknowledgements
                    {
                        std::lock_guard<std::mutex> guard(m_lock);
                        m_packets.push_back(item.payload);
                    }
                    const std::optional<std::string> answer = OrderAnswer(item.payload);
                    // One write: what a case sends together arrives together.
                    Write(fd, m_compose(item.payload, answer, m_previous));
                    if (answer)
                        m_previous = *answer;
                }
            }
        }
        ::close(fd);
    }

    static void Write(int fd, const std::string& bytes)
    {
        if (!bytes.empty())
            (void)!::write(fd, bytes.data(), bytes.size());
    }

    std::string m_greeting;
    OrderComposer m_compose;
    std::string m_previous = "OK";
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_packets;
};

struct OrderCase {
    const char* name;
    std::string greeting; // sent as the connection opens
    OrderComposer compose;
    bool console;         // the case sends the program's console output
};

std::vector<OrderCase> OrderCases()
{
    const std::string stop = Frame("T05thread:01;");
    const std::string output = Frame("O" + traxo::RspBytesToHex(reinterpret_cast<const std::uint8_t*>(kOrderConsole.data()),
                                                                 kOrderConsole.size()));
    return {
        {"a stop reply as the connection opens", Frame("T02thread:01;"),
         [](const std::string& p, const std::optional<std::string>& a, const std::string&) { return InOrder(p, a); },
         false},
        {"a stop reply before every acknowledgement", "",
         [stop](const std::string& p, const std::optional<std::string>& a, const std::string&) {
             return p == kInterrupt ? InOrder(p, a) : stop + InOrder(p, a);
         },
         false},
        {"the answer before last repeated before every acknowledgement", "",
         [](const std::string& p, const std::optional<std::string>& a, const std::string& previous) {
             return p == kInterrupt ? InOrder(p, a) : Frame(previous) + InOrder(p, a);
         },
         false},
        {"every answer twice", "",
         [](const std::string& p, const std::optional<std::string>& a, const std::string&) {
             return InOrder(p, a) + (a ? Frame(*a) : std::string());
         },
         false},
        {"a stop reply between the acknowledgement and the answer", "",
         [stop](const std::string& p, const std::optional<std::string>& a, const std::string&) {
             // A run's stop reply is its answer: only a query gets one early.
             return a && p != kInterrupt ? "+" + stop + Frame(*a) : InOrder(p, a);
         },
         false},
        {"console output between the acknowledgement and the answer", "",
         [output](const std::string& p, const std::optional<std::string>& a, const std::string&) {
             return Ack(p) + output + (a ? Frame(*a) : std::string());
         },
         true},
    };
}

void ExpectServerRegisters(traxo::GdbRemoteTarget& target, const char* when)
{
    SCOPED_TRACE(when);
    // R0-R15 are the server's 0-15, xPSR its 25.
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = 0; i <= TRAXOARM_CM_REG_XPSR; ++i)
        indexes.push_back(i);
    std::vector<std::uint64_t> values(indexes.size());
    std::vector<std::uint8_t> status(indexes.size(), 1);
    EXPECT_EQ(target.ReadRegs(indexes.data(), values.data(), status.data(), std::uint32_t(indexes.size())), 0);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const std::uint32_t number = indexes[i] == TRAXOARM_CM_REG_XPSR ? 25 : indexes[i];
        EXPECT_EQ(values[i], OrderRegister(number)) << "register " << indexes[i];
        EXPECT_EQ(status[i], 0) << "register " << indexes[i];
    }
}

void ExpectServerMemory(traxo::GdbRemoteTarget& target, std::uint64_t address, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes(count, 0);
    ASSERT_EQ(target.ReadMemory(address, count, bytes.data(), 0, traxo::MEM_ZONE_DEFAULT), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != OrderByte(address + i)) {
            ADD_FAILURE() << "byte at 0x" << std::hex << address + i;
            return;
        }
    }
}

// Connect, registers, memory, a breakpoint, a run and its halt, registers
// and memory again: every answer the server's own.
void WalkTheExchanges(const OrderCase& c)
{
    OrderServer server(c.greeting, c.compose);
    ASSERT_NE(server.Port(), 0);
    std::vector<std::string> log;
    std::vector<std::string> errors;
    traxo::GdbRemoteTarget target("127.0.0.1", server.Port(), [&](const std::string& t) { log.push_back(t); },
                                  [&](const std::string& t) { errors.push_back(t); });
    target.SetDevice(traxo::ProbeDeviceAt(0));
    std::string error;
    ASSERT_TRUE(target.Open(error)) << error;
    ASSERT_EQ(target.Attach(error), 0) << error;
    // The size the server offered: 0x1000 bytes.
    EXPECT_EQ(target.PacketSize(), 0x1000u);
    ExpectServerRegisters(target, "after the connect");
    // One packet and several of the offered size.
    ExpectServerMemory(target, 0x20000000u, 64);
    ExpectServerMemory(target, 0x20000100u, 5000);
    EXPECT_GT(target.SetBreakpoint(0x200, TRAXOARM_BP_TYPE_HW, false), 0);

    // A run is not over before its stop reply comes.
    ASSERT_EQ(target.Go(0, 0), 0);
    EXPECT_EQ(target.IsHalted(), 0);
    ASSERT_EQ(target.Halt(), 0);
    EXPECT_EQ(target.IsHalted(), 1);
    TRAXO_HALT_INFO info{};
    target.HaltInfo(info);
    EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_REQUEST));
    ExpectServerRegisters(target, "after the halt");
    ExpectServerMemory(target, 0x20000040u, 16);
    EXPECT_EQ(target.ClearBreakpoint(-1), 0);

    EXPECT_FALSE(target.IsLost());
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::vector<std::string> packets = server.Packets();
    // Each question asked once: nothing was sent again for an answer that
    // seemed wrong.
    EXPECT_EQ(std::count(packets.begin(), packets.end(), "?"), 1);
    EXPECT_EQ(std::count(packets.begin(), packets.end(), "c"), 1);
    const bool printed = std::find(log.begin(), log.end(), kOrderConsole) != log.end();
    EXPECT_EQ(printed, c.console);
    target.Detach();
}

} // namespace

TEST(GdbRemoteOrder, EveryAnswerIsMatchedToItsQuestion)
{
    for (const OrderCase& c : OrderCases()) {
        SCOPED_TRACE(c.name);
        WalkTheExchanges(c);
    }
}
