#pragma once
// The TCP connection to a GDB server: packets out and in with the
// acknowledgements of the protocol, every wait bounded by a time-out. A
// closed socket, a reset, a time-out or a server that keeps sending
// malformed packets ends the link: it is then "lost" and refuses every
// further exchange, so a caller never waits on a dead peer.
//
// Every answer is matched to its question as the protocol orders them: the
// question, its acknowledgement, then its answer. What came before the
// question was sent, and a packet that comes while the acknowledgement is
// awaited, answer nothing (a server that stopped a running target when the
// connection opened says so at once; a server repeats a packet whose
// acknowledgement it missed): it is acknowledged and set aside. A stop
// reply or console output that comes while an answer to a query is awaited
// is set aside too. Set-aside stop replies and output go to the notice sink.
//
// A packet that has begun must end within a few time-outs of its first
// byte, however steadily its bytes come: a server (or a port that is no GDB
// server) that drips bytes into an open packet would otherwise hold every
// wait until the packet reached its size limit.
#include "platform/probe/RspPacket.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>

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

    // Sends one packet and waits for its acknowledgement, after setting aside
    // what had arrived before it. False when the link failed; `error` says
    // why.
    bool Send(const std::string& body, std::string& error);
    // Sends a query and returns its answer: the next packet that is no stop
    // reply and no console output, or with `stopReplyAsked` (the "?" query)
    // the next stop reply. No answer within the time-out loses the link (a
    // late answer would otherwise be taken for the answer to the next
    // command); an answer still arriving is waited for, up to its packet
    // limit, packets that answer nothing are not.
    bool Exchange(const std::string& body, std::string& reply, std::string& error, bool stopReplyAsked = false);
    // The interrupt byte (0x03) that asks a running target to stop.
    bool SendInterrupt(std::string& error);
    // Waits for one packet until nothing has come for timeoutMs (0: only
    // what has arrived): bytes of a packet on its way restart the wait,
    // console output on its way does not; a packet open longer than
    // PacketLimitMs() loses the link. 1 packet, 0 none yet, -1 the link
    // failed (`error`).
    int Receive(std::string& packet, int timeoutMs, std::string& error);

    // Where set-aside stop replies and console output go (they are dropped
    // without one).
    using NoticeSink = std::function<void(const std::string&)>;
    void SetNoticeSink(NoticeSink sink) { m_noticeSink = std::move(sink); }

    void SetTimeout(int ms) { m_timeoutMs = ms; }
    int Timeout() const { return m_timeoutMs; }
    // How long one packet may take from its first byte to its last.
    int PacketLimitMs() const { return kPacketTimeouts * m_timeoutMs; }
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
    static constexpr int kPacketTimeouts = 4;

private:
    using Clock = std::chrono::steady_clock;

    // Reads what arrives within timeoutMs into the reader: 1 when bytes
    // came, 0 when none did, -1 when the link failed.
    int Fill(int timeoutMs, std::string& error);
    // The reader's next item; a whole item ends the packet that was open.
    bool NextItem(RspReader::Item& item);
    // Notes when the packet now open began; true (the link lost) when it
    // has been open longer than PacketLimitMs().
    bool PacketOverdue(std::string& error);
    // Milliseconds until the open packet passes its limit (a large number
    // when none is open).
    int PacketMsLeft() const;
    // Acknowledges and sets aside every packet that has arrived by now.
    bool DrainUnasked(std::string& error);
    // A packet that answers nothing: a notice goes to the sink, anything
    // else (a repeated or stale answer) is dropped.
    void SetAside(const std::string& packet);
    // A malformed packet: asks for it again, or gives the link up after too
    // many in a row.
    bool Refuse(const std::string& why, std::string& error);
    bool WriteAll(const std::string& bytes, std::string& error);
    void Lose(const std::string& reason, std::string& error);

    int m_fd = -1;
    bool m_lost = false;
    int m_naks = 0; // malformed packets in a row
    std::string m_malformed; // why the last packet was refused, until a good one comes
    bool m_packetOpen = false;
    Clock::time_point m_packetBegan; // first seen bytes of the open packet
    int m_timeoutMs = kDefaultTimeoutMs;
    RspReader m_reader;
    std::string m_peer;
    std::string m_lostReason;
    NoticeSink m_noticeSink;
};

} // namespace traxo
