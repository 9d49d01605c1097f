// Pended exceptions on the simulated Cortex-M3, with the interrupt
// firmware: two tasks switched by PendSV on the process stack, SysTick in
// thread mode and nested in a handler of lower priority, a wait for
// interrupt woken by the timer and an external interrupt through a vector
// table in RAM. The end state equals QEMU's whichever way the simulator
// runs; a step with an exception pending ends in its handler unless
// PRIMASK holds it back.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <map>
#include <string>

using namespace probe_test;

namespace {

// The globals the run leaves, in this order; the tick count alone depends
// on when the ticks come and is left out.
const char* const kPendedGlobals[] = {
    "g_irq_switches", "g_irq_order_len", "g_irq_masked_switches", "g_irq_thread_lr", "g_irq_nested_lr",
    "g_irq_nested_icsr", "g_irq_svc_lr", "g_irq_svc_done", "g_irq_ext_count", "g_irq_ext_icsr",
    "g_irq_ext_active", "g_irq_ext_seen", "g_irq_woken", "g_irq_current", "g_irq_tasks"};
constexpr std::uint32_t kPendedOrderWords = 16;
constexpr std::uint32_t kPendedTaskWords = 4;

constexpr std::uint32_t kIcsr = 0xE000ED04u;
constexpr std::uint32_t kPendSvSet = 1u << 28;

class ProbePendedException : public ProbeFixture {
protected:
    void SetUp() override
    {
        m_elf = qtest_support::firmwarePath(QStringLiteral("cm3_irq.elf"));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_irq.elf not built (no cross compiler)";
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "arm-none-eabi-nm not installed";
        // The tools run now, before the simulator's threads exist.
        for (const char* name : kPendedGlobals)
            Remember(nm, name);
        for (const char* name : {"g_irq_order", "g_irq_ticks", "irq_done", "irq_yield", "irq_task_a",
                                 "PendSV_Handler", "SysTick_Handler"})
            Remember(nm, name);
        m_segments = LoadSegments(m_elf);
        ASSERT_FALSE(m_segments.empty());
    }

    void Remember(const QString& nm, const char* name)
    {
        const auto a = SymbolAddress(nm, m_elf, name);
        ASSERT_TRUE(a.has_value()) << name;
        m_symbols[name] = *a & ~1u;
    }

    void StartOnSimulator()
    {
        ConnectTo("QUELT_SIM_CM3");
        Download(m_segments);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
    }

    void RunTo(std::uint32_t addr)
    {
        const int bp = TRAXO_SetBPEx_64(addr, TRAXOARM_BP_TYPE_ANY);
        ASSERT_GT(bp, 0);
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        EXPECT_EQ(Pc(), addr) << TRAXO_GetHaltReason(nullptr);
        TRAXOARM_ClrBPEx(bp);
    }

    // The globals, the event order and the registers at the halt.
    std::vector<std::uint32_t> EndState()
    {
        std::vector<std::uint32_t> state;
        for (const char* name : kPendedGlobals) {
            const bool tasks = std::strcmp(name, "g_irq_tasks") == 0;
            for (std::uint32_t w = 0; w < (tasks ? kPendedTaskWords : 1u); ++w)
                state.push_back(ReadU32(m_symbols[name] + 4 * w));
        }
        for (std::uint32_t w = 0; w < kPendedOrderWords; ++w)
            state.push_back(ReadU32(m_symbols["g_irq_order"] + 4 * w));
        for (std::uint32_t r = 0; r <= 15; ++r)
            state.push_back(TRAXOARM_ReadReg(r));
        state.push_back(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR) >> 28);
        return state;
    }

    QString m_elf;
    std::vector<Segment> m_segments;
    std::map<std::string, std::uint32_t> m_symbols;
};

} // namespace

TEST_F(ProbePendedException, RunsAsTheSourceSays)
{
    StartOnSimulator();
    ASSERT_FALSE(HasFatalFailure());
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
    EXPECT_GE(Pc(), m_symbols["irq_done"]);
    auto value = [this](const char* name) { return ReadU32(m_symbols[name]); };

    // Three yields each way, the switch held back by PRIMASK taken once it
    // is lifted (task B runs a fourth time before A goes on), then A alone.
    const std::vector<std::uint32_t> order = {0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2, 0xB3, 0xA3, 0xA4, 0xA5};
    ASSERT_EQ(value("g_irq_order_len"), order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(ReadU32(m_symbols["g_irq_order"] + 4 * i), order[i]) << i;
    EXPECT_EQ(value("g_irq_switches"), 8u);
    EXPECT_EQ(value("g_irq_masked_switches"), 6u);
    // SysTick from the task: thread mode on the process stack; nested in
    // the supervisor call: handler mode, IPSR 15 and not the only one
    // active; the call itself from the process stack.
    EXPECT_EQ(value("g_irq_thread_lr"), 0xFFFFFFFDu);
    EXPECT_EQ(value("g_irq_nested_lr"), 0xFFFFFFF1u);
    EXPECT_EQ(value("g_irq_nested_icsr"), 15u);
    EXPECT_EQ(value("g_irq_svc_lr"), 0xFFFFFFFDu);
    EXPECT_EQ(value("g_irq_svc_done"), 1u);
    EXPECT_EQ(value("g_irq_woken"), 1u);
    EXPECT_GE(value("g_irq_ticks"), 4u);
    // The external interrupt: taken at the barrier after its trigger, IPSR
    // 16 and the only one active, its active bit set.
    EXPECT_EQ(value("g_irq_ext_count"), 1u);
    EXPECT_EQ(value("g_irq_ext_seen"), 1u);
    EXPECT_EQ(value("g_irq_ext_icsr"), 0x810u);
    EXPECT_EQ(value("g_irq_ext_active"), 1u);
    // Back in thread mode on the process stack, nothing active.
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR) & 0x1FFu, 0u);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_CONTROL) & 2u, 2u);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP), TRAXOARM_ReadReg(TRAXOARM_CM_REG_PSP));
    EXPECT_EQ(ReadU32(kIcsr) & 0x9FFu, 0u);
}

TEST_F(ProbePendedException, StepEntersAPendingExceptionUnlessPrimaskHoldsIt)
{
    StartOnSimulator();
    ASSERT_FALSE(HasFatalFailure());
    RunTo(m_symbols["irq_yield"]);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t msp = TRAXOARM_ReadReg(TRAXOARM_CM_REG_MSP);
    const std::uint32_t lr = TRAXOARM_ReadReg(TRAXOARM_CM_REG_LR);
    ASSERT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP), TRAXOARM_ReadReg(TRAXOARM_CM_REG_PSP));

    // Held back: the step runs the task's next instruction; the exception
    // shows as pending.
    ASSERT_EQ(TRAXOARM_WriteReg(TRAXOARM_CM_REG_PRIMASK, 1), 0);
    ASSERT_EQ(TRAXOARM_WriteMemEx(kIcsr, 4, &kPendSvSet, 0), 4);
    EXPECT_EQ((ReadU32(kIcsr) >> 12) & 0x1FFu, 14u);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    const std::uint32_t next = static_cast<std::uint32_t>(Pc());
    EXPECT_GT(next, m_symbols["irq_yield"]);
    EXPECT_LT(next, m_symbols["irq_yield"] + 8);

    // Lifted: the step ends at the handler's first instruction, the frame
    // on the process stack, the handler on the main stack.
    ASSERT_EQ(TRAXOARM_WriteReg(TRAXOARM_CM_REG_PRIMASK, 0), 0);
    const std::uint32_t r0 = TRAXOARM_ReadReg(TRAXOARM_CM_REG_R0);
    const std::uint32_t psp2 = TRAXOARM_ReadReg(TRAXOARM_CM_REG_PSP);
    ASSERT_EQ(TRAXOARM_Step(), 0);
    EXPECT_EQ(Pc(), m_symbols["PendSV_Handler"]);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR) & 0x1FFu, 14u);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_LR), 0xFFFFFFFDu);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_CONTROL) & 2u, 0u);
    EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP), msp);
    const std::uint32_t frame = TRAXOARM_ReadReg(TRAXOARM_CM_REG_PSP);
    EXPECT_EQ(frame, (psp2 & ~7u) - 32);
    EXPECT_EQ(ReadU32(frame), r0);
    EXPECT_EQ(ReadU32(frame + 20), lr);
    EXPECT_EQ(ReadU32(frame + 24), next);
    EXPECT_EQ(ReadU32(kIcsr) & 0x9FFu, 0x80Eu);
}

// QEMU runs the firmware to irq_done; the simulator, plain, with trace
// capture and instruction by instruction, ends in the same state.
TEST_F(ProbePendedException, EndStateEqualsQemus)
{
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    const std::uint32_t done = m_symbols["irq_done"];
    qtest_support::QemuGdbServer qemu;
    QString why;
    ASSERT_TRUE(qemu.Start(m_elf, why)) << why.toStdString();
    TRAXOARM_Close();
    ASSERT_EQ(TRAXOARM_SelectIP(qemu.HostPort().c_str(), 0), 0);
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    RunTo(done);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint32_t> expected = EndState();
    EXPECT_EQ(ReadU32(m_symbols["g_irq_order_len"]), 10u);
    TRAXOARM_Close();
    TRAXOARM_SelectUSB(0);
    qemu.Kill();

    for (const char* mode : {"plain", "trace", "per instruction"}) {
        SCOPED_TRACE(mode);
        StartOnSimulator();
        ASSERT_FALSE(HasFatalFailure());
        if (std::strcmp(mode, "per instruction") == 0) {
            EXPECT_EQ(Exec("SimPerInstruction=1"), "");
        }
        if (std::strcmp(mode, "plain") != 0) {
            ASSERT_EQ(TRAXO_STRACE_Start(), 0);
        }
        RunTo(done);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(EndState(), expected);
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        TearDown();
    }
}
