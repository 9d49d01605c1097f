/*
 * Plays a GDB remote server that misbehaves on purpose, for one client on a loopback port. A
 * thread accepts the connection, cuts the incoming bytes into packets and answers each with fixed
 * data. After a continue request it floods the client with output and sends no stop reply; in the
 * drip mode it starts an answer that does not end. The loops check the stop flag between short
 * waits, so that the destructor can join the thread.
 */
#include "tests/target/LoopbackGdbServer.h"

#include "tests/support/QemuGdbServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace target_test {

namespace {

// The checksum is the byte sum modulo 256 in two hexadecimal digits: "OK" gives 0x4F + 0x4B =
// 0x9A, so the frame is "$OK#9a". The tail needs four chars, counting the terminating zero.
std::string LoopbackFrame(const std::string& body)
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
class LoopbackPacketReader {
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
        // Both checksum digits must have arrived, otherwise the packet stays buffered for the next
        // call. For "$g#67", end is 2 and the size 5, so it is complete; "$g#6" has to wait.
        if (end == std::string::npos || end + 2 >= m_buffer.size())
            return false;
        body = m_buffer.substr(start + 1, end - start - 1);
        m_buffer.erase(0, end + 3);
        return true;
    }

private:
    std::string m_buffer;
};

std::size_t ReadCountOf(const std::string& packet)
{
    const std::size_t comma = packet.find(',');
    if (comma == std::string::npos)
        return 0;
    // The count after the comma is hexadecimal: "m20000000,10" asks for 16 bytes. The cap of 0x400
    // bounds the reply to 2048 digits.
    return std::min<std::size_t>(std::strtoul(packet.c_str() + comma + 1, nullptr, 16), 0x400);
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// As many output packets as the socket takes now; false when the client
// has gone.
bool SendOutput(int fd)
{
    static const std::string line = LoopbackFrame("O666c6f6f640a"); // "flood\n"
    // The bound brings the caller back to its stop flag and to incoming packets even if the client
    // reads as fast as this sends.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer only means that the client is not reading now, so the connection
        // counts as alive.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n != ssize_t(line.size()))
            return true; // the rest is noise to the reader; it resynchronises
    }
    return true;
}

} // namespace

LoopbackGdbServer::LoopbackGdbServer(Fault fault, int dripMs, int dripBytes)
    : m_fault(fault)
    , m_dripMs(dripMs)
    , m_dripBytes(dripBytes)
{
    m_listenFd = qtest_support::ListenOnLoopback(&m_port);
    if (m_listenFd >= 0)
        m_thread = std::thread([this] { Serve(); });
}

LoopbackGdbServer::~LoopbackGdbServer()
{
    // The flag comes before the join, which would otherwise wait for a thread that has no reason
    // to end. The listening socket is closed last because the thread polls it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void LoopbackGdbServer::Serve()
{
    int fd = -1;
    while (!m_stop && fd < 0) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Polling first keeps accept from blocking without end when no client ever connects.
        if (poll(&p, 1, 10) > 0)
            fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    LoopbackPacketReader reader;
    bool open = true;
    while (!m_stop && fd >= 0 && open) {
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
        // One read can bring several packets or only part of one; the reader keeps the rest
        // between rounds.
        while (open && reader.Next(packet))
            open = Answer(fd, packet);
    }
    if (fd >= 0)
        ::close(fd);
}

bool LoopbackGdbServer::Answer(int fd, const std::string& packet)
{
    if (m_fault == Fault::DripAnswers)
        return SendAll(fd, "+") && Drip(fd);
    std::string out = "+";
    // The order matters: "vCont;c" and "qSupported" must be tested before the general 'v' and 'q'
    // cases, which send an empty reply.
    if (packet == "c" || packet.rfind("vCont;c", 0) == 0)
        m_flooding = true; // no stop reply, ever
    else if (packet.rfind("qSupported", 0) == 0)
        out += LoopbackFrame("PacketSize=400");
    else if (packet == "?")
        out += LoopbackFrame("S05");
    else if (packet[0] == 'p')
        out += LoopbackFrame("00000000");
    else if (packet[0] == 'g')
        out += LoopbackFrame(std::string(17 * 8, '0'));
    else if (packet[0] == 'm')
        out += LoopbackFrame(std::string(2 * ReadCountOf(packet), '0'));
    else if (packet.rfind("vCont?", 0) == 0 || packet[0] == 'q' || packet[0] == 'v')
        out += LoopbackFrame("");
    else
        out += LoopbackFrame("OK");
    return SendAll(fd, out);
}

// "$" and then one byte at a time; false once the client has gone (or the
// bytes are used up: the answer still has not ended).
bool LoopbackGdbServer::Drip(int fd)
{
    if (!SendAll(fd, "$"))
        return false;
    // The count is a member, so the budget covers the server's whole life. With 100 ms and 50
    // bytes, an answer drags on for about five seconds, then the false result closes the
    // connection.
    while (!m_stop && m_dripped < m_dripBytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_dripMs));
        if (!SendAll(fd, "0"))
            return false;
        ++m_dripped;
    }
    return false;
}

} // namespace target_test
