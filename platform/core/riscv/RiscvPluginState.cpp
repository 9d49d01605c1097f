#include "platform/core/riscv/RiscvPluginState.h"

#include "platform/core/common/HostLink.h"

namespace riscvcore {

RiscvPluginState& RvState()
{
    static RiscvPluginState state;
    return state;
}

unsigned XlenOfCore(std::uint32_t coreId)
{
    return (coreId & 0xFF) == 2 ? 64 : 32;
}

RvDecodeOptions DecodeOptions()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    RvDecodeOptions o;
    o.xlen = s.xlen;
    o.numericRegNames = s.config.RegNameFormat == CORE_REG_NAMES_NUMERIC;
    return o;
}

bool DecodeAt(std::uint64_t address, RvInst* inst, bool* readable)
{
    if (readable)
        *readable = false;
    if (address & 1) {
        if (readable)
            *readable = true; // no instruction starts here, whatever the bytes
        return false;
    }
    // Instructions are little-endian parcels of 16 bits whatever the data order.
    std::uint8_t bytes[4] = {};
    if (!coreplugin::HostReadMem(address, 2, bytes))
        return false;
    const std::uint16_t first = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    const unsigned length = RvInstLength(first);
    if (length == 4 && !coreplugin::HostReadMem(address + 2, 2, bytes + 2))
        return false;
    if (readable)
        *readable = true;
    const std::uint32_t raw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return DecodeRv(address, length == 2 ? first : raw, DecodeOptions(), inst);
}

} // namespace riscvcore
