#pragma once
// Unwinding through an M-profile exception entry: the frame whose "return
// address" is an EXC_RETURN value continues with the registers the processor
// stacked when it took the exception.
#include <cstdint>

#include "platform/core/CorePluginApi.h"
#include "platform/core/arm/ArmCoreModel.h"

namespace armcore {

// Whether a value is an EXC_RETURN value an M-profile processor writes to
// LR at an exception entry: bits 31-7 set, bit 1 clear, and no return to
// handler mode on the process stack. (0xFFFFFFFF, the LR at reset, is none.)
bool IsExcReturn(const ArmCoreModel& model, std::uint64_t value);

// What the processor stacked at an exception entry, by its EXC_RETURN value.
struct ExceptionFrameShape {
    bool processStack = false; // bit 2: the frame lies on PSP, else on MSP
    bool extended = false;     // bit 4 clear: s0-s15 and FPSCR stacked too
    std::uint32_t size = 0;    // bytes, without the alignment word
};
ExceptionFrameShape ShapeOfExcReturn(std::uint32_t excReturn);

// Fills the rules of a frame whose PC is an EXC_RETURN value: r0-r3, r12,
// LR, the return address and xPSR from the stacked frame, the caller's SP
// past it (and past the alignment word xPSR bit 9 tells of), r4-r11 as in
// the handler. The SP and PC handed back are the stacked frame's address
// and the exact EXC_RETURN. When the stacked frame cannot be read (a GDB
// server that gives no PSP, say) every rule is undefined and only the PC is
// handed back. False, and nothing changed, for any other frame.
bool UnwindExceptionFrame(const ArmCoreModel& model, bool bigEndianData, CoreRegTable* frame,
                          CORE_UNWIND_RULES* rules);

// The call stack's name of such a frame.
inline constexpr char kExceptionEntryName[] = "<exception entry>";

} // namespace armcore
