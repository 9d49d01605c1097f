// Plays arbitrary bytes as a GDB server's side of the connection to the
// probe library's GDB remote client, which runs through connect, target
// description, registers, memory, breakpoints, run control and reset; then
// the same bytes as a target description on their own. Every malformed
// answer must end as an error, never as a crash, overrun or hang.
#include "platform/probe/GdbRemoteTarget.h"
#include "platform/probe/GdbTargetDescription.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket buffer holds the whole server side: nothing ever blocks.
constexpr std::size_t kMaxInput = 48 * 1024;

void RunClient(const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fds[1], data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // End of the server's bytes: the client sees the connection close.
    shutdown(fds[1], SHUT_WR);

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
