// Run control, registers, code breakpoints and data events on small
// hand-assembled programs for both cores.
#include "tests/platform/probe/ProbeTestSupport.h"

#include <cstring>

using namespace probe_test;

namespace {

struct CoreCase {
    const char* device;
    std::vector<std::uint8_t> (*program)();
    std::uint32_t loadAddr;
    std::uint32_t entry;     // PC after reset
    std::uint32_t loopStart; // the increment
    std::uint32_t store;     // the store of the counter
    std::uint32_t pcIndex;
    std::uint32_t counterReg; // r0 / a0
    int hwUnits;
    int eventUnits;
};

const CoreCase kCortexM{"QUELT_SIM_CM3", &CortexMCountingLoop, 0, 0x100, 0x104, 0x106, TRAXOARM_CM_REG_PC, 0, 6, 4};
const CoreCase kRiscV{"QUELT_SIM_RV32", &RiscVCountingLoop, 0, 0x0, 0x8, 0xC, TRAXOARM_RV_REG_PC, 10, 4, 2};

class ProbeRunControl : public ProbeFixture, public ::testing::WithParamInterface<CoreCase> {
protected:
    void SetUp() override
    {
        ConnectTo(GetParam().device);
        LoadAndReset(GetParam().loadAddr, GetParam().program());
    }
    std::uint64_t Reg(std::uint32_t index)
    {
        std::uint64_t v = 0;
        EXPECT_EQ(TRAXO_ReadRegs_64(&index, &v, nullptr, 1), 0);
        return v;
    }
    TRAXO_HALT_INFO Halt()
    {
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        EXPECT_GE(TRAXO_GetHaltReason(&info), 0);
        return info;
    }
};

std::string CaseName(const ::testing::TestParamInfo<CoreCase>& info)
{
    return info.param.device == std::string("QUELT_SIM_RV32") ? "RV32" : "CM3";
}

} // namespace

TEST_P(ProbeRunControl, ResetHaltGoStep)
{
    const CoreCase& c = GetParam();
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
    EXPECT_EQ(Pc(), c.entry);
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_RESET));

    // Steps walk the program instruction by instruction.
    ASSERT_EQ(TRAXOARM_Step(), 0);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), c.loopStart);
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_STEP));
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Reg(c.counterReg), 1u);

    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    EXPECT_EQ(TRAXOARM_IsHalted(), 0);
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_NONE);
    EXPECT_NE(TRAXOARM_Step(), 0); // not while running
    std::uint64_t v = 0;
    std::uint8_t st = 0;
    EXPECT_EQ(TRAXO_ReadRegs_64(&c.pcIndex, &v, &st, 1), -1); // registers need a halted core
    EXPECT_EQ(st, 1);
    TRAXOARM_GoEx(0, 0); // already running: nothing changes
    ASSERT_TRUE(WaitWordAtLeast(kCounterAddr, 2));
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_REQUEST));
    EXPECT_EQ(TRAXOARM_Halt(), 0); // halting a halted core is fine
    const std::uint32_t counter = ReadU32(kCounterAddr);
    EXPECT_GT(counter, 1u);

    // An instruction budget halts after exactly that many instructions:
    // three instructions per loop pass.
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    TRAXOARM_GoEx(2 + 3 * 10, 0);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_INSN_LIMIT));
    EXPECT_EQ(Pc(), c.loopStart);
    EXPECT_EQ(ReadU32(kCounterAddr), 10u);

    // The injected lost halt status.
    ASSERT_EQ(Exec("SimHaltStatusLost=1"), "");
    EXPECT_LT(TRAXOARM_IsHalted(), 0);
    ASSERT_EQ(Exec("SimHaltStatusLost=0"), "");
    EXPECT_EQ(TRAXOARM_IsHalted(), 1);
}

TEST_P(ProbeRunControl, Registers)
{
    const CoreCase& c = GetParam();
    const std::uint32_t idx[3] = {c.counterReg, c.pcIndex, 0xFFFFu};
    std::uint64_t values[3] = {0x1234, c.loopStart, 5};
    std::uint8_t st[3] = {9, 9, 9};
    EXPECT_EQ(TRAXO_WriteRegs_64(idx, values, st, 3), -1); // one index does not exist
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(st[1], 0);
    EXPECT_EQ(st[2], 1);
    std::uint64_t back[3] = {};
    EXPECT_EQ(TRAXO_ReadRegs_64(idx, back, st, 3), -1);
    EXPECT_EQ(back[0], 0x1234u);
    EXPECT_EQ(back[1], c.loopStart);
    EXPECT_EQ(st[2], 1);
    EXPECT_EQ(TRAXO_ReadRegs_64(idx, back, nullptr, 2), 0);
    EXPECT_EQ(TRAXO_ReadRegs_64(nullptr, back, st, 1), -1);
    EXPECT_EQ(TRAXO_ReadRegs_64(idx, nullptr, st, 1), -1);
    EXPECT_EQ(TRAXO_ReadRegs_64(idx, back, st, 0), -1);
    EXPECT_EQ(TRAXO_WriteRegs_64(idx, nullptr, st, 1), -1);

    EXPECT_EQ(TRAXOARM_WriteReg(c.counterReg, 77), 0);
    EXPECT_EQ(TRAXOARM_ReadReg(c.counterReg), 77u);
    EXPECT_EQ(TRAXOARM_ReadReg(0xFFFFu), 0u);
    EXPECT_NE(TRAXOARM_WriteReg(0xFFFFu, 1), 0);
    EXPECT_NE(TRAXOARM_GetRegisterName(c.pcIndex), nullptr);
    EXPECT_EQ(TRAXOARM_GetRegisterName(0xFFFFu), nullptr);

    // Execution goes on from a written PC: skip the counter's set-up.
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Reg(c.counterReg), 78u);
    EXPECT_EQ(Pc(), c.store);
}

TEST_P(ProbeRunControl, CodeBreakpoints)
{
    const CoreCase& c = GetParam();
    EXPECT_EQ(TRAXOARM_GetNumBPUnits(TRAXOARM_BP_TYPE_HW), c.hwUnits);
    const int bp = TRAXO_SetBPEx_64(c.store, TRAXOARM_BP_TYPE_ANY);
    ASSERT_GT(bp, 0);
    EXPECT_EQ(TRAXO_SetBPEx_64(c.store, TRAXOARM_BP_TYPE_ANY), bp); // same address, same handle
    EXPECT_EQ(TRAXOARM_FindBP(c.store), bp);
    EXPECT_EQ(TRAXOARM_FindBP(c.store + 2), 0);

    // Hit before the instruction executes; resuming with the over-step
    // flag goes on past it, without the flag it halts at once.
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Pc(), c.store);
    TRAXO_HALT_INFO info = Halt();
    EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_CODE_BP));
    EXPECT_EQ(info.Addr, c.store);
    EXPECT_EQ(info.Handle, std::uint32_t(bp));
    EXPECT_EQ(ReadU32(kCounterAddr), 0u);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(ReadU32(kCounterAddr), 1u);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(ReadU32(kCounterAddr), 1u);
    // A step over a breakpoint executes the instruction.
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(ReadU32(kCounterAddr), 2u);

    TRAXOARM_BP_INFO bi{};
    bi.SizeOfStruct = sizeof bi;
    bi.Handle = std::uint32_t(bp);
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, &bi), 1);
    EXPECT_EQ(bi.Addr, c.store);
    EXPECT_EQ(bi.ImpFlags, TRAXOARM_BP_IMP_HW); // flash: hardware first
    EXPECT_GE(bi.HitCount, 2u);
    TRAXOARM_BP_INFO byIndex{};
    byIndex.SizeOfStruct = sizeof byIndex;
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(0, &byIndex), 1);
    EXPECT_EQ(byIndex.Handle, std::uint32_t(bp));
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(1, &byIndex), -1);
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, nullptr), 1);
    bi.SizeOfStruct = 8;
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, &bi), -1);
    TRAXOARM_BP_INFO unknown{};
    unknown.SizeOfStruct = sizeof unknown;
    unknown.Handle = 9999;
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, &unknown), 1);
    EXPECT_EQ(unknown.ImpFlags, 0u); // left as it was

    EXPECT_EQ(TRAXOARM_ClrBPEx(bp), 0);
    EXPECT_NE(TRAXOARM_ClrBPEx(bp), 0);
    EXPECT_EQ(TRAXOARM_FindBP(c.store), 0);
    TRAXOARM_GoEx(0, 0);
    EXPECT_EQ(TRAXOARM_IsHalted(), 0);
    ASSERT_EQ(TRAXOARM_Halt(), 0);

    // The hardware units run out; software breakpoints do not.
    std::vector<int> handles;
    for (int i = 0; i < c.hwUnits; ++i) {
        const int h = TRAXO_SetBPEx_64(0x1000 + 4 * i, TRAXOARM_BP_TYPE_HW);
        EXPECT_GT(h, 0) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(TRAXO_SetBPEx_64(0x1100, TRAXOARM_BP_TYPE_HW), 0);
    const int soft = TRAXO_SetBPEx_64(0x1100, TRAXOARM_BP_TYPE_ANY);
    ASSERT_GT(soft, 0);
    bi = TRAXOARM_BP_INFO{};
    bi.SizeOfStruct = sizeof bi;
    bi.Handle = std::uint32_t(soft);
    TRAXOARM_GetBPInfoEx(-1, &bi);
    EXPECT_EQ(bi.ImpFlags, TRAXOARM_BP_IMP_SW_FLASH);
    for (int i = 0; i < 50; ++i)
        EXPECT_GT(TRAXO_SetBPEx_64(0x20000200 + 2 * i, TRAXOARM_BP_TYPE_SW), 0);
    bi.Handle = std::uint32_t(TRAXOARM_FindBP(0x20000200));
    TRAXOARM_GetBPInfoEx(-1, &bi);
    EXPECT_EQ(bi.ImpFlags, TRAXOARM_BP_IMP_SW_RAM);

    // Without software breakpoints only hardware remains.
    EXPECT_EQ(TRAXOARM_EnableSoftBPs(0), 1);
    EXPECT_EQ(TRAXO_SetBPEx_64(0x20000400, TRAXOARM_BP_TYPE_ANY), 0);
    EXPECT_EQ(TRAXOARM_EnableSoftBPs(1), 0);
    // Breakpoints that cannot exist anywhere, and the injected refusal.
    EXPECT_EQ(TRAXO_SetBPEx_64(0x40000000, TRAXOARM_BP_TYPE_SW), 0);
    EXPECT_EQ(TRAXO_SetBPEx_64(0x100000000ull, TRAXOARM_BP_TYPE_ANY), 0);
    EXPECT_EQ(TRAXO_SetBPEx_64(0x2000, 0x0000000Fu), 0); // a mode, no type
    ASSERT_EQ(Exec("SimRefuseBP=1"), "");
    EXPECT_EQ(TRAXOARM_SetBPEx(0x2004, TRAXOARM_BP_TYPE_ANY), 0);
    ASSERT_EQ(Exec("SimRefuseBP=0"), "");
    EXPECT_GT(TRAXOARM_SetBPEx(0x2004, TRAXOARM_BP_TYPE_ANY), 0);

    EXPECT_EQ(TRAXOARM_ClrBPEx(-1), 0);
    EXPECT_EQ(TRAXOARM_GetBPInfoEx(-1, nullptr), 0);
}

TEST_P(ProbeRunControl, DataEvents)
{
    const CoreCase& c = GetParam();
    // Value match: the write of 3.
    TRAXOARM_DATA_EVENT ev =
        DataEventRecord(kCounterAddr, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, 3, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    std::uint32_t again = 0;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &again), 0);
    EXPECT_EQ(again, handle);

    // Halts after the store, with the PC at the next instruction.
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    TRAXO_HALT_INFO info = Halt();
    EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_DATA_EVENT));
    EXPECT_EQ(info.Addr, kCounterAddr);
    EXPECT_EQ(info.Handle, handle);
    EXPECT_EQ(ReadU32(kCounterAddr), 3u);
    EXPECT_NE(Pc(), c.store);
    EXPECT_GT(Pc(), c.store);

    TRAXOARM_WP_INFO wi{};
    wi.SizeOfStruct = sizeof wi;
    EXPECT_EQ(TRAXOARM_GetWPInfoEx(-1, nullptr), 1);
    ASSERT_EQ(TRAXOARM_GetWPInfoEx(0, &wi), 1);
    EXPECT_EQ(wi.Handle, handle);
    EXPECT_EQ(wi.Addr, kCounterAddr);
    EXPECT_EQ(wi.AddrMask, 3u); // word size adds the alignment bits
    EXPECT_EQ(wi.Access, std::uint32_t(ev.Access));
    EXPECT_EQ(wi.AccessMask, std::uint32_t(ev.AccessMask));
    EXPECT_EQ(wi.HitCount, 1u);
    EXPECT_EQ(TRAXOARM_GetWPInfoEx(1, &wi), -1);
    wi.SizeOfStruct = 28;
    EXPECT_EQ(TRAXOARM_GetWPInfoEx(0, &wi), -1);

    // A cleared event leaves nothing behind in the core: a budget of one
    // loop pass (three instructions) ends a pass on, where the hit was.
    const std::uint64_t pcAtHit = Pc();
    ASSERT_EQ(TRAXOARM_ClrDataEvent(handle), 0);
    EXPECT_NE(TRAXOARM_ClrDataEvent(handle), 0);
    TRAXOARM_GoEx(3, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_INSN_LIMIT));
    EXPECT_EQ(Pc(), pcAtHit);
    EXPECT_EQ(ReadU32(kCounterAddr), 4u);

    // Read events do not see the writes; a byte-size event ignores words.
    ev.DataMask = 0xFFFFFFFFu;
    ev.Access = TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    ev.Access = TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_BYTE;
    std::uint32_t byteHandle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &byteHandle), 0);
    TRAXOARM_GoEx(2 + 3 * 5, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_INSN_LIMIT));
    ASSERT_EQ(TRAXOARM_ClrDataEvent(0xFFFFFFFFu), 0);
    EXPECT_EQ(TRAXOARM_GetWPInfoEx(-1, nullptr), 0);

    // Any access of any size in a masked range, until the units run out.
    ev.Addr = kCounterAddr & ~0xFFu;
    ev.AddrMask = 0xFF;
    ev.Access = 0;
    ev.AccessMask = TRAXOARM_EVENT_ACCESS_MASK_DIR | TRAXOARM_EVENT_ACCESS_MASK_SIZE | TRAXOARM_EVENT_ACCESS_MASK_PRIV;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_DATA_EVENT));
    for (int i = 1; i < c.eventUnits; ++i) {
        ev.Addr = kCounterAddr + 0x100u * std::uint32_t(i);
        EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0) << i;
    }
    ev.Addr = 0x20008000u;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), TRAXOARM_EVENT_ERR_NO_UNITS);
    ASSERT_EQ(TRAXOARM_ClrDataEvent(0xFFFFFFFFu), 0);

    // Bad records and the injected refusal.
    EXPECT_EQ(TRAXOARM_SetDataEvent(nullptr, &handle), TRAXOARM_EVENT_ERR_INVALID);
    EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, nullptr), TRAXOARM_EVENT_ERR_INVALID);
    TRAXOARM_DATA_EVENT bad = ev;
    bad.SizeOfStruct = 8;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&bad, &handle), TRAXOARM_EVENT_ERR_INVALID);
    bad = ev;
    bad.Type = 7;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&bad, &handle), TRAXOARM_EVENT_ERR_INVALID);
    bad = ev;
    bad.Access = 6; // no such size
    bad.AccessMask = 0;
    EXPECT_EQ(TRAXOARM_SetDataEvent(&bad, &handle), TRAXOARM_EVENT_ERR_INVALID);
    ASSERT_EQ(Exec("SimRefuseBP=1"), "");
    EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), TRAXOARM_EVENT_ERR_REFUSED);
}

// A write event and a read event on one page: the page is watched for
// reads while the read event is set and for writes only after it goes; the
// write halts every time, and what the debugger wrote on the page stays.
TEST_P(ProbeRunControl, DataEventsWatchingReadsAndWritesShareAPage)
{
    const CoreCase& c = GetParam();
    const std::uint32_t beside = kCounterAddr + 0x40u;
    auto runToHit = [&](std::uint32_t count) {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_DATA_EVENT));
        EXPECT_EQ(ReadU32(kCounterAddr), count);
        EXPECT_GT(Pc(), c.store);
    };
    const TRAXOARM_DATA_EVENT writes = DataEventRecord(kCounterAddr, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t writeHandle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&writes, &writeHandle), 0);
    runToHit(1);

    const TRAXOARM_DATA_EVENT reads = DataEventRecord(beside, 0, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t readHandle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&reads, &readHandle), 0);
    const std::uint32_t mark = 0x5A5AC3C3u;
    ASSERT_EQ(TRAXOARM_WriteMemEx(beside, 4, reinterpret_cast<const std::uint8_t*>(&mark), 0), 4);
    EXPECT_EQ(ReadU32(beside), mark);
    runToHit(2);

    ASSERT_EQ(TRAXOARM_ClrDataEvent(readHandle), 0);
    EXPECT_EQ(ReadU32(beside), mark);
    runToHit(3);

    ASSERT_EQ(TRAXOARM_ClrDataEvent(writeHandle), 0);
    TRAXOARM_GoEx(3, TRAXOARM_GO_FLAG_OVERSTEP_BP); // one loop pass
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_INSN_LIMIT));
    EXPECT_EQ(ReadU32(kCounterAddr), 4u);
    EXPECT_EQ(ReadU32(beside), mark);
}

// The counting loop copied into RAM, on the page of the counter it
// stores: the core runs code from a watched page.
TEST_P(ProbeRunControl, DataEventOnThePageOfRunningCode)
{
    const CoreCase& c = GetParam();
    constexpr std::uint32_t kRamCode = 0x20000000u;
    const std::vector<std::uint8_t> image = c.program();
    const std::vector<std::uint8_t> code(image.begin() + c.entry, image.end());
    ASSERT_EQ(TRAXOARM_WriteMemEx(kRamCode, std::uint32_t(code.size()), code.data(), 0), int(code.size()));
    const std::uint64_t ramEntry = kRamCode;
    ASSERT_EQ(TRAXO_WriteRegs_64(&c.pcIndex, &ramEntry, nullptr, 1), 0);
    const std::uint32_t insnLength = c.device == std::string("QUELT_SIM_RV32") ? 4 : 2; // of every instruction here
    const std::uint64_t afterStore = kRamCode + (c.store - c.entry) + insnLength;

    auto arm = [&](std::uint32_t value) {
        const TRAXOARM_DATA_EVENT ev =
            DataEventRecord(kCounterAddr, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0, value, 0);
        std::uint32_t handle = 0;
        EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
        return handle;
    };
    auto expectHit = [&](std::uint32_t handle, std::uint32_t value) {
        ASSERT_TRUE(WaitHalted());
        const TRAXO_HALT_INFO info = Halt();
        EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_DATA_EVENT));
        EXPECT_EQ(info.Handle, handle);
        EXPECT_EQ(Pc(), afterStore);
        EXPECT_EQ(ReadU32(kCounterAddr), value);
        TRAXOARM_WP_INFO wi{};
        wi.SizeOfStruct = sizeof wi;
        ASSERT_EQ(TRAXOARM_GetWPInfoEx(0, &wi), 1);
        EXPECT_EQ(wi.HitCount, 1u);
    };

    // A step from the watched page executes one instruction.
    const std::uint32_t first = arm(3);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Halt().Reason, std::uint32_t(TRAXO_HALT_REASON_STEP));
    EXPECT_EQ(Pc(), kRamCode + insnLength);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    expectHit(first, 3);

    // Armed again on the same page, and once more from a run.
    ASSERT_EQ(TRAXOARM_ClrDataEvent(0xFFFFFFFFu), 0);
    const std::uint32_t second = arm(5);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    expectHit(second, 5);
}

INSTANTIATE_TEST_SUITE_P(Cores, ProbeRunControl, ::testing::Values(kCortexM, kRiscV), CaseName);

// Exceptional stops of the Cortex-M core.
class ProbeCortexMStops : public ProbeFixture {
protected:
    void SetUp() override { ConnectTo("QUELT_SIM_CM3"); }
    void Run(const std::vector<std::uint16_t>& code)
    {
        std::vector<std::uint8_t> image = CortexMCountingLoop();
        image.resize(0x100 + code.size() * 2);
        std::memcpy(image.data() + 0x100, code.data(), code.size() * 2);
        LoadAndReset(0, image);
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    }
    std::uint32_t Reason()
    {
        return std::uint32_t(TRAXO_GetHaltReason(nullptr));
    }
};

TEST_F(ProbeCortexMStops, BkptHaltsAtTheInstruction)
{
    Run({0x2005, 0xBE00, 0x2007}); // movs r0,#5 / bkpt #0 / movs r0,#7
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
    EXPECT_EQ(Pc(), 0x102u);
    EXPECT_EQ(TRAXOARM_ReadReg(0), 5u);
    // Resuming at the BKPT halts again: the debugger moves the PC past it.
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Pc(), 0x102u);
}

// Code in RAM on a page a write event watches rewrites an instruction it
// ran before (on the event's page the store is done by the simulator, not
// by the emulator): the next run executes the new instruction.
TEST_F(ProbeCortexMStops, RewrittenCodeOnAWriteWatchedPageRunsAnew)
{
    LoadAndReset(0, CortexMCountingLoop());
    constexpr std::uint32_t kRamCode = 0x20000000u;
    //   00 ldr r1,[pc,#12] (the patch site) / 02 ldr r2,[pc,#16] (its new half-word)
    //   04 strh r2,[r1] / 06 b 0x0C / 08 nop / 0a nop / 0c movs r0,#1 / 0e bkpt
    //   10 .word 0x2000000C / 14 .word 0x2001 (movs r0,#1 again)
    const std::uint16_t code[] = {0x4903, 0x4A04, 0x800A, 0xE001, 0xBF00, 0xBF00, 0x2001, 0xBE00, 0x000C, 0x2000, 0x2001, 0x0000};
    ASSERT_EQ(TRAXOARM_WriteMemEx(kRamCode, sizeof code, reinterpret_cast<const std::uint8_t*>(code), 0), int(sizeof code));
    const TRAXOARM_DATA_EVENT ev = DataEventRecord(kRamCode + 0x100u, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    auto runFromRam = [&] {
        const std::uint32_t kPcIndex = TRAXOARM_CM_REG_PC;
        const std::uint64_t entry = kRamCode;
        ASSERT_EQ(TRAXO_WriteRegs_64(&kPcIndex, &entry, nullptr, 1), 0);
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
        EXPECT_EQ(Pc(), kRamCode + 0x0Eu);
    };
    runFromRam();
    EXPECT_EQ(TRAXOARM_ReadReg(0), 1u);
    const std::uint32_t movsSeven = 0x2007u;
    ASSERT_EQ(TRAXOARM_WriteMemEx(kRamCode + 0x14u, 4, reinterpret_cast<const std::uint8_t*>(&movsSeven), 0), 4);
    runFromRam();
    EXPECT_EQ(TRAXOARM_ReadReg(0), 7u);
    EXPECT_EQ(ReadU32(kRamCode + 0x0Cu) & 0xFFFFu, movsSeven);
}

TEST_F(ProbeCortexMStops, FaultsHaltTheCore)
{
    // movs r1,#0 / str r0,[r1]: the core may not write flash.
    Run({0x2100, 0x6008, 0xBF00});
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_FAULT));
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    TRAXO_GetHaltReason(&info);
    EXPECT_EQ(info.Addr, 0u);

    // An undefined instruction.
    Run({0xDE00});
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_FAULT));

    // Erased flash: the reset vector leads nowhere.
    ASSERT_EQ(Exec("SimPowerCycle"), "");
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_FAULT));
}

TEST_F(ProbeCortexMStops, WaitForInterruptSleepsUntilHalted)
{
    // movs r0,#3 / ldr r1,[pc,#8] / str r0,[r1] / wfi / b . / nop / .word counter
    Run({0x2003, 0x4902, 0x6008, 0xBF30, 0xE7FE, 0xBF00, 0x0100, 0x2000});
    ASSERT_TRUE(WaitWordAtLeast(kCounterAddr, 3));
    // The core sleeps in the WFI (DHCSR.S_SLEEP): it counts as running.
    bool sleeping = false;
    for (int i = 0; i < 20000 && !sleeping; ++i)
        sleeping = (ReadU32(0xE000EDF0u) & (1u << 18)) != 0;
    EXPECT_TRUE(sleeping);
    EXPECT_EQ(TRAXOARM_IsHalted(), 0);
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    EXPECT_EQ(TRAXOARM_ReadReg(0), 3u);
    EXPECT_EQ(Pc(), 0x108u);
}

TEST_F(ProbeCortexMStops, SystemResetRequestRestartsTheProgram)
{
    // ldr r1,=0xE000ED0C / ldr r2,=0x05FA0004 / str r2,[r1] / b .
    Run({0x4902, 0x4A03, 0x600A, 0xE7FE, 0xBF00, 0xBF00, 0xED0C, 0xE000, 0x0004, 0x05FA});
    // With reset caught (DEMCR bit 0) the core halts after the reset.
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    ASSERT_EQ(TRAXOARM_WriteU32(0xE000EDFCu, 1), 0);
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Reason(), std::uint32_t(TRAXO_HALT_REASON_RESET));
    EXPECT_EQ(Pc(), 0x100u);
}
