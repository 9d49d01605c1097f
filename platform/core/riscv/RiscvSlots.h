#pragma once
// The operations of the RISC-V plug-in's CORE_PLUGIN_API table:
// RiscvPlugin.cpp (set-up, description, program checks, event hooks),
// RiscvInstSlots.cpp (instructions, data items), RiscvTargetSlots.cpp
// (registers, semihosting).
#include "platform/core/common/CoreSlots.h"

namespace riscvcore {

QUELT_CORE_SLOTS(QUELT_DECLARE_CORE_SLOT)

} // namespace riscvcore
