// Speed of the simulated target behind the probe library: simulated
// instructions per second with nothing armed, with one breakpoint armed,
// with one data event armed and with instruction trace capture on; trace
// read-out speed; and memory-read throughput through the API while the core
// is halted and while it runs. Then the long runs: test firmware on raw
// Unicorn without hooks and on the simulated target plain, with trace
// capture and with data events armed, as ratios measured in one run, for
// workloads of several shapes (cm3_long.elf: a mix of loops, calls and
// tables; cm3_compute.elf: hashing and sorting in RAM with deep stack
// traffic, a state machine of many short basic blocks, and register-heavy
// shapes: tight register arithmetic, tight ALU loops, calls and table
// look-ups; and copies of records and strings into RAM; each with data
// events on a page the run never touches and on pages it writes). Prints
// figures only.
#include "bench/Figures.h"
#include "platform/probe/Traxo.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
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

// The parts of an ELF file the long run needs: loadable segments and
// symbol values.
struct ElfImage {
    std::vector<char> bytes;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> segments;

    bool Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS32)
            return false;
        const Elf32_Ehdr eh = Read<Elf32_Ehdr>(0);
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            const Elf32_Phdr ph = Read<Elf32_Phdr>(eh.e_phoff + i * sizeof(Elf32_Phdr));
            if (ph.p_type != PT_LOAD || ph.p_filesz == 0 || std::uint64_t(ph.p_offset) + ph.p_filesz > bytes.size())
                continue;
            const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data() + ph.p_offset);
            segments.emplace_back(ph.p_paddr, std::vector<std::uint8_t>(from, from + ph.p_filesz));
        }
        return !segments.empty();
    }

    // The value of a symbol; for Thumb functions without the mode bit.
    std::uint32_t Symbol(const char* name) const
    {
        const Elf32_Ehdr eh = Read<Elf32_Ehdr>(0);
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
            const Elf32_Shdr sh = Read<Elf32_Shdr>(eh.e_shoff + i * sizeof(Elf32_Shdr));
            if (sh.sh_type != SHT_SYMTAB)
                continue;
            const Elf32_Shdr strings = Read<Elf32_Shdr>(eh.e_shoff + sh.sh_link * sizeof(Elf32_Shdr));
            for (std::uint32_t k = 0; k < sh.sh_size / sizeof(Elf32_Sym); ++k) {
                const Elf32_Sym sym = Read<Elf32_Sym>(sh.sh_offset + k * sizeof(Elf32_Sym));
                if (strings.sh_offset + sym.st_name < bytes.size() && std::strcmp(bytes.data() + strings.sh_offset + sym.st_name, name) == 0)
                    return ELF32_ST_TYPE(sym.st_info) == STT_FUNC ? sym.st_value & ~1u : sym.st_value;
            }
        }
        return 0;
    }

    // The image with a word in a loaded segment changed.
    void Patch(std::uint32_t addr, std::uint32_t value)
    {
        for (auto& [base, data] : segments) {
            if (addr >= base && addr + 4 <= base + data.size())
                std::memcpy(data.data() + (addr - base), &value, 4);
        }
    }

private:
    template <class T>
    T Read(std::uint64_t offset) const
    {
        T v{};
        if (offset + sizeof(T) <= bytes.size())
            std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }
};

double ClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time, so that other programs on a loaded machine do not count:
// of this thread for raw Unicorn, of the others (the simulated target's
// worker) for the simulated target, without the polling of this one.
double ThreadSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double OtherThreadsSeconds()
{
    return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - ThreadSeconds();
}

// The firmware on a bare Unicorn CPU with the memory map of QUELT_SIM_CM3
// and no hooks, to its break instruction.
double RawUnicornRunHere(const ElfImage& image, const char* done)
{
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc) != UC_ERR_OK)
        return 0;
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M3);
    uc_mem_map(uc, 0, 256 * 1024, UC_PROT_READ | UC_PROT_EXEC);
    uc_mem_map(uc, 0x20000000u, 64 * 1024, UC_PROT_ALL);
    for (const auto& [addr, data] : image.segments)
        uc_mem_write(uc, addr, data.data(), data.size());
    std::uint32_t vectors[2] = {};
    uc_mem_read(uc, 0, vectors, sizeof vectors);
    uc_reg_write(uc, UC_ARM_REG_SP, &vectors[0]);
    const double start = ThreadSeconds();
    uc_emu_start(uc, vectors[1], image.Symbol(done) + 2, 0, 0);
    const double s = ThreadSeconds() - start;
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    if ((pc & ~1u) != image.Symbol(done))
        std::fprintf(stderr, "ProbeBench: raw Unicorn stopped at 0x%x, not at %s\n", pc, done);
    uc_close(uc);
    return s;
}

// On this thread, or on a thread of its own as the simulated target runs:
// off the main thread glibc gives a thread an allocation arena of its own,
// and Unicorn allocates and frees on every store to RAM, which costs more
// there.
double RawUnicornRun(const ElfImage& image, const char* done, bool ownThread = false)
{
    if (!ownThread)
        return RawUnicornRunHere(image, done);
    double s = 0;
    std::thread worker([&] { s = RawUnicornRunHere(image, done); });
    worker.join();
    return s;
}

// The firmware on the simulated target to its break instruction.
double SimulatedRun(const ElfImage& image, const char* done, std::uint64_t* instructions)
{
    for (const auto& [addr, data] : image.segments)
        TRAXOARM_WriteMemEx(addr, std::uint32_t(data.size()), data.data(), 0);
    TRAXOARM_Reset();
    TRAXO_STRACE_INFO before{};
    before.SizeOfStruct = sizeof before;
    TRAXO_STRACE_GetInfo(&before);
    const double start = OtherThreadsSeconds();
    TRAXOARM_GoEx(0, 0);
    while (TRAXOARM_IsHalted() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double s = OtherThreadsSeconds() - start;
    TRAXO_HALT_INFO halt{};
    halt.SizeOfStruct = sizeof halt;
    TRAXO_GetHaltReason(&halt);
    if (halt.Reason != TRAXO_HALT_REASON_BKPT_INSN || halt.Addr != image.Symbol(done))
        std::fprintf(stderr, "ProbeBench: the long run halted for reason %u at 0x%llx, not at %s\n", halt.Reason,
            static_cast<unsigned long long>(halt.Addr), done);
    if (instructions) {
        TRAXO_STRACE_INFO after{};
        after.SizeOfStruct = sizeof after;
        TRAXO_STRACE_GetInfo(&after);
        *instructions = after.Cycles - before.Cycles;
    }
    return s;
}

// A watched word: a symbol and a byte offset from it.
struct Watched {
    const char* symbol;
    std::uint32_t offset;
};

// Word writes with a value that never matches, so the run is not cut
// short, on the words given.
std::vector<std::uint32_t> ArmDataEvents(const ElfImage& image, const std::vector<Watched>& words)
{
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < int(words.size()); ++i) {
        TRAXOARM_DATA_EVENT ev{};
        ev.SizeOfStruct = sizeof ev;
        ev.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
        ev.Addr = image.Symbol(words[i].symbol) + words[i].offset;
        ev.Data = 0xDEADBEEFu;
        ev.DataMask = 0;
        ev.Access = TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD;
        ev.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_PRIV | (i == 2 ? TRAXOARM_EVENT_ACCESS_MASK_DIR : 0);
        std::uint32_t handle = 0;
        if (Check(TRAXOARM_SetDataEvent(&ev, &handle) == 0, "data event"))
            handles.push_back(handle);
    }
    return handles;
}

enum { kRaw, kRawThread, kPlain, kTrace, kOneEvent, kFourEvents, kHotEvents, kModes };

// A long run's program and what its data events watch (none: the mode is
// left out).
struct Workload {
    const char* name;     // for --workload
    const char* title;    // printed
    const char* elf;      // in the firmware folder
    const char* passes;   // the word in flash that counts the passes
    const char* done;     // the break instruction the run ends at
    const char* shape;    // a word in flash that picks the shape, or null
    std::uint32_t shapeValue;
    std::vector<Watched> one, four, hot;
    const char* oneTitle;
    const char* fourTitle;
};

const std::vector<Workload>& Workloads()
{
    static const std::vector<Workload> all = {
        {"long", "cm3_long.elf (loops, calls, tables)", "cm3_long.elf", "g_long_passes", "long_done", nullptr, 0,
         {{"g_long_watch", 0}},
         {{"g_long_watch", 0}, {"g_long_pass", 0}, {"g_long_mix", 0}, {"g_long_select", 0}},
         {},
         "one data event (written word)", "four data events (written)"},
        {"compute", "cm3_compute.elf, hashing and sorting in RAM, deep stack", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 0,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_keys", 0}, {"g_compute_hash", 64}, {"g_compute_pass", 0}, {"g_compute_keys", 1024}},
         "one data event, untouched page", "four data events, untouched"},
        {"blocks", "cm3_compute.elf, many short basic blocks", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 1,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_states", 0}, {"g_compute_states", 12}, {"g_compute_pass", 0}, {"g_compute_states", 28}},
         "one data event, untouched page", "four data events, untouched"},
        // Register-heavy shapes: almost no memory traffic, so the hooks' cost
        // per instruction shows in full.
        {"registers", "cm3_compute.elf, tight register arithmetic", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 2,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_result", 0}, {"g_compute_pass", 0}, {"g_compute_states", 0}, {"g_compute_keys", 0}},
         "one data event, untouched page", "four data events, untouched"},
        {"alu", "cm3_compute.elf, tight loops of ALU operations", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 3,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_result", 0}, {"g_compute_pass", 0}, {"g_compute_states", 0}, {"g_compute_keys", 0}},
         "one data event, untouched page", "four data events, untouched"},
        {"calls", "cm3_compute.elf, small functions called in a loop", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 4,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_result", 0}, {"g_compute_pass", 0}, {"g_compute_states", 0}, {"g_compute_keys", 0}},
         "one data event, untouched page", "four data events, untouched"},
        {"tables", "cm3_compute.elf, table look-ups in flash and RAM", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 5,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_sbox", 0}, {"g_compute_keys", 0}, {"g_compute_pass", 0}, {"g_compute_keys", 1024}},
         "one data event, untouched page", "four data events, untouched"},
        // Store-heavy: records and strings copied into RAM, memcpy-like loops.
        {"stores", "cm3_compute.elf, copies of records and strings into RAM", "cm3_compute.elf", "g_compute_passes",
         "compute_done", "g_compute_shape", 6,
         {{"g_compute_quiet", 0}},
         {{"g_compute_quiet", 0}, {"g_compute_quiet", 256}, {"g_compute_quiet", 512}, {"g_compute_quiet", 768}},
         {{"g_compute_copies", 0}, {"g_compute_text", 64}, {"g_compute_pass", 0}, {"g_compute_mirror", 512}},
         "one data event, untouched page", "four data events, untouched"},
    };
    return all;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Raw Unicorn and each configuration of the simulated target in turn, the
// whole round repeated, so that a change in the machine's load meets all of
// them alike; medians and minima of processor time (on a loaded machine the
// minimum is the run least disturbed by others).
// What the long run measures: rounds, passes (0: sized to about a quarter
// of a second), and the modes to run (for counting instructions of one; none: all).
struct LongRunOptions {
    int rounds = 7;
    std::uint32_t passes = 0;
    unsigned modes = 0; // bit per mode; none: all
    unsigned workloads = 0; // bit per workload; none: all
};

void LongRun(const LongRunOptions& options, const Workload& work)
{
    ElfImage image;
    if (!image.Load(std::string(QUELT_FIRMWARE_DIR) + "/" + work.elf)) {
        std::printf("long run: %s not built (no cross compiler)\n", work.elf);
        return;
    }
    if (work.shape)
        image.Patch(image.Symbol(work.shape), work.shapeValue);
    // About a quarter of a second of raw Unicorn per run.
    std::uint32_t passes = options.passes;
    if (passes == 0) {
        image.Patch(image.Symbol(work.passes), 20);
        const double probe = RawUnicornRun(image, work.done);
        passes = std::uint32_t(std::clamp(20.0 * 0.25 / std::max(probe, 1e-3), 10.0, 20000.0));
    }
    image.Patch(image.Symbol(work.passes), passes);

    const char* names[kModes] = {"raw Unicorn, no hooks", "raw Unicorn, own thread", "plain", "trace capture on",
                                 work.oneTitle, work.fourTitle, "four value-matched, written pages"};
    std::vector<double> seconds[kModes];
    std::uint64_t instructions = 0;
    const std::vector<Watched>* events[kModes] = {};
    events[kOneEvent] = &work.one;
    events[kFourEvents] = &work.four;
    events[kHotEvents] = &work.hot;
    auto wanted = [&](int mode) {
        if (events[mode] && events[mode]->empty())
            return false;
        return options.modes == 0 || (options.modes >> mode & 1u) != 0;
    };
    for (int round = 0; round < options.rounds; ++round) {
        if (wanted(kRaw))
            seconds[kRaw].push_back(RawUnicornRun(image, work.done));
        if (wanted(kRawThread))
            seconds[kRawThread].push_back(RawUnicornRun(image, work.done, true));
        if (wanted(kPlain))
            seconds[kPlain].push_back(SimulatedRun(image, work.done, &instructions));
        if (wanted(kTrace)) {
            Check(TRAXO_STRACE_Start() == 0, "trace start");
            seconds[kTrace].push_back(SimulatedRun(image, work.done, &instructions));
            TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        }
        for (const int mode : {kOneEvent, kFourEvents, kHotEvents}) {
            if (!wanted(mode))
                continue;
            const std::vector<std::uint32_t> handles = ArmDataEvents(image, *events[mode]);
            seconds[mode].push_back(SimulatedRun(image, work.done, &instructions));
            for (const std::uint32_t h : handles)
                TRAXOARM_ClrDataEvent(h);
        }
    }
    double median[kModes] = {};
    double least[kModes] = {};
    for (int m = 0; m < kModes; ++m) {
        if (seconds[m].empty())
            continue;
        median[m] = Median(seconds[m]);
        least[m] = *std::min_element(seconds[m].begin(), seconds[m].end());
    }
    std::printf("long run: %s, %u passes, %.1f M instructions; processor time of %d rounds\n", work.title, passes,
        double(instructions) / 1e6, options.rounds);
    std::printf("  %-34s %9s %10s %-18s %s\n", "", "median", "", "ratio of medians", "ratio of minima");
    for (int m = 0; m < kModes; ++m) {
        if (seconds[m].empty())
            continue;
        const double mips = median[m] > 0 ? double(instructions) / median[m] / 1e6 : 0;
        std::printf("  %-34s %7.3f s %6.1f M/s", names[m], median[m], mips);
        if (m == kPlain && median[kRaw] > 0)
            std::printf("   %.2fx raw Unicorn     %.2fx raw Unicorn", median[kRaw] / median[m], least[kRaw] / least[m]);
        else if (m > kPlain && median[kPlain] > 0)
            std::printf("   %.2fx plain           %.2fx plain", median[kPlain] / median[m], least[kPlain] / least[m]);
        std::printf("\n");
    }
    if (median[kRawThread] > 0 && median[kPlain] > 0)
        std::printf("  plain against raw Unicorn on its own thread: %.2fx (medians)  %.2fx (minima)\n",
            median[kRawThread] / median[kPlain], least[kRawThread] / least[kPlain]);
    // The two runs of one round follow each other and so meet the same load:
    // the median of the rounds' own ratios moves less than the ratio of two
    // medians taken over rounds the load treated differently.
    auto pairedMedian = [&](int over, int mode) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < seconds[over].size() && r < seconds[mode].size(); ++r)
            if (seconds[mode][r] > 0)
                ratios.push_back(seconds[over][r] / seconds[mode][r]);
        return Median(ratios);
    };
    if (!seconds[kPlain].empty() && (!seconds[kRaw].empty() || !seconds[kRawThread].empty())) {
        std::printf("  median of the rounds' own ratios:");
        if (!seconds[kRaw].empty())
            std::printf(" plain %.2fx raw", pairedMedian(kRaw, kPlain));
        if (!seconds[kRawThread].empty())
            std::printf(", %.2fx raw on its own thread", pairedMedian(kRawThread, kPlain));
        const char* shortNames[kModes] = {"", "", "", "trace", "one event", "four events", "four written"};
        for (const int m : {kTrace, kOneEvent, kFourEvents, kHotEvents})
            if (!seconds[m].empty())
                std::printf(", %s %.2fx plain", shortNames[m], pairedMedian(kPlain, m));
        std::printf("\n");
    }
    // The same paired medians for bench/speed_goals.py; a mode not run is null.
    auto paired = [&](int over, int mode) {
        return seconds[over].empty() || seconds[mode].empty() ? NAN : pairedMedian(over, mode);
    };
    PrintFigures("probe", work.name,
                 {{"instructions", double(instructions)},
                  {"rounds", double(options.rounds)},
                  {"plain_vs_raw", paired(kRaw, kPlain)},
                  {"plain_vs_raw_thread", paired(kRawThread, kPlain)},
                  {"trace_vs_plain", paired(kPlain, kTrace)},
                  {"one_vs_plain", paired(kPlain, kOneEvent)},
                  {"four_vs_plain", paired(kPlain, kFourEvents)},
                  {"hot_vs_plain", paired(kPlain, kHotEvents)}});
}

} // namespace

void LongRuns(const LongRunOptions& options)
{
    for (std::size_t w = 0; w < Workloads().size(); ++w) {
        if (options.workloads == 0 || (options.workloads >> w & 1u) != 0)
            LongRun(options, Workloads()[w]);
    }
}

// bench_probe [--long] [--rounds N] [--passes N] [--mode raw|rawthread|plain|trace|one|four|hot]
//             [--workload long|compute|blocks|registers|alu|calls|tables|stores]:
// --long runs the long runs only; --passes, --mode and --workload (which may be repeated) serve
// counting instructions (valgrind --tool=callgrind) of one mode at two pass counts.
int main(int argc, char** argv)
{
    bool longOnly = false;
    LongRunOptions options;
    const char* modes[kModes] = {"raw", "rawthread", "plain", "trace", "one", "four", "hot"};
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--long") == 0) {
            longOnly = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--passes") == 0 && hasValue) {
            options.passes = std::uint32_t(std::clamp(std::atoi(argv[++i]), 1, 1000000));
        } else if (std::strcmp(argv[i], "--mode") == 0 && hasValue) {
            ++i;
            const int mode = int(std::find_if(modes, modes + kModes, [&](const char* m) { return std::strcmp(m, argv[i]) == 0; }) - modes);
            if (mode == kModes)
                return std::fprintf(stderr, "bench_probe: no mode %s\n", argv[i]), 2;
            options.modes |= 1u << mode;
        } else if (std::strcmp(argv[i], "--workload") == 0 && hasValue) {
            ++i;
            std::size_t w = 0;
            while (w < Workloads().size() && std::strcmp(Workloads()[w].name, argv[i]) != 0)
                ++w;
            if (w == Workloads().size())
                return std::fprintf(stderr, "bench_probe: no workload %s\n", argv[i]), 2;
            options.workloads |= 1u << w;
        } else {
            std::fprintf(stderr, "usage: bench_probe [--long] [--rounds N] [--passes N] "
                                 "[--mode raw|rawthread|plain|trace|one|four|hot] "
                                 "[--workload long|compute|blocks|registers|alu|calls|tables|stores]\n");
            return 2;
        }
    }
    char answer[256];
    if (!Check(TRAXOARM_ExecCommand("device=QUELT_SIM_CM3", answer, sizeof answer) == 0, "device selection")
        || !Check(TRAXOARM_Open() == nullptr, "open") || !Check(TRAXOARM_Connect() == 0, "connect"))
        return 1;
    TRAXOARM_ExecCommand("SimPowerCycle", answer, sizeof answer);
    TRAXOARM_Halt();
    if (longOnly) {
        LongRuns(options);
        TRAXOARM_Close();
        return 0;
    }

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

    LongRuns(options);
    TRAXOARM_Close();
    return 0;
}
