// The Arm plug-in's unwind operation for a frame whose PC is an EXC_RETURN
// value, against the processor's stacking rules (ARMv7-M B1.5.6-B1.5.8):
// the basic frame r0-r3, r12, lr, pc, xPSR at the frame's address, 0x68
// bytes with the FPU's registers when bit 4 is clear, on PSP when bit 2 is
// set, four bytes more when the stacked xPSR's bit 9 says the processor
// aligned the stack. The EXC_RETURN value is the handler's return address
// the host gives for the frame below. A frame whose stacked registers
// cannot be read stays the exception's entry with every rule undefined;
// other frames are left to the debug information.
#include <gtest/gtest.h>

#include <QByteArray>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/platform/core/FakeCoreHost.h"

namespace {

constexpr uint32_t kSp = 13;
constexpr uint32_t kLr = 14;
constexpr uint32_t kPc = 15;
constexpr uint32_t kXpsr = 16;
constexpr uint32_t kPsp = 18;
constexpr uint32_t kRegs = 17;
constexpr uint64_t kMsp = 0x20000F00u;
constexpr uint64_t kProcessStack = 0x20001800u;

struct SlotCase {
    const char* name;
    uint64_t calleeReturn;         // what the host holds for the handler's return address
    std::optional<uint64_t> psp;   // none: the host cannot read PSP
    uint32_t stackedXpsr;
    bool stackReadable;
    // Expected: nullopt when the plug-in declines or cannot read the frame.
    std::optional<uint64_t> frameAddress;
    uint32_t callerSpOffset;
    bool restart;
    bool unreadable = false;
};

class ExceptionUnwindSlot : public ::testing::TestWithParam<SlotCase> {};

void PutWord(QByteArray& bytes, int offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST_P(ExceptionUnwindSlot, RulesOfTheStackedFrame)
{
    const SlotCase& c = GetParam();
    FakeCoreHost& host = FakeCoreHost::Instance();
    host.Clear();
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M4);
    ASSERT_TRUE(p.ok()) << p.error.toStdString();
    ASSERT_NE(p.api.UnwindFrame, nullptr);

    if (c.psp)
        host.SetFrameReg(0, kPsp, *c.psp);
    if (c.stackReadable) {
        for (uint64_t base : {kMsp, kProcessStack}) {
            QByteArray stack(0x70, '\0');
            PutWord(stack, 0x1C, c.stackedXpsr);
            host.AddBytes(base, stack);
        }
    }
    uint64_t values[kRegs] = {};
    uint8_t states[kRegs] = {};
    CORE_LOC rules[kRegs] = {};
    for (uint8_t& s : states)
        s = 3;
    // The frame above the handler as the host makes it: SP the handler's
    // CFA, PC the start of an imagined instruction before the return
    // address.
    values[kSp] = kMsp;
    states[kSp] = 0;
    values[kPc] = c.calleeReturn & ~uint64_t(1);
    states[kPc] = 0;
    CoreRegTable frame{};
    frame.FrameNo = 2;
    frame.RegCount = kRegs;
    frame.ValueSize = 8;
    frame.Values = values;
    frame.States = states;
    frame.Locations = rules;
    CORE_UNWIND_RULES exchange{};
    exchange.RegCount = kRegs;
    exchange.Rules = rules;
    // The second frame stands below the handler; the first is the handler.
    host.SetFrameReg(frame.FrameNo - 1, kLr, c.calleeReturn);

    exchange.SP = ~uint64_t(0);
    exchange.PC = ~uint64_t(0);
    const int result = p.api.UnwindFrame(&frame, &exchange);
    if (c.unreadable) {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(exchange.SP, ~uint64_t(0));
        EXPECT_EQ(exchange.PC, c.calleeReturn);
        EXPECT_EQ(exchange.UsageRestart & 0xFF, c.restart ? 1u : 0u);
        for (const CORE_LOC& rule : rules) {
            ASSERT_EQ(rule.Count, 1u);
            EXPECT_EQ(rule.Pieces[0].Kind, CORE_LOC_REG);
            EXPECT_EQ(rule.Pieces[0].Reg, CORE_REG_UNDEFINED);
        }
        return;
    }
    if (!c.frameAddress) {
        EXPECT_NE(result, 0);
        for (const CORE_LOC& rule : rules)
            EXPECT_EQ(rule.Count, 0u);
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(exchange.SP, *c.frameAddress);
    EXPECT_EQ(exchange.PC, c.calleeReturn);
    EXPECT_EQ(exchange.UsageRestart & 0xFF, c.restart ? 1u : 0u);
    const auto expect = [&](uint32_t reg, uint32_t kind, int64_t offset, uint32_t pseudo = 0) {
        SCOPED_TRACE(reg);
        ASSERT_EQ(rules[reg].Count, 1u);
        EXPECT_EQ(rules[reg].Pieces[0].Kind, kind);
        EXPECT_EQ(rules[reg].Pieces[0].Offset, offset);
        EXPECT_EQ(rules[reg].Pieces[0].Reg, pseudo);
    };
    for (uint32_t reg = 0; reg < 4; ++reg)
        expect(reg, CORE_LOC_SP_MEM, int64_t(reg) * 4);
    expect(12, CORE_LOC_SP_MEM, 0x10);
    expect(kLr, CORE_LOC_SP_MEM, 0x14);
    expect(kPc, CORE_LOC_SP_MEM, 0x18);
    expect(kSp, CORE_LOC_SP_OFFSET, c.callerSpOffset);
    expect(kXpsr, CORE_LOC_SP_MEM, 0x1C);
    for (uint32_t reg = 4; reg < 12; ++reg)
        expect(reg, CORE_LOC_REG, 0, CORE_REG_SAME_VALUE);

    // The frame's row, once the host has taken the exact EXC_RETURN as PC.
    values[kPc] = exchange.PC;
    char name[64] = {};
    ASSERT_NE(p.api.GetFrameText, nullptr);
    ASSERT_EQ(p.api.GetFrameText(&frame, name, sizeof name, &frame), 0);
    EXPECT_STREQ(name, "<exception entry>");
}

INSTANTIATE_TEST_SUITE_P(
    Arm, ExceptionUnwindSlot,
    ::testing::Values(
        SlotCase{"thread mode, main stack", 0xFFFFFFF9u, std::nullopt, 0x01000000u, true, kMsp, 0x20, false},
        SlotCase{"alignment word", 0xFFFFFFF9u, std::nullopt, 0x21000200u, true, kMsp, 0x24, false},
        SlotCase{"handler mode", 0xFFFFFFF1u, std::nullopt, 0x0100000Fu, true, kMsp, 0x20, false},
        SlotCase{"process stack", 0xFFFFFFFDu, kProcessStack, 0x01000000u, true, kProcessStack, 0x20, true},
        SlotCase{"extended frame", 0xFFFFFFE9u, std::nullopt, 0x01000000u, true, kMsp, 0x68, false},
        SlotCase{"extended, process stack, aligned", 0xFFFFFFEDu, kProcessStack, 0x01000200u, true, kProcessStack,
                 0x6C, true},
        // The LR at reset ends the chain as before.
        SlotCase{"reset LR", 0xFFFFFFFFu, std::nullopt, 0x01000000u, true, std::nullopt, 0, false},
        SlotCase{"reserved bit 1", 0xFFFFFFFBu, std::nullopt, 0x01000000u, true, std::nullopt, 0, false},
        SlotCase{"handler mode on PSP", 0xFFFFFFF5u, kProcessStack, 0x01000000u, true, std::nullopt, 0, false},
        SlotCase{"no exception", 0x00000101u, std::nullopt, 0x01000000u, true, std::nullopt, 0, false},
        SlotCase{"stacked frame unreadable", 0xFFFFFFF9u, std::nullopt, 0, false, std::nullopt, 0, false, true},
        SlotCase{"PSP unreadable", 0xFFFFFFFDu, std::nullopt, 0x01000000u, true, std::nullopt, 0, true, true},
        SlotCase{"extended, PSP unreadable", 0xFFFFFFEDu, std::nullopt, 0x01000000u, true, std::nullopt, 0, true,
                 true}),
    [](const ::testing::TestParamInfo<SlotCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ExceptionUnwindSlotText, OrdinaryFramesHaveNoPluginName)
{
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    ASSERT_TRUE(p.ok()) << p.error.toStdString();
    uint64_t values[kRegs] = {};
    uint8_t states[kRegs] = {};
    values[kPc] = 0x100;
    CoreRegTable frame{};
    frame.RegCount = kRegs;
    frame.Values = values;
    frame.States = states;
    char name[64] = {};
    EXPECT_NE(p.api.GetFrameText(&frame, name, sizeof name, &frame), 0);
    values[kPc] = 0xFFFFFFFFu;
    EXPECT_NE(p.api.GetFrameText(&frame, name, sizeof name, &frame), 0);
}

} // namespace
