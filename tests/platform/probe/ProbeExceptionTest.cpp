// Exceptions on the simulated Cortex-M3, with the exception firmware: a
// supervisor call enters its handler with the eight-word frame on the
// stack and the exception-return value in LR, the handler's return unstacks
// it, and the whole program runs to its break instruction with every count
// as the source says.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using namespace probe_test;

namespace {

class ProbeException : public ProbeFixture {
protected:
    void SetUp() override
    {
        m_elf = qtest_support::firmwarePath(QStringLiteral("cm3_exc.elf"));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_exc.elf not built (no cross compiler)";
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "arm-none-eabi-nm not installed";
        // The tools run now, before the simulator's threads exist.
        for (const char* name : {"exc_raise", "SVC_Handler", "exc_done", "g_exc_svc_count", "g_exc_helper_count",
                                 "g_exc_after", "g_exc_landed", "g_exc_far"}) {
            const auto a = SymbolAddress(nm, m_elf, name);
            ASSERT_TRUE(a.has_value()) << name;
            m_symbols[name] = *a & ~1u;
        }
        m_segments = LoadSegments(m_elf);
        ASSERT_FALSE(m_segments.empty());
        ConnectTo("QUELT_SIM_CM3");
        Download(m_segments);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
    }

    // The first supervisor call (0xDFxx) at or after an address of the image.
    std::uint32_t FindSvc(std::uint32_t from)
    {
        for (const Segment& s : m_segments) {
            for (std::uint32_t a = std::max(from, s.addr); a + 2 <= s.addr + s.bytes.size(); a += 2) {
                std::uint16_t h = 0;
                std::memcpy(&h, s.bytes.data() + (a - s.addr), 2);
                if ((h & 0xFF00u) == 0xDF00u)
                    return a;
            }
        }
        return 0;
    }

    void RunTo(std::uint32_t addr)
    {
        const int bp = TRAXO_SetBPEx_64(addr, TRAXOARM_BP_TYPE_ANY);
        ASSERT_GT(bp, 0);
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        EXPECT_EQ(Pc(), addr);
        TRAXOARM_ClrBPEx(bp);
    }

    QString m_elf;
    std::vector<Segment> m_segments;
    std::map<std::string, std::uint32_t> m_symbols;
};

} // namespace

TEST_F(ProbeException, SupervisorCallEntersTheHandlerAndItsReturnUnstacks)
{
    const std::uint32_t svc = FindSvc(m_symbols["exc_raise"]);
    ASSERT_NE(svc, 0u);
    RunTo(svc);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t sp = TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP);
    const std::uint32_t lr = TRAXOARM_ReadReg(TRAXOARM_CM_REG_LR);
    const std::uint32_t r0 = TRAXOARM_ReadReg(TRAXOARM_CM_REG_R0);

    // Entry: the handler from the vector table, IPSR 11, LR the return to
    // thread mode on the main stack, the frame below the 8-aligned stack.
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), m_symbols["SVC_Handler"]);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR) & 0x1FFu, 11u);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_LR), 0xFFFFFFF9u);
    const std::uint32_t frame = TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP);
    EXPECT_EQ(frame, (sp & ~7u) - 32);
    EXPECT_EQ(ReadU32(frame), r0);
    EXPECT_EQ(ReadU32(frame + 20), lr);
    EXPECT_EQ(ReadU32(frame + 24), svc + 2);
    EXPECT_EQ(ReadU32(frame + 28) & 0x01000000u, 0x01000000u);

    // Return: back after the call with the stack and LR as they were and
    // the handler's work done.
    RunTo(svc + 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP), sp);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_LR), lr);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR) & 0x1FFu, 0u);
    EXPECT_EQ(ReadU32(m_symbols["g_exc_svc_count"]), 1u);
    EXPECT_EQ(ReadU32(m_symbols["g_exc_helper_count"]), 1u);

    // The rest of the program: three calls, three detours, three calls
    // through the veneer's literal PC load, then the break.
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_GE(TRAXO_GetHaltReason(&info), 0);
    EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_BKPT_INSN));
    EXPECT_GE(Pc(), m_symbols["exc_done"]);
    for (const char* counter : {"g_exc_svc_count", "g_exc_helper_count", "g_exc_after", "g_exc_landed", "g_exc_far"})
        EXPECT_EQ(ReadU32(m_symbols[counter]), 3u) << counter;
}
