// The simulated target's faster watch for data events against the
// per-instruction hook it replaces (SimPerInstruction=1): the same halts,
// registers, simulated time and hit counts, on the long-running test
// firmware of both cores and on a hand-assembled IT block; and the end
// state of a long run against QEMU's.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace probe_test;

namespace {

struct LongRunCase {
    const char* name;
    const char* elf;
    const char* device;
    const char* nm;
    std::uint32_t regCount; // general registers and the PC
    std::size_t eventUnits;
};

const LongRunCase kLongRunCases[] = {
    {"CM3", "cm3_long.elf", "QUELT_SIM_CM3", "arm-none-eabi-nm", 17, 4},
    {"RV32", "rv32_long.elf", "QUELT_SIM_RV32", "riscv64-unknown-elf-nm", 33, 2},
};

// What a halt leaves that a user can see.
struct LongRunStop {
    std::uint32_t reason = 0;
    std::uint64_t addr = 0;
    std::uint32_t handle = 0;
    std::uint64_t cycles = 0;
    std::vector<std::uint64_t> regs;
    std::vector<std::uint32_t> hits;

    bool operator==(const LongRunStop&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LongRunStop& s)
{
    os << "reason " << s.reason << " addr 0x" << std::hex << s.addr << std::dec << " handle " << s.handle << " cycles " << s.cycles;
    for (const std::uint64_t r : s.regs)
        os << " " << std::hex << r << std::dec;
    return os;
}

std::uint64_t LongRunCycles()
{
    TRAXO_STRACE_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(TRAXO_STRACE_GetInfo(&info), 0);
    return info.Cycles;
}

// Simulated time counts from startCycles; handles become their place in
// handles (the numbers differ from one run to the next).
LongRunStop TakeStop(std::uint32_t regCount, std::uint64_t startCycles, const std::vector<std::uint32_t>& handles)
{
    LongRunStop s;
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    TRAXO_GetHaltReason(&info);
    s.reason = info.Reason;
    s.addr = info.Addr;
    // Data event handles first, a breakpoint's last.
    const bool codeBp = info.Reason == TRAXO_HALT_REASON_CODE_BP;
    const auto first = codeBp && !handles.empty() ? handles.end() - 1 : handles.begin();
    const auto place = std::find(first, handles.end(), info.Handle);
    s.handle = info.Handle == 0 ? 0 : place == handles.end() ? 0xFFFFFFFFu : std::uint32_t(place - handles.begin()) + 1;
    s.cycles = LongRunCycles() - startCycles;
    for (std::uint32_t i = 0; i < regCount; ++i) {
        std::uint64_t v = 0;
        std::uint8_t status = 1;
        TRAXO_ReadRegs_64(&i, &v, &status, 1);
        s.regs.push_back(status == 0 ? v : ~std::uint64_t(0));
    }
    const int events = TRAXOARM_GetWPInfoEx(-1, nullptr);
    for (int i = 0; i < events; ++i) {
        TRAXOARM_WP_INFO wi{};
        wi.SizeOfStruct = sizeof wi;
        EXPECT_EQ(TRAXOARM_GetWPInfoEx(i, &wi), events);
        s.hits.push_back(wi.HitCount);
    }
    return s;
}

std::vector<std::uint8_t> LongRunRam()
{
    std::vector<std::uint8_t> ram(64 * 1024);
    EXPECT_EQ(TRAXOARM_ReadMemEx(0x20000000u, std::uint32_t(ram.size()), ram.data(), 0), int(ram.size()));
    return ram;
}

void PatchWord(std::vector<Segment>& segments, std::uint32_t addr, std::uint32_t value)
{
    for (Segment& s : segments) {
        if (addr >= s.addr && addr + 4 <= s.addr + s.bytes.size())
            std::memcpy(s.bytes.data() + (addr - s.addr), &value, 4);
    }
}

// The trace of a long run: its halts; the ring (addresses and stamps from
// the start), the counts of every half-word of the code and the totals,
// after the halts.
struct LongRunTrace {
    std::vector<LongRunStop> stops;
    std::vector<std::uint64_t> ring;
    std::vector<std::uint64_t> counts;
};

class ProbeLongRun : public ProbeFixture, public ::testing::WithParamInterface<LongRunCase> {
protected:
    void SetUp() override
    {
        const LongRunCase& c = GetParam();
        m_elf = qtest_support::firmwarePath(QString::fromLatin1(c.elf));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware " << c.elf << " not built (no cross compiler)";
        m_nm = qtest_support::toolPath(QString::fromLatin1(c.nm));
        if (m_nm.isEmpty())
            GTEST_SKIP() << c.nm << " not installed";
        m_segments = LoadSegments(m_elf);
        ASSERT_FALSE(m_segments.empty());
        for (const char* name : {"g_long_passes", "g_long_watch", "g_long_crc", "g_long_copy", "g_long_pass", "long_clamp", "long_done"})
            m_symbols[name] = SymbolAddress(m_nm, m_elf, name).value_or(0);
        ConnectTo(c.device);
    }

    std::uint32_t Sym(const char* name) { return m_symbols.at(name); }

    // The firmware for a few passes from reset; data events on a word
    // written once a pass, a word read once a pass, bytes of a copy loop
    // (any access in a masked range) and a value match; a breakpoint in a
    // function with conditional sequences. Halts and a few steps after
    // some of them, until the end or a fixed number of stops.
    // With trace, the ring and counts are read after the last stop.
    std::vector<LongRunStop> Stops(bool perInstruction, std::vector<std::uint8_t>* ram, LongRunTrace* trace = nullptr)
    {
        EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (perInstruction ? "1" : "0")), "");
        std::vector<Segment> segments = m_segments;
        PatchWord(segments, Sym("g_long_passes"), 3);
        Download(segments);
        EXPECT_EQ(TRAXOARM_Reset(), 0);
        if (trace) {
            EXPECT_EQ(TRAXO_STRACE_Start(), 0);
        }
        const std::uint64_t start = LongRunCycles();
        const TRAXOARM_DATA_EVENT events[] = {
            DataEventRecord(Sym("g_long_watch"), 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0),
            DataEventRecord(Sym("g_long_copy") + 0x200, 0xF, 0, TRAXOARM_EVENT_ACCESS_MASK_DIR | TRAXOARM_EVENT_ACCESS_MASK_SIZE),
            DataEventRecord(Sym("g_long_crc"), 0, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0),
            DataEventRecord(Sym("g_long_pass"), 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, 2, 0),
        };
        std::vector<std::uint32_t> handles;
        for (std::size_t i = 0; i < GetParam().eventUnits; ++i) {
            const TRAXOARM_DATA_EVENT& ev = events[i];
            std::uint32_t h = 0;
            EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &h), 0);
            handles.push_back(h);
        }
        const int bp = TRAXO_SetBPEx_64(Sym("long_clamp"), TRAXOARM_BP_TYPE_ANY);
        EXPECT_GT(bp, 0);
        handles.push_back(std::uint32_t(bp));
        std::vector<LongRunStop> stops;
        for (int i = 0; i < 120; ++i) {
            TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
            if (!WaitHalted()) {
                ADD_FAILURE() << "no halt";
                break;
            }
            stops.push_back(TakeStop(GetParam().regCount, start, handles));
            if (stops.back().reason != TRAXO_HALT_REASON_DATA_EVENT && stops.back().reason != TRAXO_HALT_REASON_CODE_BP)
                break;
            if (i % 7 == 3) {
                for (int k = 0; k < 3; ++k) {
                    TRAXOARM_Step();
                    stops.push_back(TakeStop(GetParam().regCount, start, handles));
                }
            }
            // Past the breakpoint's calls after a while, so that the data
            // events see the rest of the passes.
            if (i == 40)
                TRAXOARM_ClrBPEx(bp);
        }
        if (ram)
            *ram = LongRunRam();
        if (trace) {
            EXPECT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
            ReadTrace(start, *trace);
        }
        TRAXOARM_ClrBPEx(-1);
        TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
        return stops;
    }

    void ReadTrace(std::uint64_t start, LongRunTrace& r)
    {
        std::vector<std::uint32_t> addrs(1u << 16);
        std::vector<TRAXO_STRACE_TIMESTAMP_INFO> stamps(addrs.size());
        for (;;) {
            int numStamps = 0;
            const int n = TRAXO_STRACE_ReadEx(addrs.data(), std::uint32_t(addrs.size()), stamps.data(), &numStamps, 0);
            if (n <= 0)
                break;
            for (int i = 0; i < n; ++i)
                r.ring.insert(r.ring.end(), {addrs[i], stamps[i].Timestamp - start});
        }
        constexpr std::uint32_t kHalfWords = 2048;
        std::vector<std::uint64_t> items(2 * (kHalfWords + 1));
        const Segment& code = m_segments.front();
        for (std::uint32_t a = code.addr; a < code.addr + code.bytes.size(); a += 2 * kHalfWords) {
            EXPECT_EQ(TRAXO_STRACE_GetInstStats(items.data(), a, std::uint32_t(items.size()), 8,
                          TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED),
                int(items.size()));
            r.counts.insert(r.counts.end(), items.begin(), items.end());
        }
    }

    static void ExpectSameTrace(const LongRunTrace& byBlock, const LongRunTrace& precise)
    {
        ASSERT_EQ(byBlock.ring.size(), precise.ring.size());
        const auto ringDiffers = std::mismatch(byBlock.ring.begin(), byBlock.ring.end(), precise.ring.begin());
        EXPECT_TRUE(ringDiffers.first == byBlock.ring.end()) << "ring entry " << (ringDiffers.first - byBlock.ring.begin()) / 2;
        ASSERT_EQ(byBlock.counts.size(), precise.counts.size());
        const auto countDiffers = std::mismatch(byBlock.counts.begin(), byBlock.counts.end(), precise.counts.begin());
        EXPECT_TRUE(countDiffers.first == byBlock.counts.end()) << "count " << (countDiffers.first - byBlock.counts.begin());
    }

    QString m_elf;
    QString m_nm;
    std::vector<Segment> m_segments;
    std::map<std::string, std::uint32_t> m_symbols;
};

std::string LongRunName(const ::testing::TestParamInfo<LongRunCase>& info)
{
    return info.param.name;
}

} // namespace

TEST_P(ProbeLongRun, DataEventHaltsEqualThePerInstructionWatch)
{
    std::vector<std::uint8_t> fastRam;
    std::vector<std::uint8_t> preciseRam;
    const std::vector<LongRunStop> fast = Stops(false, &fastRam);
    const std::vector<LongRunStop> precise = Stops(true, &preciseRam);
    ASSERT_EQ(fast.size(), precise.size());
    for (std::size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], precise[i]) << "stop " << i;
    EXPECT_EQ(fastRam, preciseRam);

    // Every kind of stop came up, and the run reached its end.
    auto count = [&](std::uint32_t reason) {
        return std::count_if(fast.begin(), fast.end(), [reason](const LongRunStop& s) { return s.reason == reason; });
    };
    EXPECT_GT(count(TRAXO_HALT_REASON_DATA_EVENT), 10);
    EXPECT_GT(count(TRAXO_HALT_REASON_CODE_BP), 10);
    EXPECT_GT(count(TRAXO_HALT_REASON_STEP), 10);
    ASSERT_FALSE(fast.empty());
    EXPECT_EQ(fast.back().reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
    EXPECT_EQ(fast.back().addr, Sym("long_done"));
    ASSERT_EQ(fast.back().hits.size(), GetParam().eventUnits);
    for (std::size_t i = 0; i < fast.back().hits.size(); ++i)
        EXPECT_GT(fast.back().hits[i], 0u) << "event " << i;
}

TEST_P(ProbeLongRun, TraceByBlockEqualsThePerInstructionTrace)
{
    auto traced = [&](bool perInstruction) {
        LongRunTrace r;
        EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (perInstruction ? "1" : "0")), "");
        std::vector<Segment> segments = m_segments;
        PatchWord(segments, Sym("g_long_passes"), 2);
        Download(segments);
        EXPECT_EQ(TRAXOARM_Reset(), 0);
        EXPECT_EQ(TRAXO_STRACE_Start(), 0);
        const std::uint64_t start = LongRunCycles();
        const int bp = TRAXO_SetBPEx_64(Sym("long_clamp"), TRAXOARM_BP_TYPE_ANY);
        EXPECT_GT(bp, 0);
        for (int i = 0; i < 30; ++i) {
            if (i == 20)
                TRAXOARM_ClrBPEx(bp);
            TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
            if (!WaitHalted())
                break;
            r.stops.push_back(TakeStop(GetParam().regCount, start, {std::uint32_t(bp)}));
            if (r.stops.back().reason != TRAXO_HALT_REASON_CODE_BP)
                break;
        }
        EXPECT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
        ReadTrace(start, r);
        TRAXOARM_ClrBPEx(-1);
        return r;
    };
    const LongRunTrace byBlock = traced(false);
    const LongRunTrace precise = traced(true);

    ASSERT_EQ(byBlock.stops.size(), precise.stops.size());
    for (std::size_t i = 0; i < byBlock.stops.size(); ++i)
        ASSERT_EQ(byBlock.stops[i], precise.stops[i]) << "stop " << i;
    ExpectSameTrace(byBlock, precise);

    // The run reached its end after the breakpoint's halts, every
    // instruction is in the ring, and some were not executed (untaken
    // branches, failed conditions).
    ASSERT_EQ(byBlock.stops.size(), 21u);
    EXPECT_EQ(byBlock.stops.back().reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
    EXPECT_EQ(byBlock.stops.back().addr, Sym("long_done"));
    EXPECT_EQ(byBlock.ring.size() / 2, byBlock.stops.back().cycles);
    EXPECT_EQ(byBlock.counts[2048], byBlock.stops.back().cycles); // total fetched
    EXPECT_GT(byBlock.counts.back(), 0u);                         // total not executed
}

// Data events with the trace on: the light hook watches and notes what runs
// for the trace at once; halts (with steps between), RAM, ring and counts
// equal those of the per-instruction hook.
TEST_P(ProbeLongRun, DataEventsWithTraceEqualThePerInstructionTrace)
{
    std::vector<std::uint8_t> fastRam;
    std::vector<std::uint8_t> preciseRam;
    LongRunTrace byBlock;
    LongRunTrace precise;
    byBlock.stops = Stops(false, &fastRam, &byBlock);
    precise.stops = Stops(true, &preciseRam, &precise);
    ASSERT_EQ(byBlock.stops.size(), precise.stops.size());
    for (std::size_t i = 0; i < byBlock.stops.size(); ++i)
        ASSERT_EQ(byBlock.stops[i], precise.stops[i]) << "stop " << i;
    EXPECT_EQ(fastRam, preciseRam);
    ExpectSameTrace(byBlock, precise);
    ASSERT_FALSE(byBlock.stops.empty());
    EXPECT_EQ(byBlock.stops.back().reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
    EXPECT_EQ(byBlock.ring.size() / 2, std::min<std::uint64_t>(byBlock.stops.back().cycles, TRAXO_STRACE_BUFFER_ENTRIES));
}

// Data events watch words that share their memory page with the tables
// the firmware works on. The debugger's writes there while armed, and the
// firmware's, are still in RAM once the events go, and the run ends as it
// does without them.
TEST_P(ProbeLongRun, WatchedPagesKeepTheirDataAfterTheEventsGo)
{
    std::vector<Segment> segments = m_segments;
    PatchWord(segments, Sym("g_long_passes"), 3);
    auto runFromReset = [&] {
        Download(segments);
        EXPECT_EQ(TRAXOARM_Reset(), 0);
    };
    auto runToEnd = [&] {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        EXPECT_TRUE(WaitHalted());
        EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
        return std::make_pair(TakeStop(GetParam().regCount, 0, {}).regs, LongRunRam());
    };
    runFromReset();
    const auto plain = runToEnd();

    runFromReset();
    const TRAXOARM_DATA_EVENT events[] = {
        DataEventRecord(Sym("g_long_pass"), 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, 1, 0),
        DataEventRecord(Sym("g_long_watch"), 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, 0xDEADBEEFu, 0),
    };
    std::uint32_t handle = 0;
    for (const TRAXOARM_DATA_EVENT& ev : events)
        ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    ASSERT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_DATA_EVENT);
    EXPECT_EQ(ReadU32(Sym("g_long_pass")), 1u);

    // The copy buffer beside the pass counter is rewritten later in the
    // pass, so the debugger's bytes leave no trace at the end.
    const std::vector<std::uint8_t> marks(16, 0xA5);
    const std::uint32_t copy = Sym("g_long_copy");
    ASSERT_EQ(TRAXOARM_WriteMemEx(copy, std::uint32_t(marks.size()), marks.data(), 0), int(marks.size()));
    std::vector<std::uint8_t> back(marks.size());
    ASSERT_EQ(TRAXOARM_ReadMemEx(copy, std::uint32_t(back.size()), back.data(), 0), int(back.size()));
    EXPECT_EQ(back, marks);
    ASSERT_EQ(TRAXOARM_ClrDataEvent(0xFFFFFFFFu), 0);
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(TRAXOARM_ReadMemEx(copy, std::uint32_t(back.size()), back.data(), 0), int(back.size()));
    EXPECT_EQ(back, marks);

    const auto watched = runToEnd();
    EXPECT_EQ(watched.first, plain.first);
    EXPECT_TRUE(watched.second == plain.second) << "RAM differs";
}

INSTANTIATE_TEST_SUITE_P(Cores, ProbeLongRun, ::testing::ValuesIn(kLongRunCases), LongRunName);

namespace {

// Cortex-M: r0 counts down from 5; when it is 3 an IT block stores it at
// 0x20000100 (and bumps r2), and every pass stores it at 0x20000104:
//   100 ldr r1,[pc,#16] / 102 movs r0,#5 / 104 cmp r0,#3 / 106 itt eq
//   108 streq r0,[r1] / 10a addeq r2,#1 / 10c str r0,[r1,#4]
//   10e subs r0,#1 / 110 bne 104 / 112 bkpt / 114 .word 0x20000100
std::vector<std::uint8_t> StoreImage(const std::vector<std::uint16_t>& code)
{
    const std::size_t literalAt = (0x100 + code.size() * 2 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> image(literalAt + 4, 0xFF);
    const std::uint32_t vectors[2] = {0x20001000u, 0x00000101u};
    std::memcpy(image.data(), vectors, sizeof vectors);
    std::memcpy(image.data() + 0x100, code.data(), code.size() * 2);
    const std::uint32_t literal = 0x20000100u;
    std::memcpy(image.data() + literalAt, &literal, 4);
    return image;
}

std::vector<std::uint8_t> ItStoreImage()
{
    return StoreImage({0x4904, 0x2005, 0x2803, 0xBF04, 0x6008, 0x3201, 0x6048, 0x3801, 0xD1F8, 0xBE00});
}

// The same countdown storing every pass at 0x20000100, then 0x20000104:
// two word stores in one block, which their shapes do not tell apart:
//   100 ldr r1,[pc,#12] / 102 movs r0,#5 / 104 str r0,[r1]
//   106 str r0,[r1,#4] / 108 subs r0,#1 / 10a bne 104 / 10c bkpt
//   110 .word 0x20000100
std::vector<std::uint8_t> TwoStoresImage()
{
    return StoreImage({0x4903, 0x2005, 0x6008, 0x6048, 0x3801, 0xD1FB, 0xBE00});
}

class ProbeItWatch : public ProbeFixture {
protected:
    void SetUp() override { ConnectTo("QUELT_SIM_CM3"); }

    std::vector<LongRunStop> Stops(bool perInstruction, std::uint32_t watched, const std::vector<std::uint8_t>& image = ItStoreImage())
    {
        EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (perInstruction ? "1" : "0")), "");
        LoadAndReset(0, image);
        const std::uint64_t start = LongRunCycles();
        const TRAXOARM_DATA_EVENT ev = DataEventRecord(watched, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
        std::uint32_t handle = 0;
        EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
        std::vector<LongRunStop> stops;
        for (int i = 0; i < 10; ++i) {
            TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
            EXPECT_TRUE(WaitHalted());
            stops.push_back(TakeStop(17, start, {handle}));
            if (stops.back().reason != TRAXO_HALT_REASON_DATA_EVENT)
                break;
        }
        TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
        return stops;
    }
};

} // namespace

// A store inside an IT block halts after the block; the one after it
// halts before the next instruction; simulated time stays exact.
TEST_F(ProbeItWatch, StoresInAndAfterAnItBlock)
{
    for (const std::uint32_t watched : {0x20000100u, 0x20000104u}) {
        SCOPED_TRACE(watched);
        const std::vector<LongRunStop> fast = Stops(false, watched);
        const std::vector<LongRunStop> precise = Stops(true, watched);
        EXPECT_EQ(fast, precise);
        ASSERT_FALSE(fast.empty());
        EXPECT_EQ(fast.back().reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
        if (watched == 0x20000100u) {
            ASSERT_EQ(fast.size(), 2u);
            EXPECT_EQ(fast[0].regs[15], 0x10Cu); // after the IT block
            EXPECT_EQ(fast[0].regs[2], 1u);      // which ran whole
            EXPECT_EQ(fast[0].cycles, 2u + 2u * 7u + 4u);
        } else {
            ASSERT_EQ(fast.size(), 6u);
            EXPECT_EQ(fast[0].regs[15], 0x10Eu);
            EXPECT_EQ(fast[0].cycles, 2u + 5u);
        }
    }
}

// Two stores of one shape in one block: each halts before the instruction
// behind it, in every pass, also the first store in passes after the second
// ran; simulated time stays exact.
TEST_F(ProbeItWatch, StoresOfOneShapeInOneBlock)
{
    for (const std::uint32_t watched : {0x20000100u, 0x20000104u}) {
        SCOPED_TRACE(watched);
        const std::vector<LongRunStop> fast = Stops(false, watched, TwoStoresImage());
        const std::vector<LongRunStop> precise = Stops(true, watched, TwoStoresImage());
        EXPECT_EQ(fast, precise);
        ASSERT_EQ(fast.size(), 6u);
        EXPECT_EQ(fast.back().reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
        const bool first = watched == 0x20000100u;
        for (std::size_t pass = 0; pass < 5; ++pass) {
            EXPECT_EQ(fast[pass].regs[15], first ? 0x106u : 0x108u) << pass;
            EXPECT_EQ(fast[pass].regs[0], 5u - pass) << pass;
            EXPECT_EQ(fast[pass].cycles, 2u + 4u * pass + (first ? 1u : 2u)) << pass;
        }
    }
}

// The firmware's end state on the simulated target, plain, with trace
// capture and with a data event armed, equals QEMU's after the same run.
TEST(ProbeLongRunQemu, EndStateEqualsQemus)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_long.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_long.elf not built (no cross compiler)";
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    const std::uint32_t passesAt = SymbolAddress(nm, elf, "g_long_passes").value_or(0);
    const std::uint32_t done = SymbolAddress(nm, elf, "long_done").value_or(0);
    const std::uint32_t watch = SymbolAddress(nm, elf, "g_long_watch").value_or(0);
    ASSERT_NE(passesAt, 0u);
    ASSERT_NE(done, 0u);
    constexpr std::uint32_t kPasses = 60;
    const std::uint32_t regs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto state = [&] {
        std::vector<std::uint64_t> values(std::size(regs));
        std::vector<std::uint8_t> status(std::size(regs));
        EXPECT_EQ(TRAXO_ReadRegs_64(regs, values.data(), status.data(), std::uint32_t(std::size(regs))), 0);
        std::uint64_t psr = 0;
        std::uint32_t psrIndex = TRAXOARM_CM_REG_XPSR;
        TRAXO_ReadRegs_64(&psrIndex, &psr, nullptr, 1);
        values.push_back(psr >> 28); // the condition flags
        return std::make_pair(values, LongRunRam());
    };

    qtest_support::QemuGdbServer qemu;
    QString why;
    ASSERT_TRUE(qemu.Start(elf, why)) << why.toStdString();
    TRAXOARM_Close();
    ASSERT_EQ(TRAXOARM_SelectIP(qemu.HostPort().c_str(), 0), 0);
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    ASSERT_EQ(TRAXOARM_WriteMemEx(passesAt, 4, &kPasses, 0), 4);
    ASSERT_GT(TRAXO_SetBPEx_64(done, TRAXOARM_BP_TYPE_ANY), 0);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    const auto expected = state();
    ASSERT_EQ(expected.first[15], done);
    TRAXOARM_Close();
    TRAXOARM_SelectUSB(0);
    qemu.Kill();

    std::vector<Segment> segments = LoadSegments(elf);
    PatchWord(segments, passesAt, kPasses);
    for (const char* mode : {"plain", "trace", "data event"}) {
        SCOPED_TRACE(mode);
        char answer[256];
        ASSERT_EQ(TRAXOARM_ExecCommand("device=QUELT_SIM_CM3", answer, sizeof answer), 0);
        ASSERT_EQ(TRAXOARM_Open(), nullptr);
        ASSERT_EQ(TRAXOARM_Connect(), 0);
        TRAXOARM_ExecCommand("SimPowerCycle", answer, sizeof answer);
        TRAXOARM_Halt();
        for (const Segment& s : segments)
            ASSERT_EQ(TRAXOARM_WriteMemEx(s.addr, std::uint32_t(s.bytes.size()), s.bytes.data(), 0), int(s.bytes.size()));
        ASSERT_EQ(TRAXOARM_Reset(), 0);
        if (std::strcmp(mode, "trace") == 0) {
            ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        } else if (std::strcmp(mode, "data event") == 0) {
            const TRAXOARM_DATA_EVENT ev = DataEventRecord(watch, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, 0xDEADBEEFu, 0);
            std::uint32_t handle = 0;
            ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
        }
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
        const auto actual = state();
        EXPECT_EQ(actual.first, expected.first);
        EXPECT_TRUE(actual.second == expected.second) << "RAM differs";
        TRAXOARM_Close();
    }
}
