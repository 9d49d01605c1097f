// Speed of the simulated target behind the probe library: simulated
// instructions per second with nothing armed, with one breakpoint armed,
// with one data event armed and with instruction trace capture on; trace
// read-out speed; and memory-read throughput through the API while the core
// is halted and while it runs. Prints figures only.
#include "platform/probe/Traxo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool Check(bool ok, const char* what)
{
    if (!ok)
        std::fprintf(stderr, "ProbeBench: %s failed\n", what);
    return ok;
}

// Cortex-M: at 0x100 a loop of n passes of two instructions, then BKPT:
//   100 ldr r0,[pc,#4] / 102 subs r0,#1 / 104 bne 102 / 106 bkpt / 108 .word n
bool LoadLoop(std::uint32_t passes)
{
    std::vector<std::uint8_t> image(0x10C, 0xFF);
    const std::uint32_t vectors[2] = {0x20001000u, 0x00000101u};
    std::memcpy(image.data(), vectors, sizeof vectors);
    const std::uint16_t code[] = {0x4801, 0x3801, 0xD1FD, 0xBE00};
    std::memcpy(image.data() + 0x100, code, sizeof code);
    std::memcpy(image.data() + 0x108, &passes, 4);
    return TRAXOARM_WriteMemEx(0, std::uint32_t(image.size()), image.data(), 0) == int(image.size())
        && TRAXOARM_Reset() == 0;
}

// Runs the loop to its BKPT; instructions per second.
double RunLoop(std::uint32_t passes)
{
    if (!LoadLoop(passes))
        return 0;
    const Clock::time_point start = Clock::now();
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    while (TRAXOARM_IsHalted() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double s = Seconds(start);
    if (TRAXO_GetHaltReason(nullptr) != TRAXO_HALT_REASON_BKPT_INSN)
        std::fprintf(stderr, "ProbeBench: the loop did not end at its BKPT\n");
    return (2.0 * passes + 1.0) / s;
}

// Sizes the loop to run for about half a second, then measures.
double InstructionsPerSecond()
{
    const double rough = RunLoop(2000000);
    std::uint64_t passes = rough > 0 ? std::uint64_t(rough * 0.25) : 2000000;
    passes = std::max<std::uint64_t>(1000000, std::min<std::uint64_t>(passes, 0xFFFFFFF0u));
    return RunLoop(std::uint32_t(passes));
}

// Reads the whole ring, newest first, 500,000 entries a call as the
// debugger does.
void TraceReadThroughput()
{
    std::vector<std::uint32_t> addrs(500000);
    std::vector<TRAXO_STRACE_TIMESTAMP_INFO> stamps(addrs.size());
    std::uint64_t entries = 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        int numStamps = 0;
        const int n = TRAXO_STRACE_ReadEx(addrs.data(), std::uint32_t(addrs.size()), stamps.data(), &numStamps, 0);
        if (n <= 0)
            break;
        entries += std::uint64_t(n);
    }
    const double s = Seconds(start);
    std::printf("trace read with time stamps: %8.1f M entries/s (%llu entries)\n", s > 0 ? double(entries) / s / 1e6 : 0.0,
        static_cast<unsigned long long>(entries));
}

void ReadThroughput(const char* state)
{
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t bytes = 0;
    Clock::time_point start = Clock::now();
    while (Seconds(start) < 0.5) {
        if (TRAXOARM_ReadMemEx(0x20000000u, std::uint32_t(buffer.size()), buffer.data(), 0) != int(buffer.size()))
            break;
        bytes += buffer.size();
    }
    const double blockRate = double(bytes) / Seconds(start) / (1024.0 * 1024.0);
    std::uint64_t calls = 0;
    start = Clock::now();
    while (Seconds(start) < 0.5) {
        std::uint32_t v = 0;
        std::uint8_t st = 0;
        if (TRAXOARM_ReadMemU32(0x20000000u, 1, &v, &st) != 1)
            break;
        ++calls;
    }
    std::printf("memory read, core %-7s  64 KiB blocks: %8.1f MiB/s   single words: %10.0f reads/s\n", state, blockRate,
        double(calls) / Seconds(start));
}

} // namespace

int main()
{
    char answer[256];
    if (!Check(TRAXOARM_ExecCommand("device=QUELT_SIM_CM3", answer, sizeof answer) == 0, "device selection")
        || !Check(TRAXOARM_Open() == nullptr, "open") || !Check(TRAXOARM_Connect() == 0, "connect"))
        return 1;
    TRAXOARM_ExecCommand("SimPowerCycle", answer, sizeof answer);
    TRAXOARM_Halt();

    std::printf("simulated Cortex-M3 (Unicorn), instructions per second:\n");
    std::printf("  nothing armed:             %8.1f M\n", InstructionsPerSecond() / 1e6);
    // Armed but never reached, as a breakpoint elsewhere in a program is.
    const int bp = TRAXO_SetBPEx_64(0x2000, TRAXOARM_BP_TYPE_HW);
    Check(bp > 0, "breakpoint");
    std::printf("  one breakpoint armed:      %8.1f M\n", InstructionsPerSecond() / 1e6);
    TRAXOARM_ClrBPEx(bp);
    TRAXOARM_DATA_EVENT ev{};
    ev.SizeOfStruct = sizeof ev;
    ev.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
    ev.Addr = 0x20008000u;
    ev.DataMask = 0xFFFFFFFFu;
    ev.Access = TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD;
    ev.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_PRIV;
    std::uint32_t handle = 0;
    Check(TRAXOARM_SetDataEvent(&ev, &handle) == 0, "data event");
    std::printf("  one data event armed:      %8.1f M\n", InstructionsPerSecond() / 1e6);
    TRAXOARM_ClrDataEvent(handle);

    // Trace capture: every instruction recorded with its cycle stamp and
    // counted for the statistics.
    Check(TRAXO_STRACE_Start() == 0, "trace start");
    std::printf("  trace capture on:          %8.1f M\n", InstructionsPerSecond() / 1e6);
    TraceReadThroughput();
    Check(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS) == 0, "trace stop");

    ReadThroughput("halted");
    // A loop long enough to outlast the measurement.
    if (LoadLoop(0xFFFFFFF0u)) {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ReadThroughput("running");
        TRAXOARM_Halt();
    }
    TRAXOARM_Close();
    return 0;
}
