// Plays arbitrary bytes as a GDB server's side of the connection to the
// probe library's GDB remote client, which runs through connect, target
// description, registers, memory, breakpoints, run control and reset; then
// the same bytes as a target description on their own. The server answers
// in turn: one packet of its bytes (with the acknowledgements before it) for
// each packet or interrupt of the client's, as the client only takes an
// answer that comes after its question. Every malformed answer must end as
// an error, never as a crash, overrun or hang.
#include "platform/probe/GdbRemoteTarget.h"
#include "platform/probe/GdbTargetDescription.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket buffer holds the whole server side: nothing ever blocks.
constexpr std::size_t kMaxInput = 48 * 1024;
// How long the server waits for the client's next packet before it sends
// its next one anyway: a client waiting for more than one packet (a
// monitor command's output and its end, a repeated packet after a refusal)
// gets it without waiting out its time-out.
constexpr int kServerPatienceMs = 2;

// The end of the server's next packet from `at` ("...$body#cs" with what
// comes before it), or the end of its bytes.
std::size_t NextPacketEnd(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    bool inPacket = false;
    for (std::size_t i = at; i < size; ++i) {
        if (data[i] == '$' || data[i] == '%')
            inPacket = true;
        else if (inPacket && data[i] == '#')
            return std::min(size, i + 3);
    }
    return size;
}

// The server's next packet, from `at`; the new start.
std::size_t SendNextPacket(int fd, const std::uint8_t* data, std::size_t size, std::size_t at)
{
    const std::size_t end = NextPacketEnd(data, size, at);
    for (std::size_t done = at; done < end;) {
        // The client may have closed its end: no SIGPIPE for that.
        const ssize_t w = send(fd, data + done, end - done, MSG_NOSIGNAL);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    return end;
}

// Sends the next packet of the server's bytes for each packet, interrupt or
// refusal the client sends, or when the client has been quiet a moment; closes its
// side after the last, or when the client closed its own.
void Serve(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    bool inPacket = false;
    int checksumLeft = 0;
    while (at < size) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kServerPatienceMs);
        if (ready < 0)
            break;
        if (ready == 0) {
            at = SendNextPacket(fd, data, size, at);
            continue;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && at < size; ++i) {
            bool request = false;
            if (checksumLeft > 0) {
                request = --checksumLeft == 0;
            } else if (buf[i] == '\x03' || (!inPacket && buf[i] == '-')) {
                request = true; // an interrupt, or a packet asked for again
            } else if (buf[i] == '$') {
                inPacket = true;
            } else if (inPacket && buf[i] == '#') {
                inPacket = false;
                checksumLeft = 2;
            }
            if (request)
                at = SendNextPacket(fd, data, size, at);
        }
    }
    // End of the server's bytes: the client sees the connection close.
    shutdown(fd, SHUT_WR);
}

void RunClient(const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    std::thread server(Serve, fds[1], data, size);

    const auto quiet = [](const std::string&) {};
    traxo::GdbRemoteTarget target("fuzz", 1, quiet, quiet);
    target.SetTimeout(50);
    std::string error;
    if (target.OpenSocket(fds[0], error) && target.Attach(error) == 0) {
        std::uint32_t indexes[24];
        std::uint64_t values[24];
        std::uint8_t status[24];
        for (std::uint32_t i = 0; i < 24; ++i)
            indexes[i] = i;
        target.ReadRegs(indexes, values, status, 24);
        target.WriteRegs(indexes, values, status, 2);
        std::uint8_t memory[600];
        target.ReadMemory(0x20000000u, sizeof memory, memory, 0, traxo::MEM_ZONE_DEFAULT);
        target.WriteMemory(0x20000000u, 16, memory, 0, traxo::MEM_ZONE_DEFAULT);
        const int bp = target.SetBreakpoint(0x100, TRAXOARM_BP_TYPE_ANY, true);
        target.Step();
        target.Go(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        for (int i = 0; i < 4; ++i)
            target.IsHalted();
        target.Halt();
        TRAXOARM_DATA_EVENT event{};
        event.SizeOfStruct = sizeof event;
        event.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
        event.Addr = 0x20000080u;
        event.DataMask = 0xFFFFFFFFu;
        event.Access = TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD;
        event.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_PRIV;
        std::uint32_t handle = 0;
        target.SetDataEvent(event, handle);
        target.Go(3, 0);
        target.Reset();
        TRAXO_HALT_INFO info{};
        target.HaltInfo(info);
        target.ClearBreakpoint(bp);
        target.ClearDataEvent(0xFFFFFFFFu);
        std::string answer;
        int result = 0;
        target.Command("gdbmonitor", "info", answer, result);
        target.Detach();
    }
    // The client's end closed: the server's wait ends.
    target.Detach();
    server.join();
    close(fds[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        size = kMaxInput;
    RunClient(data, size);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    traxo::GdbTargetDescription description;
    std::string error;
    const traxo::GdbFetchDocument fetch = [text](const std::string&, std::string& out, std::string&) {
        out.assign(text.substr(text.size() / 2));
        return true;
    };
    traxo::ParseGdbTargetDescription(text, fetch, description, error);
    return 0;
}
