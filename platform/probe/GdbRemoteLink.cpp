#include "platform/probe/GdbRemoteLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace traxo {

namespace {

using Clock = std::chrono::steady_clock;

// A packet the server sends broken this many times in a row ends the link:
// the peer is not one we can talk to.
constexpr int kMaxNaks = 3;
// Reads of what arrived unasked before a packet is sent.
constexpr int kMaxDrainReads = 64;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

GdbRemoteLink::~GdbRemoteLink()
{
    Close();
}

bool GdbRemoteLink::Open(const std::string& host, int port, int timeoutMs, std::string& error)
{
    Close();
    m_lost = false;
    m_lostReason.clear();
    m_naks = 0;
    m_malformed.clear();
    m_reader.Clear();
    m_packetOpen = false;
    m_peer = host + ":" + std::to_string(port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        error = "Cannot connect to " + m_peer + ": " + gai_strerror(rc);
        return false;
    }
    std::string reason = "no address";
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = list; a && m_fd < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int result = connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n = 0;
            do
                n = poll(&p, 1, RemainingMs(deadline));
            while (n < 0 && errno == EINTR);
            int soError = 0;
            socklen_t len = sizeof soError;
            if (n == 0) {
                errno = ETIMEDOUT;
            } else if (n > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0) {
                errno = soError;
                result = soError == 0 ? 0 : -1;
            }
        }
        if (result != 0) {
            reason = std::strerror(errno);
            ::close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
    }
    freeaddrinfo(list);
    if (m_fd < 0) {
        error = "Cannot connect to " + m_peer + ": " + reason;
        return false;
    }
    return true;
}

void GdbRemoteLink::Adopt(int fd, const std::string& peer)
{
    Close();
    m_lost = false;
    m_lostReason.clear();
    m_naks = 0;
    m_malformed.clear();
    m_reader.Clear();
    m_packetOpen = false;
    m_peer = peer;
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    m_fd = fd;
}

void GdbRemoteLink::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void GdbRemoteLink::Lose(const std::string& reason, std::string& error)
{
    if (!m_lost) {
        m_lost = true;
        m_lostReason = "Connection to the GDB server " + m_peer + " lost: " + reason;
    }
    error = m_lostReason;
    Close();
    m_reader.Clear();
    m_packetOpen = false;
}

bool GdbRemoteLink::WriteAll(const std::string& bytes, std::string& error)
{
    if (m_lost || m_fd < 0) {
        error = m_lost ? m_lostReason : "Not connected to a GDB server";
        return false;
    }
    // As for reading, the time-out is for a peer that takes nothing.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            const int left = RemainingMs(deadline);
            if (left == 0 || poll(&p, 1, left) == 0) {
                Lose("sending timed out", error);
                return false;
            }
            continue;
        }
        Lose(n == 0 ? "closed by the server" : std::strerror(errno), error);
        return false;
    }
    return true;
}

int GdbRemoteLink::Fill(int timeoutMs, std::string& error)
{
    if (m_lost || m_fd < 0) {
        error = m_lost ? m_lostReason : "Not connected to a GDB server";
        return -1;
    }
    pollfd p{m_fd, POLLIN, 0};
    int n = 0;
    do
        n = poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        return 0;
    if (n < 0) {
        Lose(std::strerror(errno), error);
        return -1;
    }
    char buf[4096];
    ssize_t got = 0;
    do
        got = ::recv(m_fd, buf, sizeof buf, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (got <= 0) {
        Lose(got == 0 ? "closed by the server" : std::strerror(errno), error);
        return -1;
    }
    m_reader.Feed(buf, static_cast<std::size_t>(got));
    if (!m_packetOpen && m_reader.PartialPacket() > 0) {
        m_packetOpen = true;
        m_packetBegan = Clock::now();
    }
    return 1;
}

bool GdbRemoteLink::NextItem(RspReader::Item& item)
{
    if (!m_reader.Next(item))
        return false;
    if (item.kind != RspReader::Kind::Ack && item.kind != RspReader::Kind::Nak)
        m_packetOpen = false;
    return true;
}

bool GdbRemoteLink::PacketOverdue(std::string& error)
{
    if (m_reader.PartialPacket() == 0) {
        m_packetOpen = false;
        return false;
    }
    const Clock::time_point now = Clock::now();
    if (!m_packetOpen) {
        m_packetOpen = true;
        m_packetBegan = now;
        return false;
    }
    if (now - m_packetBegan < std::chrono::milliseconds(PacketLimitMs()))
        return false;
    Lose("the server did not finish a packet within " + std::to_string(PacketLimitMs()) + " ms", error);
    return true;
}

int GdbRemoteLink::PacketMsLeft() const
{
    if (!m_packetOpen)
        return std::numeric_limits<int>::max();
    // One past the limit, so that the wait ends with the packet overdue.
    return RemainingMs(m_packetBegan + std::chrono::milliseconds(PacketLimitMs())) + 1;
}

bool GdbRemoteLink::Refuse(const std::string& why, std::string& error)
{
    if (++m_naks > kMaxNaks) {
        Lose("malformed packet (" + why + ")", error);
        return false;
    }
    return WriteAll("-", error);
}

void GdbRemoteLink::SetAside(const std::string& packet)
{
    if (m_noticeSink && RspUnaskedKind(packet) != RspUnasked::None)
        m_noticeSink(packet);
}

bool GdbRemoteLink::DrainUnasked(std::string& error)
{
    // Bounded: a server that never stops sending does not hold the packet
    // back for ever; what it sends later is still no answer.
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        RspReader::Item item;
        while (NextItem(item)) {
            if (item.kind == RspReader::Kind::Packet) {
                m_naks = 0;
                if (!WriteAll("+", error))
                    return false;
                SetAside(item.payload);
            } else if (item.kind == RspReader::Kind::Malformed) {
                if (!Refuse(item.error, error))
                    return false;
            }
            // Stray acknowledgements answer nothing either.
        }
        const int filled = Fill(0, error);
        if (filled < 0)
            return false;
        if (filled == 0)
            return true;
    }
    return true;
}

bool GdbRemoteLink::Send(const std::string& body, std::string& error)
{
    // Nothing that came before the packet can be its answer.
    if (!DrainUnasked(error))
        return false;
    const std::string frame = RspFrame(body);
    if (!WriteAll(frame, error))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    int resent = 0;
    for (;;) {
        RspReader::Item item;
        while (NextItem(item)) {
            switch (item.kind) {
            case RspReader::Kind::Ack:
                return true;
            case RspReader::Kind::Nak:
                if (++resent > kMaxNaks) {
                    Lose("the server refused a packet " + std::to_string(resent) + " times", error);
                    return false;
                }
                if (!WriteAll(frame, error))
                    return false;
                break;
            case RspReader::Kind::Packet:
                // A packet instead of the acknowledgement is no answer to
                // this one (the answer follows the acknowledgement): a
                // notice of the server's or a packet it repeats. It is
                // acknowledged, so it is not sent again, and the
                // acknowledgement still awaited.
                m_naks = 0;
                if (!WriteAll("+", error))
                    return false;
                SetAside(item.payload);
                break;
            case RspReader::Kind::Notification:
                break;
            case RspReader::Kind::Malformed:
                if (!Refuse(item.error, error))
                    return false;
                break;
            }
        }
        const int left = RemainingMs(deadline);
        if (left == 0) {
            Lose("no acknowledgement within " + std::to_string(m_timeoutMs) + " ms", error);
            return false;
        }
        if (Fill(left, error) < 0)
            return false;
    }
}

int GdbRemoteLink::Receive(std::string& packet, int timeoutMs, std::string& error)
{
    // The wait is for silence, not for the whole packet: bytes of a packet
    // on its way restart it (a slow link still delivers a long answer), up
    // to the packet's own limit. Console output on its way does not, nor
    // do complete packets: they are handed out and the caller decides what
    // they count for.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool polled = false;
    for (;;) {
        RspReader::Item item;
        while (NextItem(item)) {
            switch (item.kind) {
            case RspReader::Kind::Packet:
                m_naks = 0;
                m_malformed.clear();
                if (!WriteAll("+", error))
                    return -1;
                packet = std::move(item.payload);
                return 1;
            case RspReader::Kind::Malformed:
                m_malformed = item.error;
                if (!Refuse(item.error, error))
                    return -1;
                // The packet is asked for again: its new copy has the
                // whole time-out.
                if (timeoutMs > 0)
                    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                break;
            default:
                break; // stray acknowledgements, notifications
            }
        }
        if (m_lost || m_fd < 0) {
            error = m_lost ? m_lostReason : "Not connected to a GDB server";
            return -1;
        }
        if (PacketOverdue(error))
            return -1;
        const int left = RemainingMs(deadline);
        if (left == 0 && polled)
            return 0;
        const int filled = Fill(std::min(left, PacketMsLeft()), error);
        if (filled < 0)
            return -1;
        polled = true;
        bool output = false;
        if (filled > 0 && timeoutMs > 0 && m_reader.PartialPacket(&output) > 0 && !output)
            deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, m_timeoutMs));
    }
}

bool GdbRemoteLink::Exchange(const std::string& body, std::string& reply, std::string& error, bool stopReplyAsked)
{
    if (!Send(body, error))
        return false;
    m_malformed.clear();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const int left = RemainingMs(deadline);
        const int n = left > 0 ? Receive(reply, left, error) : 0;
        if (n < 0)
            return false;
        if (n == 0) {
            // A broken answer the server did not send again is reported as
            // what it was, not as silence.
            std::string ignored;
            if (!m_malformed.empty())
                Lose("malformed packet (" + m_malformed + ")", ignored);
            else
                Lose("no answer to \"" + body.substr(0, 16) + "\" within " + std::to_string(m_timeoutMs) + " ms",
                     ignored);
            error = m_lostReason;
            return false;
        }
        const RspUnasked kind = RspUnaskedKind(reply);
        if (kind == RspUnasked::None || (stopReplyAsked && kind != RspUnasked::Output))
            return true;
        // A stop reply or output the query did not ask for: its answer is
        // still to come, within the time-out that started with the query
        // (a server that keeps sending output does not hold it open).
        SetAside(reply);
    }
}

bool GdbRemoteLink::SendInterrupt(std::string& error)
{
    return WriteAll(std::string(1, '\x03'), error);
}

} // namespace traxo
