#pragma once
// A GDB server of the tests' own on a loopback socket, for what a real
// server does not do to the device: a halted Cortex-M, registers and memory
// zero, and one fault.
//   FloodWhileRunning: "c" runs the target and from then on console output
//   goes out as fast as the client takes it; the interrupt is ignored.
//   DripAnswers: every answer after its acknowledgement begins and never
//   ends, one byte every dripMs (as a port that is no GDB server may send
//   text holding a '$'); `dripBytes` at most, so a client that never gives
//   up still sees the end of it.
// The protocol's framing is written out here: the device reaches the probe
// library only through its exports.
#include <atomic>
#include <string>
#include <thread>

namespace target_test {

class LoopbackGdbServer {
public:
    enum class Fault { FloodWhileRunning, DripAnswers };

    explicit LoopbackGdbServer(Fault fault, int dripMs = 0, int dripBytes = 0);
    ~LoopbackGdbServer();
    LoopbackGdbServer(const LoopbackGdbServer&) = delete;
    LoopbackGdbServer& operator=(const LoopbackGdbServer&) = delete;

    // 0 when no port could be had.
    int Port() const { return m_port; }
    bool Flooding() const { return m_flooding; }

private:
    void Serve();
    bool Answer(int fd, const std::string& packet);
    bool Drip(int fd);

    const Fault m_fault;
    const int m_dripMs;
    const int m_dripBytes;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_flooding{false};
    int m_dripped = 0; // bytes of unfinished answers sent, on the server's thread
    std::thread m_thread;
};

} // namespace target_test
