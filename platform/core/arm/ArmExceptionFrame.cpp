#include "platform/core/arm/ArmExceptionFrame.h"

#include <cstring>

#include "platform/core/common/HostLink.h"

namespace armcore {

namespace {

constexpr std::uint64_t kExcReturnPrefix = 0xFFFFFF80u;
constexpr std::uint32_t kExcReturnReservedBit = 1u << 1;
constexpr std::uint32_t kExcReturnStackBit = 1u << 2;
constexpr std::uint32_t kExcReturnThreadBit = 1u << 3;
constexpr std::uint32_t kExcReturnBasicFrameBit = 1u << 4;
constexpr std::uint32_t kBasicFrameBytes = 0x20;    // r0-r3, r12, lr, pc, xPSR
constexpr std::uint32_t kExtendedFrameBytes = 0x68; // and s0-s15, FPSCR, a reserved word
constexpr std::uint32_t kStackedXpsrOffset = 0x1C;
constexpr std::uint32_t kXpsrStackAlignBit = 1u << 9;
constexpr std::uint32_t kLowRegisters = 4;          // r0-r3 at the frame's start
constexpr std::uint32_t kStackedR12Offset = 0x10;
constexpr std::uint32_t kStackedLrOffset = 0x14;
constexpr std::uint32_t kStackedPcOffset = 0x18;

void SetRule(CORE_LOC* rules, std::uint32_t reg, std::uint32_t kind, std::uint32_t register_, std::int64_t offset)
{
    CORE_LOC& rule = rules[reg];
    std::memset(&rule, 0, sizeof rule);
    rule.Count = 1;
    rule.Pieces[0].Kind = kind;
    rule.Pieces[0].Reg = register_;
    rule.Pieces[0].Offset = offset;
}

// The EXC_RETURN value itself, 0 when the frame is no exception entry: the
// handler's return address, which the host holds exactly, else the PC (a
// host may make it the start of an imagined instruction before it).
std::uint32_t ExactExcReturn(const ArmCoreModel& model, const CoreRegTable& frame)
{
    const std::uint64_t pc = frame.Values[kRegPC];
    if (!model.mprofile || pc < kExcReturnPrefix || pc > 0xFFFFFFFFu)
        return 0;
    std::uint64_t callee = 0;
    if (frame.FrameNo > 0 && coreplugin::HostReadFrameReg(frame.FrameNo - 1, kRegLR, &callee)
        && callee >= kExcReturnPrefix)
        return IsExcReturn(model, callee) ? static_cast<std::uint32_t>(callee) : 0;
    return IsExcReturn(model, pc) ? static_cast<std::uint32_t>(pc) : 0;
}

} // namespace

bool IsExcReturn(const ArmCoreModel& model, std::uint64_t value)
{
    if (!model.mprofile || value > 0xFFFFFFFFu || (value & kExcReturnPrefix) != kExcReturnPrefix
        || (value & kExcReturnReservedBit) != 0)
        return false;
    return (value & kExcReturnThreadBit) != 0 || (value & kExcReturnStackBit) == 0;
}

ExceptionFrameShape ShapeOfExcReturn(std::uint32_t excReturn)
{
    ExceptionFrameShape shape;
    shape.processStack = (excReturn & kExcReturnStackBit) != 0;
    shape.extended = (excReturn & kExcReturnBasicFrameBit) == 0;
    shape.size = shape.extended ? kExtendedFrameBytes : kBasicFrameBytes;
    return shape;
}

bool UnwindExceptionFrame(const ArmCoreModel& model, bool bigEndianData, CoreRegTable* frame,
                          CORE_UNWIND_RULES* rules)
{
    if (!frame || !rules || !rules->Rules || !frame->Values || !frame->States)
        return false;
    const std::uint32_t count = rules->RegCount < frame->RegCount ? rules->RegCount : frame->RegCount;
    if (count <= kRegPC || frame->States[kRegPC] != 0 || frame->States[kRegSP] != 0)
        return false;
    const std::uint32_t excReturn = ExactExcReturn(model, *frame);
    if (excReturn == 0)
        return false;
    const ExceptionFrameShape shape = ShapeOfExcReturn(excReturn);
    auto* out = static_cast<CORE_LOC*>(rules->Rules);
    rules->PC = excReturn;
    // Stack used below a switch from PSP to MSP is another stack's.
    rules->UsageRestart = shape.processStack ? 1 : 0;

    // The frame lies where the stack the exception interrupted stood: the
    // handler's own stack (MSP) ends at this frame's SP; a thread on PSP
    // left its frame at PSP, which handlers do not move.
    std::uint64_t sp = frame->Values[kRegSP];
    std::uint64_t xpsr = 0;
    const bool readable = (!shape.processStack || coreplugin::HostReadFrameReg(0, kRegPSP, &sp))
        && coreplugin::HostReadValue((sp & 0xFFFFFFFFu) + kStackedXpsrOffset, 4, bigEndianData, &xpsr);
    if (!readable) {
        // Still the exception's entry; where the interrupted code's
        // registers are is not known.
        for (std::uint32_t reg = 0; reg < count; ++reg)
            SetRule(out, reg, CORE_LOC_REG, CORE_REG_UNDEFINED, 0);
        rules->SP = ~std::uint64_t(0);
        return true;
    }
    sp &= 0xFFFFFFFFu;
    const std::uint32_t pad = (xpsr & kXpsrStackAlignBit) != 0 ? 4 : 0;

    for (std::uint32_t reg = 0; reg < count; ++reg)
        SetRule(out, reg, CORE_LOC_REG, CORE_REG_SAME_VALUE, 0);
    for (std::uint32_t reg = 0; reg < kLowRegisters; ++reg)
        SetRule(out, reg, CORE_LOC_SP_MEM, 0, std::int64_t(reg) * 4);
    SetRule(out, 12, CORE_LOC_SP_MEM, 0, kStackedR12Offset);
    SetRule(out, kRegLR, CORE_LOC_SP_MEM, 0, kStackedLrOffset);
    SetRule(out, kRegPC, CORE_LOC_SP_MEM, 0, kStackedPcOffset);
    SetRule(out, kRegSP, CORE_LOC_SP_OFFSET, 0, std::int64_t(shape.size + pad));
    if (count > kRegXPSR)
        SetRule(out, kRegXPSR, CORE_LOC_SP_MEM, 0, kStackedXpsrOffset);
    rules->SP = sp;
    return true;
}

} // namespace armcore
