#include "platform/probe/ProbeDeviceTable.h"

#include "platform/probe/Traxo.h"

#include <strings.h>

namespace traxo {

namespace {

// Memory maps follow the boards the test firmware is linked for: flash at 0
// and RAM at 0x20000000 (lm3s6965evb for the Cortex-M3, mps2-an386 for the
// Cortex-M4). The evaluation-board preset keeps its own map: flash at 0, RAM
// as one block from 0x1FFF0000 across 0x20000000.
const std::vector<ProbeDevice>& Table()
{
    static const std::vector<ProbeDevice> table = {
        {"QUELT_SIM_CM3", "Quelt", TRAXOARM_CORE_CORTEX_M3,
         {{0x00000000u, 256u * 1024u}}, {{0x20000000u, 64u * 1024u}},
         0x20000000u, 25000000u, 0},
        {"QUELT_SIM_CM4", "Quelt", TRAXOARM_CORE_CORTEX_M4,
         {{0x00000000u, 4u * 1024u * 1024u}}, {{0x20000000u, 4u * 1024u * 1024u}},
         0x20000000u, 25000000u, 0},
        {"QUELT_SIM_RV32", "Quelt", TRAXOARM_CORE_RV32,
         {{0x00000000u, 256u * 1024u}}, {{0x20000000u, 64u * 1024u}},
         0x20000000u, 32000000u, 0x00000000u},
        {"MK66FN2M0XXX18", "Quelt", TRAXOARM_CORE_CORTEX_M4,
         {{0x00000000u, 2u * 1024u * 1024u}}, {{0x1FFF0000u, 256u * 1024u}},
         0x1FFF0000u, 180000000u, 0},
    };
    return table;
}

} // namespace

int ProbeDeviceCount()
{
    return static_cast<int>(Table().size());
}

const ProbeDevice* ProbeDeviceAt(int index)
{
    if (index < 0 || index >= ProbeDeviceCount())
        return nullptr;
    return &Table()[static_cast<std::size_t>(index)];
}

int ProbeDeviceIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < ProbeDeviceCount(); ++i) {
        if (strcasecmp(Table()[static_cast<std::size_t>(i)].name, name) == 0)
            return i;
    }
    return -1;
}

const char* ProbeCoreName(std::uint32_t coreId)
{
    switch (coreId) {
    case TRAXOARM_CORE_CORTEX_M3:
        return "Cortex-M3";
    case TRAXOARM_CORE_CORTEX_M4:
        return "Cortex-M4";
    case TRAXOARM_CORE_RV32:
        return "RV32";
    default:
        return nullptr;
    }
}

} // namespace traxo
