#pragma once
// The operations of the Arm plug-in's CORE_PLUGIN_API table, by topic:
// ArmPlugin.cpp (set-up, description, program checks), ArmInstSlots.cpp
// (instructions, data items, mapping symbols), ArmTargetSlots.cpp
// (registers, vector catch, event hooks), ArmSemihosting.cpp.
#include "platform/core/common/CoreSlots.h"

namespace armcore {

QUELT_CORE_SLOTS(QUELT_DECLARE_CORE_SLOT)

} // namespace armcore
