#pragma once
// The device table of the probe library: the targets the library knows by
// name, with their memory maps and cores.
#include <cstdint>
#include <vector>

namespace traxo {

struct MemoryArea {
    std::uint32_t addr;
    std::uint32_t size;
};

struct ProbeDevice {
    const char* name;
    const char* manufacturer;
    std::uint32_t coreId;
    std::vector<MemoryArea> flash;
    std::vector<MemoryArea> ram;
    std::uint32_t workRamAddr;
    std::uint32_t coreClockHz;
    // Where a RISC-V core starts after reset; Cortex-M cores start from the
    // vector table at 0.
    std::uint32_t resetAddr;
};

int ProbeDeviceCount();
// Null for an index outside the table.
const ProbeDevice* ProbeDeviceAt(int index);
// Index of a name, ignoring case; -1 when unknown.
int ProbeDeviceIndex(const char* name);
// Core name of a core id, null when unknown.
const char* ProbeCoreName(std::uint32_t coreId);

} // namespace traxo
