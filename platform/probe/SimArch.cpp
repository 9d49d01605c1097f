/*
 * Chooses the architecture model by the core family held in the device's core id; a family other
 * than Cortex-M or RISC-V gives null, which callers must check.
 */
#include "platform/probe/SimArch.h"

#include "platform/probe/SimArchCortexM.h"
#include "platform/probe/SimArchRiscV.h"
#include "platform/probe/Traxo.h"

namespace traxo {

std::unique_ptr<SimArch> SimArch::Create(const ProbeDevice& device)
{
    switch (TRAXOARM_CORE_FAMILY(device.coreId)) {
    case TRAXOARM_CORE_FAMILY_CORTEX_M:
        return std::make_unique<SimArchCortexM>(device);
    case TRAXOARM_CORE_FAMILY_RISCV:
        return std::make_unique<SimArchRiscV>(device);
    default:
        return nullptr;
    }
}

} // namespace traxo
