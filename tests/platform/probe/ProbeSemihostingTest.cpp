// Semihosting traps of the test firmware halt where the core support
// plug-ins look for them, with the operation and its argument readable, and
// the program runs on once the trap is completed as a plug-in completes it.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/TestSupport.h"

using namespace probe_test;

namespace {

struct TrapCase {
    const char* name;
    const char* elf;
    const char* device;
    const char* nm;
    bool riscv;
};

const TrapCase kSemihostingCases[] = {
    {"CM3", "cm3_O0.elf", "QUELT_SIM_CM3", "arm-none-eabi-nm", false},
    {"RV32", "rv32_O0.elf", "QUELT_SIM_RV32", "riscv64-unknown-elf-nm", true},
};

class ProbeSemihosting : public ProbeFixture, public ::testing::WithParamInterface<TrapCase> {};

} // namespace

TEST_P(ProbeSemihosting, TrapHaltsWithOperationAndArgument)
{
    const TrapCase& c = GetParam();
    const QString elf = qtest_support::firmwarePath(QString::fromLatin1(c.elf));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware " << c.elf << " not built (no cross compiler)";
    const QString nm = qtest_support::toolPath(QString::fromLatin1(c.nm));
    if (nm.isEmpty())
        GTEST_SKIP() << c.nm << " not installed";
    ConnectTo(c.device);
    Download(LoadSegments(elf));
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    const auto mainAddr = SymbolAddress(nm, elf, "main");
    const auto enabled = SymbolAddress(nm, elf, "g_semihost_enabled");
    const auto writer = SymbolAddress(nm, elf, "semihost_write");
    ASSERT_TRUE(mainAddr && enabled && writer);

    // The start-up code sets the flag's initial value: switch it on in main.
    const int bp = TRAXO_SetBPEx_64(*mainAddr, TRAXOARM_BP_TYPE_ANY);
    ASSERT_GT(bp, 0);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    ASSERT_EQ(TRAXOARM_ClrBPEx(bp), 0);
    ASSERT_EQ(TRAXOARM_WriteU32(*enabled, 1), 0);
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);

    const std::uint32_t op = c.riscv ? 10u : 0u;  // a0 / r0
    const std::uint32_t arg = c.riscv ? 11u : 1u; // a1 / r1
    const std::uint32_t pcReg = c.riscv ? TRAXOARM_RV_REG_PC : TRAXOARM_CM_REG_PC;
    std::uint64_t trapPc = 0;
    for (int trap = 0; trap < 2; ++trap) {
        SCOPED_TRACE(trap);
        TRAXOARM_GoEx(0, 0);
        ASSERT_TRUE(WaitHalted());
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        ASSERT_EQ(TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_BKPT_INSN);
        const std::uint64_t pc = Pc();
        EXPECT_EQ(info.Addr, pc);
        EXPECT_GT(pc, *writer);
        EXPECT_LT(pc, *writer + 0x80u);
        if (trap == 1) {
            EXPECT_EQ(pc, trapPc); // the same trap, one pass later
        }
        trapPc = pc;

        // What the plug-ins check at the PC.
        if (c.riscv) {
            std::uint32_t words[3] = {};
            ASSERT_EQ(TRAXOARM_ReadMemU32(std::uint32_t(pc - 4), 3, words, nullptr), 3);
            EXPECT_EQ(words[0], 0x01F01013u); // slli x0,x0,0x1f
            EXPECT_EQ(words[1], 0x00100073u); // ebreak
            EXPECT_EQ(words[2], 0x40705013u); // srai x0,x0,7
        } else {
            std::uint16_t hw = 0;
            ASSERT_EQ(TRAXOARM_ReadMemU16(std::uint32_t(pc), 1, &hw, nullptr), 1);
            EXPECT_EQ(hw, 0xBEABu); // bkpt 0xAB
        }
        EXPECT_EQ(TRAXOARM_ReadReg(op), 4u); // SYS_WRITE0
        char text[8] = {};
        ASSERT_EQ(TRAXOARM_ReadMemEx(TRAXOARM_ReadReg(arg), 6, text, 0), 6);
        EXPECT_STREQ(text, "hello\n");

        // Completed as a plug-in completes it: result into r0 / a0, past the trap.
        ASSERT_EQ(TRAXOARM_WriteReg(op, 0), 0);
        ASSERT_EQ(TRAXOARM_WriteReg(pcReg, std::uint32_t(pc + (c.riscv ? 4 : 2))), 0);
    }

    // A served trap has executed, as QEMU's log shows it: counted once the
    // core goes on past it. One left where it is counts nothing, however
    // often the core meets it again.
    const auto trapCount = [&] {
        TRAXO_STRACE_INST_STAT items[2] = {}; // the trap's count, then the total
        EXPECT_EQ(TRAXO_STRACE_GetInstStats(items, std::uint32_t(trapPc), 2, 8, TRAXO_STRACE_STAT_FETCHED), 2);
        return items[0].Cnt;
    };
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    ASSERT_EQ(Pc(), trapPc);
    EXPECT_EQ(trapCount(), 2u);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    ASSERT_EQ(Pc(), trapPc);
    EXPECT_EQ(trapCount(), 2u);
    TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
}

INSTANTIATE_TEST_SUITE_P(Cores, ProbeSemihosting, ::testing::ValuesIn(kSemihostingCases),
    [](const ::testing::TestParamInfo<TrapCase>& info) { return std::string(info.param.name); });
