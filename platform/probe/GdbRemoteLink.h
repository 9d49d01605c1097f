#pragma once
// The TCP connection to a GDB server: packets out and in with the
// acknowledgements of the protocol, every wait bounded by a time-out. A
// closed socket, a reset, a time-out or a server that keeps sending
// malformed packets ends the link: it is then "lost" and refuses every
// further exchange, so a caller never waits on a dead peer.
#include "platform/probe/RspPacket.h"

#include <deque>
#include <string>

namespace traxo {

class GdbRemoteLink {
public:
    GdbRemoteLink() = default;
    ~GdbRemoteLink();
    GdbRemoteLink(const GdbRemoteLink&) = delete;
    GdbRemoteLink& operator=(const GdbRemoteLink&) = delete;

    // Connects to host:port (name or numeric address); false with the
    // reason in `error`.
    bool Open(const std::string& host, int port, int timeoutMs, std::string& error);
    // Takes over a connected stream socket (tests, fuzzing); the link owns
    // it from now on.
    void Adopt(int fd, const std::string& peer);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsLost() const { return m_lost; }

    // Sends one packet and waits for its acknowledgement. False when the link failed; `error` says why.
    bool Send(const std::string& body, std::string& error);
    // Sends and returns the server's next packet as the answer; no answer
    // within the time-out loses the link (a late answer would otherwise be
    // taken for the answer to the next command).
    bool Exchange(const std::string& body, std::string& reply, std::string& error);
    // The interrupt byte (0x03) that asks a running target to stop.
    bool SendInterrupt(std::string& error);
    // Waits up to timeoutMs (0: only what has arrived) for one packet.
    // 1 packet, 0 none yet, -1 the link failed (`error`).
    int Receive(std::string& packet, int timeoutMs, std::string& error);

    void SetTimeout(int ms) { m_timeoutMs = ms; }
    int Timeout() const { return m_timeoutMs; }
    void SetMaxPacket(std::size_t bytes) { m_reader.SetMaxBody(bytes); }
    // The peer for messages: "host:port".
    const std::string& Peer() const { return m_peer; }

    // Gives the link up (a peer that does not behave); it is lost after.
    void Abandon(const std::string& reason)
    {
        std::string ignored;
        Lose(reason, ignored);
    }

    // The reason the link was lost, empty while it is not.
    const std::string& LostReason() const { return m_lostReason; }

    static constexpr int kDefaultTimeoutMs = 5000;

private:
    // Reads what arrives within timeoutMs into the reader; false when the
    // link failed.
    bool Fill(int timeoutMs, std::string& error);
    bool WriteAll(const std::string& bytes, std::string& error);
    void Lose(const std::string& reason, std::string& error);

    int m_fd = -1;
    bool m_lost = false;
    int m_naks = 0; // malformed packets in a row
    std::deque<std::string> m_early; // packets that came before an acknowledgement
    int m_timeoutMs = kDefaultTimeoutMs;
    RspReader m_reader;
    std::string m_peer;
    std::string m_lostReason;
};

} // namespace traxo
