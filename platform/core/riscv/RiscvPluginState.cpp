#include "platform/core/riscv/RiscvPluginState.h"

#include "platform/core/InstInfoFlags.h"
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

namespace {

// A register jump or call right behind an auipc of its base register
// (`call`/`tail` as linked without relaxation: auipc ra, hi then
// jalr ra, lo(ra)) goes to a target known from the two encodings, as a
// disassembler resolves it.
void ResolveAuipcPair(std::uint64_t address, const RvDecodeOptions& options, RvInst* inst)
{
    if (address < 4 || inst->mnemonic.empty() || (inst->flags & (INST_FLAG_TARGET_KNOWN | INST_FLAG_RETURN))
        || !(inst->flags & INST_FLAG_BRANCH))
        return;
    unsigned rs1 = 0;
    std::int64_t offset = 0;
    if (inst->size == 4 && (inst->raw & 0x707F) == 0x67) { // jalr
        rs1 = (inst->raw >> 15) & 0x1F;
        offset = static_cast<std::int32_t>(inst->raw) >> 20;
    } else if (inst->size == 2 && (inst->raw & 0xE07F) == 0x8002) { // c.jr / c.jalr
        rs1 = (inst->raw >> 7) & 0x1F;
    } else {
        return;
    }
    std::uint8_t bytes[4] = {};
    if (rs1 == 0 || !coreplugin::HostReadMem(address - 4, 4, bytes))
        return;
    const std::uint32_t before = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    if ((before & 0x7F) != 0x17 || ((before >> 7) & 0x1F) != rs1)
        return;
    const std::int64_t upper = static_cast<std::int32_t>(before & 0xFFFFF000u);
    std::uint64_t target = (address - 4) + static_cast<std::uint64_t>(upper + offset);
    target &= ~std::uint64_t(1);
    if (options.xlen == 32)
        target &= 0xFFFFFFFFu;
    inst->accessAddr = static_cast<std::int64_t>(target);
    inst->flags |= INST_FLAG_TARGET_KNOWN;
}

} // namespace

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
    const RvDecodeOptions options = DecodeOptions();
    if (!DecodeRv(address, length == 2 ? first : raw, options, inst))
        return false;
    ResolveAuipcPair(address, options, inst);
    return true;
}

} // namespace riscvcore
