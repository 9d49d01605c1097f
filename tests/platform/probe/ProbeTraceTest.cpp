// Simple instruction trace, instruction statistics and simulated time on
// the simulated targets: hand-assembled programs where exact counts matter,
// and the test firmware for the call counts and the IT block that the cross
// tools show.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/QemuExecLog.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace probe_test;

namespace {

// Cortex-M image: vector table (SP 0x20001000, reset 0x100), code at 0x100
// and literal words after it.
std::vector<std::uint8_t> CortexMImage(const std::vector<std::uint16_t>& code, const std::vector<std::uint32_t>& literals = {})
{
    std::vector<std::uint8_t> image(0x100 + code.size() * 2 + literals.size() * 4, 0xFF);
    const std::uint32_t vectors[2] = {0x20001000u, 0x00000101u};
    std::memcpy(image.data(), vectors, sizeof vectors);
    std::memcpy(image.data() + 0x100, code.data(), code.size() * 2);
    if (!literals.empty())
        std::memcpy(image.data() + 0x100 + code.size() * 2, literals.data(), literals.size() * 4);
    return image;
}

// 100 ldr r0,[pc,#4] / 102 subs r0,#1 / 104 bne 102 / 106 bkpt / 108 .word n
std::vector<std::uint8_t> CountdownLoop(std::uint32_t passes)
{
    return CortexMImage({0x4801, 0x3801, 0xD1FD, 0xBE00}, {passes});
}

TRAXO_STRACE_INFO TraceInfo()
{
    TRAXO_STRACE_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(TRAXO_STRACE_GetInfo(&info), 0);
    return info;
}

std::uint64_t Cycles()
{
    return TraceInfo().Cycles;
}

struct Trace {
    std::vector<std::uint32_t> addrs; // oldest first
    std::vector<std::uint64_t> stamps;
};

// Reads the whole read series (newest first) and turns it oldest first.
Trace ReadAll()
{
    Trace t;
    std::vector<std::uint32_t> addrs(100000);
    std::vector<TRAXO_STRACE_TIMESTAMP_INFO> stamps(addrs.size());
    for (;;) {
        int numStamps = -1;
        const int n = TRAXO_STRACE_ReadEx(addrs.data(), std::uint32_t(addrs.size()), stamps.data(), &numStamps, 0);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        EXPECT_EQ(numStamps, n);
        // Each read numbers its stamps from its own newest instruction.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(stamps[i].InstIndex, std::uint32_t(i));
            t.addrs.push_back(addrs[i]);
            t.stamps.push_back(stamps[i].Timestamp);
        }
    }
    std::reverse(t.addrs.begin(), t.addrs.end());
    std::reverse(t.stamps.begin(), t.stamps.end());
    return t;
}

struct Counts {
    std::uint64_t fetched;
    std::uint64_t notExecuted;
};

Counts StatsAt(std::uint32_t addr)
{
    TRAXO_STRACE_INST_STAT items[4] = {};
    EXPECT_EQ(TRAXO_STRACE_GetInstStats(items, addr, 4, 8, TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED), 4);
    return {items[0].Cnt, items[2].Cnt};
}

void RunToHalt()
{
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
}

struct TracedRunArms;

class ProbeTrace : public ProbeFixture {
protected:
    void SetUp() override { ConnectTo("QUELT_SIM_CM3"); }
    // Runs the image traced by block, then per instruction, and compares
    // what the two show.
    void ExpectByBlockEqualsPerInstruction(const std::vector<std::uint8_t>& image, const TracedRunArms& arms);
};

} // namespace

// One cycle per instruction, exactly, whether the CPU runs block by block
// (trace off) or with the per-instruction hook (trace on), and also when a
// breakpoint stops it inside a block it has already counted.
TEST_F(ProbeTrace, CyclesCountEveryInstructionOnce)
{
    constexpr std::uint32_t kPasses = 5000;
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "trace on" : "trace off");
        LoadAndReset(0, CountdownLoop(kPasses));
        if (tracing) {
            ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        }
        const std::uint64_t start = Cycles();
        const int bp = TRAXO_SetBPEx_64(0x104, TRAXOARM_BP_TYPE_HW);
        ASSERT_GT(bp, 0);
        RunToHalt();
        EXPECT_EQ(Pc(), 0x104u);
        EXPECT_EQ(Cycles() - start, 2u); // ldr, subs
        ASSERT_EQ(TRAXOARM_ClrBPEx(bp), 0);
        RunToHalt();
        EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
        // The BKPT halts before it executes: not a cycle of its own.
        EXPECT_EQ(Cycles() - start, 1u + 2u * kPasses);
        ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    }
    // Statistics of the traced run: the loop branch went back every time
    // but the last, which counts as not executed.
    const Counts bne = StatsAt(0x104);
    EXPECT_EQ(bne.fetched, kPasses);
    EXPECT_EQ(bne.notExecuted, 1u);
    const TRAXO_STRACE_INFO info = TraceInfo();
    EXPECT_EQ(info.TotalFetched, 1u + 2u * kPasses);
    EXPECT_EQ(info.TotalNotExecuted, 1u);
    EXPECT_EQ(info.NumEntries, info.TotalFetched);
    EXPECT_EQ(info.Running, 0u);
}

// SysTick starts at the cycle of the store that enables it and is read at
// the cycle of the load, one cycle per instruction, whether the block is
// counted at its start (plain runs, the trace by block, data events) or per
// instruction.
TEST_F(ProbeTrace, SysTickKeepsTheCycleOfTheAccessInsideABlock)
{
    // 100 movw r0,#0xE010 / 104 movt r0,#0xE000 / 108 movw r1,#999
    // 10c strh r1,[r0,#4] / 10e movs r1,#5 / 110 str r1,[r0] (enabled in
    // the sixth cycle: 0 in the 1006th) / 112 nop / 114 nop /
    // 116 ldr r2,[r0,#8] (the ninth: 997 left), then 118 bkpt; or
    // 118 nop / 11a nop / 11c ldr r3,[r0,#8] (the twelfth: 994) / 11e bkpt.
    std::vector<std::uint16_t> told = {0xF24E, 0x0010, 0xF2CE, 0x0000, 0xF240, 0x31E7, 0x8081, 0x2105, 0x6001, 0xBF00, 0xBF00, 0x6882};
    std::vector<std::uint16_t> twoLoads = told;
    told.push_back(0xBE00);
    twoLoads.insert(twoLoads.end(), {0xBF00, 0xBF00, 0x6883, 0xBE00});
    // Literal loads beside one of the timer: 100 ldr r0,=0xE000E010 /
    // 102 ldr.w r1,=999 / 106 strh r1,[r0,#4] / 108 movs r1,#5 /
    // 10a str r1,[r0] (the fifth: 0 in the 1005th) / 10c nop / 10e nop /
    // 110 ldr r2,[r0,#8] (the eighth: 997 left) / 112 bkpt
    const std::vector<std::uint16_t> literals = {0x4804, 0xF8DF, 0x1014, 0x8081, 0x2105, 0x6001, 0xBF00, 0xBF00, 0x6882, 0xBE00};
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        bool twoReads;
        // Nothing sees the block's instructions in a plain run: of two
        // loads of one width from registers it cannot tell which read.
        bool plainTells;
    } programs[] = {
        {"accesses of widths of their own", CortexMImage(told), false, true},
        {"two loads of the timer", CortexMImage(twoLoads), true, false},
        {"literal loads", CortexMImage(literals, {0xE000E010u, 999u}), false, true},
    };
    const struct {
        const char* name;
        bool trace;
        bool perInstruction;
        bool watch;
    } modes[] = {
        {"plain run", false, false, false},
        {"trace by block", true, false, false},
        {"trace per instruction", true, true, false},
        {"data event by block", false, false, true},
        {"data event and trace", true, false, true},
    };
    for (const auto& p : programs) {
        for (const auto& m : modes) {
            if (!m.trace && !m.watch && !p.plainTells)
                continue;
            SCOPED_TRACE(std::string(p.name) + ", " + m.name);
            EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (m.perInstruction ? "1" : "0")), "");
            LoadAndReset(0, p.image);
            std::uint32_t event = 0;
            if (m.watch) {
                const TRAXOARM_DATA_EVENT ev = DataEventRecord(0x20000800u, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
                ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &event), 0);
            }
            if (m.trace) {
                ASSERT_EQ(TRAXO_STRACE_Start(), 0);
            }
            RunToHalt();
            EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
            EXPECT_EQ(TRAXOARM_ReadReg(2), 997u);
            if (p.twoReads)
                EXPECT_EQ(TRAXOARM_ReadReg(3), 994u);
            if (m.trace) {
                ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
            }
            if (m.watch)
                TRAXOARM_ClrDataEvent(event);
        }
    }
}

// The CPU reports no instruction of an IT block whose condition fails: the
// trace still holds it and the statistics count it as fetched and not
// executed. Steps through IT blocks end after the block.
TEST_F(ProbeTrace, ConditionFailedInstructions)
{
    // 100 movs r4,#0 / 102 cmp r4,#0 / 104 it ne / 106 addne r0,#1 / 108 itt eq
    // 10a addeq r0,#2 / 10c addeq r0,#3 / 10e adds r3,#1 / 110 cbz r3,114
    // 112 cbnz r3,116 / 114 nop / 116 bkpt
    LoadAndReset(0, CortexMImage({0x2400, 0x2C00, 0xBF18, 0x3001, 0xBF04, 0x3002, 0x3003, 0x3301, 0xB103, 0xB903, 0xBF00, 0xBE00}));
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), 0x104u);
    // The step over the IT instruction passes over the failed addne too:
    // the CPU cannot stop inside an IT block.
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), 0x108u);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), 0x10Eu);
    RunToHalt();
    EXPECT_EQ(Pc(), 0x116u);
    const std::uint32_t r0 = TRAXOARM_ReadReg(TRAXOARM_CM_REG_R0);
    EXPECT_EQ(r0, 5u); // addeq twice, addne not

    const Trace t = ReadAll();
    const std::vector<std::uint32_t> expected = {0x100, 0x102, 0x104, 0x106, 0x108, 0x10A, 0x10C, 0x10E, 0x110, 0x112};
    EXPECT_EQ(t.addrs, expected);
    for (std::size_t i = 1; i < t.stamps.size(); ++i)
        EXPECT_EQ(t.stamps[i], t.stamps[i - 1] + 1) << i;

    struct Row {
        std::uint32_t addr;
        Counts counts;
    };
    // cbz r3 (r3 = 1) does not branch; cbnz does, over the nop.
    for (const Row row : {Row{0x104, {1, 0}}, Row{0x106, {1, 1}}, Row{0x10A, {1, 0}}, Row{0x10C, {1, 0}},
             Row{0x110, {1, 1}}, Row{0x112, {1, 0}}, Row{0x114, {0, 0}}, Row{0x116, {0, 0}}}) {
        const Counts c = StatsAt(row.addr);
        EXPECT_EQ(c.fetched, row.counts.fetched) << std::hex << row.addr;
        EXPECT_EQ(c.notExecuted, row.counts.notExecuted) << std::hex << row.addr;
    }
}

// The CPU ignores stops inside an IT block: a breakpoint on an instruction
// there halts after the block, and is not lost, with or without the
// per-instruction hook.
TEST_F(ProbeTrace, BreakpointInsideItBlock)
{
    // 100 movs r4,#0 / 102 cmp r4,#0 / 104 itt eq / 106 addeq r0,#2 /
    // 108 addeq r0,#3 / 10a adds r3,#1 / 10c adds r3,#1 / 10e bkpt
    const auto image = CortexMImage({0x2400, 0x2C00, 0xBF04, 0x3002, 0x3003, 0x3301, 0x3301, 0xBE00});
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "trace on" : "trace off");
        LoadAndReset(0, image);
        if (tracing) {
            ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        }
        const int bp = TRAXO_SetBPEx_64(0x106, TRAXOARM_BP_TYPE_SW);
        ASSERT_GT(bp, 0);
        RunToHalt();
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        EXPECT_EQ(TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_CODE_BP);
        EXPECT_EQ(info.Addr, 0x106u);
        EXPECT_EQ(Pc(), 0x10Au);
        EXPECT_EQ(TRAXOARM_ReadReg(3), 0u);
        ASSERT_EQ(TRAXOARM_ClrBPEx(bp), 0);
        ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    }
}

namespace {

// What a traced run arms besides the trace: a breakpoint, a data event on
// word writes of any value, reset caught.
struct TracedRunArms {
    std::uint32_t breakpoint = 0;
    std::uint32_t watched = 0;
    bool catchReset = false;
};

// What a traced run shows: each halt (reason, address, PC, simulated time),
// the trace oldest first with its stamps, and the counts of the code.
std::vector<std::uint64_t> TracedRun(const std::vector<std::uint8_t>& image, const TracedRunArms& arms, bool perInstruction)
{
    std::vector<std::uint64_t> facts;
    EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (perInstruction ? "1" : "0")), "");
    const int bp = arms.breakpoint ? TRAXO_SetBPEx_64(arms.breakpoint, TRAXOARM_BP_TYPE_HW) : 0;
    std::uint32_t event = 0;
    if (arms.watched) {
        const TRAXOARM_DATA_EVENT ev =
            DataEventRecord(arms.watched, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
        EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &event), 0);
    }
    EXPECT_EQ(TRAXOARM_WriteU32(0xE000EDFCu, arms.catchReset ? 1u : 0u), 0);
    EXPECT_EQ(TRAXO_STRACE_Start(), 0);
    const std::uint64_t start = Cycles();
    for (int i = 0; i < 8; ++i) {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        EXPECT_TRUE(WaitHalted());
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        const int reason = TRAXO_GetHaltReason(&info);
        facts.insert(facts.end(), {std::uint64_t(reason), info.Addr, Pc(), Cycles() - start});
        if (reason != TRAXO_HALT_REASON_CODE_BP && reason != TRAXO_HALT_REASON_DATA_EVENT)
            break;
    }
    EXPECT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    if (bp > 0)
        TRAXOARM_ClrBPEx(bp);
    if (arms.watched)
        TRAXOARM_ClrDataEvent(event);
    EXPECT_EQ(TRAXOARM_WriteU32(0xE000EDFCu, 0), 0);
    const Trace t = ReadAll();
    facts.insert(facts.end(), t.addrs.begin(), t.addrs.end());
    for (const std::uint64_t stamp : t.stamps)
        facts.push_back(stamp - start);
    for (std::uint32_t a = 0x100; a < image.size(); a += 2) {
        const Counts c = StatsAt(a);
        facts.insert(facts.end(), {c.fetched, c.notExecuted});
    }
    return facts;
}

void ProbeTrace::ExpectByBlockEqualsPerInstruction(const std::vector<std::uint8_t>& image, const TracedRunArms& arms)
{
    LoadAndReset(0, image);
    const std::vector<std::uint64_t> byBlock = TracedRun(image, arms, false);
    LoadAndReset(0, image);
    const std::vector<std::uint64_t> precise = TracedRun(image, arms, true);
    ASSERT_EQ(byBlock.size(), precise.size());
    const auto differ = std::mismatch(byBlock.begin(), byBlock.end(), precise.begin());
    EXPECT_TRUE(differ.first == byBlock.end()) << "first difference at " << (differ.first - byBlock.begin()) << ": "
                                               << *differ.first << " by block, " << *differ.second << " per instruction";
    ASSERT_GE(byBlock.size(), 4u);
}

} // namespace

// The trace recorded by translated block holds what the per-instruction
// hook records: faults inside a block (the faulting instruction is the
// last recorded and the PC), condition-failed instructions of IT blocks,
// taken and untaken branches, breakpoints inside blocks and IT blocks, data
// events matched inside blocks and IT blocks, and a system reset asked for
// inside a block (the block runs to its end, as simulated time counts it).
TEST_F(ProbeTrace, ByBlockEqualsPerInstruction)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> code;
        std::vector<std::uint32_t> literals;
        TracedRunArms arms;
    };
    const std::vector<std::uint16_t> kRegisterLoop = {0x2001, 0xF647, 0x11B9, 0xF6C9, 0x6137, 0x2203, 0x2314, 0x4408,
        0x4042, 0xEB02, 0x4232, 0xEA81, 0x5132, 0x1840, 0xEA82, 0x6230, 0xEB01, 0x6172, 0x3B01, 0xD1F2, 0x3001, 0x4041,
        0xF240, 0x0400, 0xF2CF, 0x0400, 0x6020, 0x3005, 0xE7FE};
    const std::vector<std::uint16_t> itBlock = {0x4904, 0x2005, 0x2803, 0xBF04, 0x6008, 0x3201, 0x6048, 0x3801, 0xD1F8, 0xBE00};
    const Case cases[] = {
        // movs r0,#1 / adds r0,#1 / adds r0,#1 / movs r1,#0 / str r0,[r1] (flash) / adds r0,#5 / bkpt
        {"write fault", {0x2001, 0x3001, 0x3001, 0x2100, 0x6008, 0x3005, 0xBE00}, {}, {}},
        // movs r0,#1 / adds r0,#1 / udf / bkpt
        {"undefined instruction", {0x2001, 0x3001, 0xDE00, 0xBE00}, {}, {}},
        // r0 counts down from 5; an IT block stores it when it is 3 and
        // bumps r2; every pass stores it (see the watch tests):
        //   100 ldr r1,[pc,#16] / 102 movs r0,#5 / 104 cmp r0,#3 / 106 itt eq
        //   108 streq r0,[r1] / 10a addeq r2,#1 / 10c str r0,[r1,#4]
        //   10e subs r0,#1 / 110 bne 104 / 112 bkpt / 114 .word 0x20000100
        {"IT block", itBlock, {0x20000100u}, {}},
        {"breakpoint in an IT block", itBlock, {0x20000100u}, {.breakpoint = 0x10A}},
        {"breakpoint inside a block", itBlock, {0x20000100u}, {.breakpoint = 0x10E}},
        // The store at 10c matches every pass and halts before the subs;
        // the one in the IT block halts after the block, at 10c.
        {"data event inside a block", itBlock, {0x20000100u}, {.watched = 0x20000104u}},
        {"data event in an IT block", itBlock, {0x20000100u}, {.watched = 0x20000100u}},
        {"data event and breakpoint", itBlock, {0x20000100u}, {.breakpoint = 0x110, .watched = 0x20000104u}},
        // The countdown loop: the branch back is taken but the last time.
        {"loop", {0x4801, 0x3801, 0xD1FD, 0xBE00}, {300}, {}},
        // ldr r1,=AIRCR / ldr r2,=0x05FA0004 / adds r3,#1 / str r2,[r1] /
        // adds r3,#1 / adds r3,#1 / b . / nop: the reset is caught.
        {"system reset inside a block", {0x4903, 0x4A04, 0x3301, 0x600A, 0x3301, 0x3301, 0xE7FE, 0xBF00},
            {0xE000ED0Cu, 0x05FA0004u}, {.catchReset = true}},
        // Conditional branches to the instruction behind them, each taken
        // once, and one back that is not taken the last time:
        //   100 movs r0,#3 / 102 subs r0,#1 / 104 beq.n 106 / 106 cmp r0,#1
        //   108 beq.w 10c / 10c cmp r0,#0 / 10e bne.n 102 / 110 bkpt
        {"branches to the next instruction", {0x2003, 0x3801, 0xD0FF, 0x2801, 0xF000, 0x8000, 0x2800, 0xD1F8, 0xBE00}, {}, {}},
        // A register loop of two- and four-byte instructions, twenty passes,
        // recorded by block; then a store to 0xF0000000 faults inside the
        // block after it (see reg_loop.S):
        //   100 movs r0,#1 / 102 movw r1 / 106 movt r1 / 10a movs r2,#3
        //   10c movs r3,#20 / 10e..124 the loop / 126 bne 10e / 128 adds
        //   12a eors / 12c movw r4 / 130 movt r4 / 134 str r0,[r4] / 136 adds
        {"register loop and a fault inside a block", kRegisterLoop, {}, {}},
        {"breakpoint inside the register loop", kRegisterLoop, {}, {.breakpoint = 0x11A}},
        // A block of three accesses of shapes of their own, the middle one
        // faulting: 100 ldr r1,=0x20000100 / 102 ldr r2,=0xF0000000 /
        // 104 b 106 / 106 ldrb r0,[r1] / 108 adds r3,#1 / 10a str r0,[r2] /
        // 10c adds r3,#1 / 10e ldrh r0,[r1] / 110 b . / 112 nop
        {"middle of three accesses faulting", {0x4904, 0x4A05, 0xE7FF, 0x7808, 0x3301, 0x6010, 0x3301, 0x8808, 0xE7FE, 0xBF00},
            {0x20000100u, 0xF0000000u}, {}},
        // The same with three byte loads, which their shapes do not tell
        // apart, each faulting in turn (ldrb r0,[r2] reads 0xF0000000).
        {"first of three byte loads faulting", {0x4904, 0x4A05, 0xE7FF, 0x7810, 0x3301, 0x7808, 0x3301, 0x7808, 0xE7FE, 0xBF00},
            {0x20000100u, 0xF0000000u}, {}},
        {"middle of three byte loads faulting", {0x4904, 0x4A05, 0xE7FF, 0x7808, 0x3301, 0x7810, 0x3301, 0x7808, 0xE7FE, 0xBF00},
            {0x20000100u, 0xF0000000u}, {}},
        {"last of three byte loads faulting", {0x4904, 0x4A05, 0xE7FF, 0x7808, 0x3301, 0x7808, 0x3301, 0x7810, 0xE7FE, 0xBF00},
            {0x20000100u, 0xF0000000u}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectByBlockEqualsPerInstruction(CortexMImage(c.code, c.literals), c.arms);
    }
    // The faulting store is the PC and the newest entry.
    LoadAndReset(0, CortexMImage(cases[0].code));
    const std::vector<std::uint64_t> fault = TracedRun(CortexMImage(cases[0].code), {}, false);
    EXPECT_EQ(fault[0], std::uint64_t(TRAXO_HALT_REASON_FAULT));
    EXPECT_EQ(fault[2], 0x108u);
    EXPECT_EQ(fault[3], 5u);
    EXPECT_EQ(fault[4 + 4], 0x108u);

    // A data event inside a block halts before the next instruction, which
    // is not yet traced; one in an IT block halts after the block.
    for (const auto& [arms, pc] : {std::pair{TracedRunArms{.watched = 0x20000104u}, 0x10Eu},
             std::pair{TracedRunArms{.watched = 0x20000100u}, 0x10Cu}}) {
        LoadAndReset(0, CortexMImage(itBlock, {0x20000100u}));
        const std::vector<std::uint64_t> watched = TracedRun(CortexMImage(itBlock, {0x20000100u}), arms, false);
        EXPECT_EQ(watched[0], std::uint64_t(TRAXO_HALT_REASON_DATA_EVENT));
        EXPECT_EQ(watched[2], pc);
        std::size_t halts = 1; // the data events' and the break instruction's
        while (watched[4 * (halts - 1)] == TRAXO_HALT_REASON_DATA_EVENT)
            ++halts;
        EXPECT_EQ(watched[4 * halts + watched[3] - 1], pc - 2) << "the last traced instruction before the first halt";
    }

    // The reset asked for at 106 takes effect when the block ends: the two
    // adds after it and the branch are traced and counted, then the core
    // halts at the reset vector.
    LoadAndReset(0, CortexMImage(cases[9].code, cases[9].literals));
    const std::vector<std::uint64_t> reset = TracedRun(CortexMImage(cases[9].code, cases[9].literals), cases[9].arms, false);
    EXPECT_EQ(reset[0], std::uint64_t(TRAXO_HALT_REASON_RESET));
    EXPECT_EQ(reset[2], 0x100u);
    EXPECT_EQ(reset[3], 7u);
    EXPECT_EQ(std::vector<std::uint64_t>(reset.begin() + 4, reset.begin() + 11),
        (std::vector<std::uint64_t>{0x100, 0x102, 0x104, 0x106, 0x108, 0x10A, 0x10C}));
}

// A loop of one block, recorded by block, is counted pass by pass as the
// CPU runs it and goes into the trace when another block comes or the slice
// ends: the trace, its stamps and counts still equal the per-instruction
// trace's when the ring wraps inside the loop, when a pass faults, when a
// breakpoint stops the core behind it and when an exception interrupts it.
TEST_F(ProbeTrace, LoopPassesByBlockEqualPerInstruction)
{
    // 100 ldr r0,[pc,#4] / 102 subs r0,#1 / 104 bne 102 / 106 bkpt / 108 .word n
    const std::vector<std::uint16_t> countdown = {0x4801, 0x3801, 0xD1FD, 0xBE00};
    // Blocks with one access each (a branch to the next instruction ends
    // one), so that the per-instruction hook sees none of them.
    // Loads walk up to the end of RAM; the pass after sixteen faults at
    // its first instruction:
    //   100 ldr r1,[pc,#8] / 102 b 104 / 104 ldr r2,[r1] / 106 adds r1,#4
    //   108 adds r3,#1 / 10a b 104 / 10c .word
    const std::vector<std::uint8_t> walk = CortexMImage({0x4902, 0xE7FF, 0x680A, 0x3104, 0x3301, 0xE7FB}, {0x2000FFC0u});
    // The same walk beside a load of one width from address 0, first or
    // second in the block (ldr r2,[r1] / ldr r2,[r0] / adds r1,#4 / b 104),
    // so that the fault comes at one of two loads of one shape after
    // sixteen passes through both.
    const std::vector<std::uint8_t> walkFirst = CortexMImage({0x4902, 0xE7FF, 0x680A, 0x6802, 0x3104, 0xE7FB}, {0x2000FFC0u});
    const std::vector<std::uint8_t> walkSecond = CortexMImage({0x4902, 0xE7FF, 0x6802, 0x680A, 0x3104, 0xE7FB}, {0x2000FFC0u});
    // A loop of two byte loads long enough for the hook to go over all code,
    // then a countdown that needs no hook, run under it until the hook goes
    // back to ranges (or only briefly, so that the fault comes under it),
    // then the second of two word stores faults:
    //   100 ldr r1,=0x20000100 / 102 ldr r2,=0x20000200 / 104 ldr r0,=600000
    //   106 ldrb r3,[r1] / 108 ldrb r4,[r2] / 10a subs r0,#1 / 10c bne 106
    //   10e ldr r0,=1500000 / 110 subs r0,#1 / 112 bne 110
    //   114 ldr r5,=0xF0000000 / 116 str r6,[r1] / 118 str r6,[r5] / 11a b .
    auto everything = [](std::uint32_t countdown) {
        return CortexMImage({0x4906, 0x4A07, 0x4807, 0x780B, 0x7814, 0x3801, 0xD1FB, 0x4806, 0x3801, 0xD1FD, 0x4D05, 0x600E,
                                0x602E, 0xE7FE},
            {0x20000100u, 0x20000200u, 600000u, countdown, 0xF0000000u});
    };
    // SysTick every 1000 cycles interrupts a countdown of 3000 passes; its
    // handler counts in r3:
    //   100 ldr r0,=0xE000E010 / 102 b 104 / 104 ldr r1,=999 / 106 b 108
    //   108 str r1,[r0,#4] / 10a b 10c / 10c movs r1,#7 / 10e str r1,[r0]
    //   110 b 112 / 112 ldr r2,=3000 / 114 b 116 / 116 subs r2,#1
    //   118 bne 116 / 11a bkpt / 11c adds r3,#1 / 11e bx lr
    std::vector<std::uint8_t> ticked = CortexMImage({0x4807, 0xE7FF, 0x4907, 0xE7FF, 0x6041, 0xE7FF, 0x2107, 0x6001, 0xE7FF,
        0x4A05, 0xE7FF, 0x3A01, 0xD1FD, 0xBE00, 0x3301, 0x4770}, {0xE000E010u, 999u, 3000u});
    const std::uint32_t sysTickHandler = 0x11D;
    std::memcpy(ticked.data() + 15 * 4, &sysTickHandler, 4);
    // The same with the set-up in one block of two loads and two stores,
    // so that the loop runs under the per-instruction hook's range, and
    // SysTick starts at the store in the block's middle:
    //   100 ldr r0,=0xE000E010 / 102 ldr r1,=999 / 104 str r1,[r0,#4]
    //   106 movs r1,#7 / 108 str r1,[r0] / 10a ldr r2,=3000
    //   10c subs r2,#1 / 10e bne 10c / 110 bkpt / 112 adds r3,#1 / 114 bx lr
    //   116 nop
    std::vector<std::uint8_t> tickedHooked = CortexMImage(
        {0x4805, 0x4906, 0x6041, 0x2107, 0x6001, 0x4A05, 0x3A01, 0xD1FD, 0xBE00, 0x3301, 0x4770, 0xBF00}, {0xE000E010u, 999u, 3000u});
    const std::uint32_t hookedHandler = 0x113;
    std::memcpy(tickedHooked.data() + 15 * 4, &hookedHandler, 4);
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        TracedRunArms arms;
    } cases[] = {
        {"ring wraps inside the loop", CortexMImage(countdown, {TRAXO_STRACE_BUFFER_ENTRIES / 2 + 1000}), {}},
        // The inner loop begins anew after other blocks: 100 movs r1,#3 /
        // 102 movs r0,#5 / 104 subs r0,#1 / 106 bne 104 / 108 subs r1,#1 /
        // 10a bne 102 / 10c bkpt
        {"nested loops", CortexMImage({0x2103, 0x2005, 0x3801, 0xD1FD, 0x3901, 0xD1FA, 0xBE00}), {}},
        {"a pass faults", walk, {}},
        {"a pass faults at the first of two loads of one shape", walkFirst, {}},
        {"a pass faults at the second of two loads of one shape", walkSecond, {}},
        {"loops under the hook over all code, a fault under ranges", everything(1500000), {}},
        {"loops and a fault under the hook over all code", everything(1000), {}},
        {"breakpoint behind the loop", CortexMImage(countdown, {40}), {.breakpoint = 0x106}},
        {"exceptions inside the loop", ticked, {}},
        {"exceptions inside a loop under the hook's range", tickedHooked, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectByBlockEqualsPerInstruction(c.image, c.arms);
    }
    // More passes than one run of the ring holds: the stamps and the
    // lengths of the newest still follow on.
    constexpr std::uint32_t kPasses = (1u << 25) + 1000;
    EXPECT_EQ(Exec("SimPerInstruction=0"), "");
    LoadAndReset(0, CortexMImage(countdown, {kPasses}));
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    const std::uint64_t start = Cycles();
    RunToHalt();
    ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    const Trace t = ReadAll();
    ASSERT_EQ(t.addrs.size(), TRAXO_STRACE_BUFFER_ENTRIES);
    const std::uint64_t first = start + 1 + 2ull * kPasses - t.addrs.size();
    std::size_t i = 0;
    while (i < t.addrs.size() && t.stamps[i] == first + i && t.addrs[i] == ((first + i - start) % 2 ? 0x102u : 0x104u))
        ++i;
    EXPECT_EQ(i, t.addrs.size()) << "entry " << i << ": 0x" << std::hex << t.addrs[i] << " at " << std::dec << t.stamps[i];
    EXPECT_EQ(StatsAt(0x102).fetched, kPasses);
    EXPECT_EQ(StatsAt(0x104).notExecuted, 1u);
    EXPECT_EQ(TraceInfo().TotalFetched, 1 + 2ull * kPasses);

    // Sixteen passes, then the load that faults is the PC and the newest
    // entry.
    LoadAndReset(0, walk);
    const std::vector<std::uint64_t> walked = TracedRun(walk, {}, false);
    EXPECT_EQ(walked[0], std::uint64_t(TRAXO_HALT_REASON_FAULT));
    EXPECT_EQ(walked[2], 0x104u);
    EXPECT_EQ(walked[3], 2u + 16u * 4u + 1u);
    EXPECT_EQ(walked[4 + walked[3] - 1], 0x104u);
}

namespace {

// Connects when the test asks: QEMU runs first, before the simulator's
// threads (no process is started once they run).
class ProbeTraceQemu : public ProbeFixture {
};

} // namespace

// A loop of register arithmetic is recorded by translated block, without
// the per-instruction hook; the block after it faults in its middle. The
// trace equals what QEMU executes up to its fault handler, instruction by
// instruction, the faulting store last, one cycle each, with the loop's
// counts; so does the per-instruction trace.
TEST_F(ProbeTraceQemu, RegisterLoopAndAFaultInsideABlockEqualQemus)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_reg_loop.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_reg_loop.elf not built (no cross compiler)";
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    const std::uint32_t handler = SymbolAddress(nm, elf, "reg_loop_fault").value_or(0) & ~1u;
    const std::uint32_t store = SymbolAddress(nm, elf, "reg_loop_store").value_or(0);
    const std::uint32_t loop = SymbolAddress(nm, elf, "reg_loop").value_or(0);
    ASSERT_NE(handler, 0u);
    ASSERT_NE(loop, 0u);
    const std::vector<std::uint64_t> qemu = qtest_support::QemuExecutedBefore(elf, handler);
    ASSERT_FALSE(qemu.empty()) << "QEMU did not reach the fault handler";
    ASSERT_EQ(qemu.back(), store);
    const std::vector<std::uint32_t> expected(qemu.begin(), qemu.end());

    ConnectTo("QUELT_SIM_CM3");
    const std::vector<Segment> segments = LoadSegments(elf);
    for (const bool perInstruction : {false, true}) {
        SCOPED_TRACE(perInstruction ? "per instruction" : "by block");
        EXPECT_EQ(Exec(std::string("SimPerInstruction=") + (perInstruction ? "1" : "0")), "");
        Download(segments);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
        ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        const std::uint64_t start = Cycles();
        RunToHalt();
        ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
        EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_FAULT);
        EXPECT_EQ(Pc(), store);
        const Trace t = ReadAll();
        ASSERT_EQ(t.addrs.size(), expected.size());
        const auto differ = std::mismatch(t.addrs.begin(), t.addrs.end(), expected.begin());
        EXPECT_TRUE(differ.first == t.addrs.end()) << "first difference at " << (differ.first - t.addrs.begin()) << ": "
                                                   << std::hex << *differ.first << " traced, " << *differ.second << " on QEMU";
        for (std::size_t i = 0; i < t.stamps.size(); ++i)
            ASSERT_EQ(t.stamps[i], start + i) << i;
        // The loop's branch went back 199 times of 200.
        const Counts branch = StatsAt(loop + 0x18);
        EXPECT_EQ(branch.fetched, 200u);
        EXPECT_EQ(branch.notExecuted, 1u);
        EXPECT_EQ(StatsAt(loop).fetched, 200u);
        EXPECT_EQ(StatsAt(store).fetched, 1u);
        EXPECT_EQ(TraceInfo().TotalFetched, expected.size());
    }
}

// The read series: newest first, continued by later reads, begun anew after
// the core ran or stepped; gap markers where trace events paused recording.
TEST_F(ProbeTrace, ReadSeriesRestartAndEvents)
{
    LoadAndReset(0, CountdownLoop(3));
    TRAXO_STRACE_INFO info = TraceInfo();
    EXPECT_EQ(info.Running, 0u);
    std::uint32_t addrs[4] = {};
    EXPECT_EQ(TRAXO_STRACE_Read(addrs, 4), 0); // nothing recorded yet

    // Stop recording at the subs, start again at the bne: the ldr, then
    // each bne, with a gap marker before every bne after the first subs.
    TRAXO_STRACE_EVENT_INFO stop{};
    stop.SizeOfStruct = sizeof stop;
    stop.Op = TRAXO_STRACE_EVENT_OP_STOP;
    stop.Addr = 0x102;
    ASSERT_EQ(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_ADD_EVENT, &stop), 0);
    TRAXO_STRACE_EVENT_INFO start = stop;
    start.Op = TRAXO_STRACE_EVENT_OP_START;
    start.Addr = 0x104;
    ASSERT_EQ(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_ADD_EVENT, &start), 0);
    EXPECT_NE(start.Handle, stop.Handle);
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    RunToHalt();
    const Trace t = ReadAll();
    const std::uint32_t gap = TRAXO_STRACE_MARKER_GAP;
    // With a start event the trace waits for it: the ldr is not recorded.
    EXPECT_EQ(t.addrs, (std::vector<std::uint32_t>{0x104, gap, 0x104, gap, 0x104}));
    // Statistics ignore the events.
    EXPECT_EQ(StatsAt(0x102).fetched, 3u);

    // Everything was read; the same halt gives no more.
    EXPECT_EQ(TRAXO_STRACE_Read(addrs, 4), 0);
    info = TraceInfo();
    EXPECT_EQ(info.Restart, 0u);
    EXPECT_EQ(info.NumUnread, 0u);

    // A step starts a new series at the newest instruction.
    ASSERT_EQ(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_REMOVE_EVENTS, nullptr), 0);
    ASSERT_EQ(TRAXOARM_WriteReg(TRAXOARM_CM_REG_PC, 0x102), 0);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(TraceInfo().Restart, 1u);
    ASSERT_EQ(TRAXO_STRACE_Read(addrs, 2), 2);
    EXPECT_EQ(addrs[0], 0x102u);
    EXPECT_EQ(addrs[1], 0x104u);
    EXPECT_EQ(TraceInfo().Restart, 0u);
    ASSERT_EQ(TRAXO_STRACE_Read(addrs, 2), 2); // the series goes on, older
    EXPECT_EQ(addrs[0], gap);
    EXPECT_EQ(addrs[1], 0x104u);

    // Time stamps switched off: addresses only.
    ASSERT_EQ(Exec("TRACE_SetEnableTimestamps=0"), "");
    TRAXO_STRACE_TIMESTAMP_INFO stamps[2];
    int numStamps = -1;
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(TRAXO_STRACE_ReadEx(addrs, 2, stamps, &numStamps, 0), 2);
    EXPECT_EQ(numStamps, 0);

    // A restart empties the ring and the statistics.
    ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_SWO), 0);
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    info = TraceInfo();
    EXPECT_EQ(info.NumEntries, 0u);
    EXPECT_EQ(info.TotalFetched, 0u);
    EXPECT_EQ(StatsAt(0x102).fetched, 0u);
}

TEST_F(ProbeTrace, RefusedRequests)
{
    std::uint32_t addrs[4];
    TRAXO_STRACE_INST_STAT items[8];
    const std::uint32_t both = TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED;
    EXPECT_LT(TRAXO_STRACE_Read(nullptr, 4), 0);
    EXPECT_LT(TRAXO_STRACE_ReadEx(addrs, 4, nullptr, nullptr, 1), 0); // flags must be 0
    EXPECT_LT(TRAXO_STRACE_Stop(7), 0);
    EXPECT_LT(TRAXO_STRACE_GetInstStats(items, 0x100, 8, 4, both), 0);          // item size
    EXPECT_LT(TRAXO_STRACE_GetInstStats(items, 0x101, 8, 8, both), 0);          // odd address
    EXPECT_LT(TRAXO_STRACE_GetInstStats(items, 0x100, 3, 8, both), 0);          // too few for two lists
    EXPECT_LT(TRAXO_STRACE_GetInstStats(items, 0x100, 8, 8, 0x2), 0);           // no known kind
    EXPECT_LT(TRAXO_STRACE_GetInstStats(nullptr, 0x100, 8, 8, both), 0);
    // One kind: 7 counts and the total.
    EXPECT_EQ(TRAXO_STRACE_GetInstStats(items, 0x100, 8, 8, TRAXO_STRACE_STAT_NOT_EXECUTED), 8);
    // A range past the end of the address space.
    EXPECT_EQ(TRAXO_STRACE_GetInstStats(items, 0xFFFFFFFCu, 8, 8, both), 8);
    EXPECT_EQ(items[2].Cnt, 0u);

    TRAXO_STRACE_EVENT_INFO e{};
    e.SizeOfStruct = sizeof e;
    e.Op = 9;
    EXPECT_LT(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_ADD_EVENT, &e), 0);
    e.Op = TRAXO_STRACE_EVENT_OP_START;
    e.SizeOfStruct = 8;
    EXPECT_LT(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_ADD_EVENT, &e), 0);
    std::uint32_t handle = 12345;
    EXPECT_LT(TRAXO_STRACE_Control(TRAXO_STRACE_CMD_REMOVE_EVENT, &handle), 0);
    EXPECT_LT(TRAXO_STRACE_Control(99, nullptr), 0);
    EXPECT_EQ(TRAXO_STRACE_Config("PortWidth=4"), 0);
    EXPECT_LT(TRAXO_STRACE_Config("PortWidth=3"), 0);
    EXPECT_LT(TRAXO_STRACE_Config(nullptr), 0);

    std::uint32_t caps = 0;
    EXPECT_EQ(TRAXOARM_RAWTRACE_Control(TRAXOARM_RAWTRACE_CMD_GET_CAPS, &caps), 0);
    EXPECT_EQ(caps & TRAXOARM_RAWTRACE_CAP_STREAMING, TRAXOARM_RAWTRACE_CAP_STREAMING);
    EXPECT_LT(TRAXOARM_RAWTRACE_Control(0, &caps), 0);

    TRAXOARM_Close();
    EXPECT_LT(TRAXO_STRACE_Start(), 0);
    EXPECT_LT(TRAXO_STRACE_Read(addrs, 4), 0);
    TRAXO_STRACE_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_LT(TRAXO_STRACE_GetInfo(&info), 0);
    EXPECT_LT(TRAXOARM_RAWTRACE_Control(TRAXOARM_RAWTRACE_CMD_GET_CAPS, &caps), 0);
}

// RISC-V: a compressed conditional branch that falls through once.
TEST_F(ProbeTrace, RiscVBranchStatistics)
{
    ConnectTo("QUELT_SIM_RV32");
    // 0 c.li a0,3 / 2 c.addi a0,-1 / 4 c.bnez a0,2 / 6 c.addi a1,1 / 8 c.ebreak
    const std::uint16_t code[] = {0x450D, 0x157D, 0xFD7D, 0x0585, 0x9002};
    std::vector<std::uint8_t> image(sizeof code);
    std::memcpy(image.data(), code, sizeof code);
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "trace on" : "trace off");
        LoadAndReset(0, image);
        if (tracing) {
            ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        }
        const std::uint64_t start = Cycles();
        RunToHalt();
        EXPECT_EQ(Pc(), 8u);
        // The EBREAK halts before it executes.
        EXPECT_EQ(Cycles() - start, 8u);
    }
    const Counts bnez = StatsAt(4);
    EXPECT_EQ(bnez.fetched, 3u);
    EXPECT_EQ(bnez.notExecuted, 1u);
    EXPECT_EQ(ReadAll().addrs, (std::vector<std::uint32_t>{0, 2, 4, 2, 4, 2, 4, 6}));

    // Branches to the instruction behind them: which went on there by
    // branching shows only in the registers.
    // 0 c.li a0,1 / 2 c.beqz a0,4 / 4 c.addi a0,-1 / 6 c.beqz a0,8
    // 8 beq a0,zero,c / c bne a0,zero,10 / 10 c.ebreak
    const std::uint16_t toNext[] = {0x4505, 0xC109, 0x157D, 0xC109, 0x0263, 0x0005, 0x1263, 0x0005, 0x9002};
    image.resize(sizeof toNext);
    std::memcpy(image.data(), toNext, sizeof toNext);
    LoadAndReset(0, image);
    ASSERT_EQ(TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS), 0);
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    RunToHalt();
    EXPECT_EQ(Pc(), 0x10u);
    for (const auto& [addr, notExecuted] : {std::pair{2u, 1u}, std::pair{6u, 0u}, std::pair{8u, 0u}, std::pair{0xCu, 1u}}) {
        const Counts c = StatsAt(addr);
        EXPECT_EQ(c.fetched, 1u) << std::hex << addr;
        EXPECT_EQ(c.notExecuted, notExecuted) << std::hex << addr;
    }
}

namespace {

// The address of the first instruction whose text matches `pattern` in the
// objdump listing of a function; 0 when there is none.
std::uint32_t FindInstruction(const QString& objdump, const QString& elf, const QString& function, const QString& pattern)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), QStringLiteral("--disassemble=") + function, elf});
    const QRegularExpression re(QStringLiteral("^\\s*([0-9a-f]+):\\s+[0-9a-f ]+\\s+%1").arg(pattern), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(out);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

} // namespace

// One pass of the firmware's main loop, from one call of level1 to the
// next: work_item runs 1000 times, its instructions in order with rising
// cycle stamps; count_nonzero's addne fails for each zero of g_array.
TEST_F(ProbeTrace, FirmwarePass)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O2.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O2.elf not built (no cross compiler)";
    const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
    const QString objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
    if (nm.isEmpty() || objdump.isEmpty())
        GTEST_SKIP() << "Arm cross binutils not installed";
    const std::vector<Segment> segments = LoadSegments(elf);
    Download(segments);
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    const auto level1 = SymbolAddress(nm, elf, "level1");
    const auto workItem = SymbolAddress(nm, elf, "work_item");
    const auto counter = SymbolAddress(nm, elf, "g_counter");
    ASSERT_TRUE(level1 && workItem && counter);
    const std::uint32_t addne = FindInstruction(objdump, elf, QStringLiteral("count_nonzero"), QStringLiteral("addne"));
    const std::uint32_t loopBranch = FindInstruction(objdump, elf, QStringLiteral("main"), QStringLiteral("bne"));
    const std::uint32_t movne = FindInstruction(objdump, elf, QStringLiteral("main"), QStringLiteral("movne"));
    ASSERT_NE(addne, 0u);
    ASSERT_NE(loopBranch, 0u);
    ASSERT_NE(movne, 0u);

    // work_item is straight-line code up to its bx lr.
    std::vector<std::uint32_t> body;
    for (std::uint32_t a = *workItem;;) {
        body.push_back(a);
        const int len = InstructionLength(objdump, elf, a);
        ASSERT_GT(len, 0);
        std::uint16_t hw = 0;
        ASSERT_EQ(TRAXOARM_ReadMemU16(a, 1, &hw, nullptr), 1);
        if (hw == 0x4770u)
            break;
        a += std::uint32_t(len);
        ASSERT_LT(body.size(), 64u);
    }

    const int bp = TRAXO_SetBPEx_64(*level1, TRAXOARM_BP_TYPE_ANY);
    ASSERT_GT(bp, 0);
    RunToHalt();
    ASSERT_EQ(Pc(), *level1);
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    RunToHalt();
    ASSERT_EQ(Pc(), *level1);
    // The trace runs from level1 of one pass to level1 of the next: the
    // end of that pass, then the start of this one.
    const std::uint32_t previousPass = ReadU32(*counter) - 1;

    const Trace t = ReadAll();
    ASSERT_FALSE(t.addrs.empty());
    EXPECT_EQ(t.addrs.front(), *level1); // where the trace started
    for (std::size_t i = 1; i < t.stamps.size(); ++i)
        ASSERT_EQ(t.stamps[i], t.stamps[i - 1] + 1) << "at " << i;
    int calls = 0;
    for (std::size_t i = 0; i < t.addrs.size(); ++i) {
        if (t.addrs[i] != *workItem)
            continue;
        ++calls;
        ASSERT_LE(i + body.size(), t.addrs.size());
        for (std::size_t k = 0; k < body.size(); ++k)
            ASSERT_EQ(t.addrs[i + k], body[k]) << "call " << calls << " instruction " << k;
    }
    EXPECT_EQ(calls, 1000);

    // Statistics of work_item's range: 1000 fetches of each instruction.
    const std::uint32_t halfWords = std::uint32_t(body.back() - body.front()) / 2 + 1;
    std::vector<TRAXO_STRACE_INST_STAT> items(2 * halfWords + 2);
    ASSERT_EQ(TRAXO_STRACE_GetInstStats(items.data(), *workItem, std::uint32_t(items.size()), 8,
                  TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED),
        int(items.size()));
    EXPECT_EQ(items[0].Cnt, 1000u);
    EXPECT_EQ(items[halfWords].Cnt, t.addrs.size()); // the total of the trace
    EXPECT_EQ(items[halfWords + 1].Cnt, 0u);         // work_item has no conditional instruction

    const auto array = SymbolAddress(nm, elf, "g_array");
    ASSERT_TRUE(array);
    std::uint32_t values[16] = {};
    ASSERT_EQ(TRAXOARM_ReadMemU32(*array, 16, values, nullptr), 16);
    const auto zeros = std::count(std::begin(values), std::end(values), 0u);
    ASSERT_GT(zeros, 0);
    const Counts add = StatsAt(addne);
    EXPECT_EQ(add.fetched, 16u);
    EXPECT_EQ(add.notExecuted, std::uint64_t(zeros));
    const Counts loop = StatsAt(loopBranch);
    EXPECT_EQ(loop.fetched, 1000u);
    EXPECT_EQ(loop.notExecuted, 1u);
    // movne runs on odd passes only.
    const Counts mov = StatsAt(movne);
    EXPECT_EQ(mov.fetched, 1u);
    EXPECT_EQ(mov.notExecuted, (previousPass & 1u) ? 0u : 1u);
}
