/*
 * Holds the plug-in's single state object and answers the questions that decoding asks of it.
 * DecodeAt takes a snapshot of the configuration under the lock, settles between Thumb and Arm,
 * and then runs the decoder with the lock released. The decoder calls back into the host for
 * memory and into KnownInstructionStart for a place to synchronise.
 */
#include "platform/core/arm/ArmPluginState.h"

#include "platform/core/common/HostLink.h"

#include <algorithm>

namespace armcore {

ArmPluginState& ArmState()
{
    static ArmPluginState state;
    return state;
}

// Takes the state's non-recursive mutex, so it must not be called with that mutex held.
ArmDecodeContext DecodeContext()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ArmDecodeContext c;
    c.model = s.model;
    c.bigEndianCode = s.config.CodeByteOrder == CORE_BIG_ENDIAN;
    c.bigEndianData = s.config.DataByteOrder == CORE_BIG_ENDIAN;
    c.numericRegNames = s.config.RegNameFormat == CORE_REG_NAMES_NUMERIC;
    return c;
}

bool IsThumbAt(const ArmDecodeContext& context, std::uint32_t mode, std::uint64_t address)
{
    // The profile is tested first, so an M-profile core yields Thumb even if the host passes
    // INST_MODE_ARM.
    if (context.model.mprofile || mode == INST_MODE_THUMB)
        return true;
    if (mode == INST_MODE_ARM)
        return false;
    std::string name;
    if (coreplugin::HostItemAt(address, &name, nullptr) && name.size() >= 2 && name[0] == '$') {
        if (name[1] == 't')
            return true;
        if (name[1] == 'a')
            return false;
    }
    return false;
}

bool KnownInstructionStart(std::uint64_t address, std::uint64_t* start)
{
    // The nearer of the function's start and the start of the code region
    // its mapping symbol opens (after a literal pool, say).
    std::string name;
    std::uint64_t symbolStart = 0;
    std::uint64_t itemStart = 0;
    // Symbols that start above the address are rejected, since the result has to be at or below
    // it. A function at 0x1001 counts as 0x1000 once the Thumb bit is cleared; with a $t at 0x1020
    // as well, the higher one, 0x1020, wins.
    const bool symbol = coreplugin::HostSymbolAt(address, &name, &symbolStart) && symbolStart <= address;
    const bool item = coreplugin::HostItemAt(address, &name, &itemStart) && name.size() >= 2 && name[0] == '$'
        && name[1] == 't' && itemStart <= address;
    if (!symbol && !item)
        return false;
    *start = std::max(symbol ? symbolStart & ~std::uint64_t(1) : 0, item ? itemStart : 0);
    return true;
}

bool DecodeAt(std::uint32_t mode, std::uint64_t address, ArmInst* inst)
{
    const ArmDecodeContext c = DecodeContext();
    ArmDecodeOptions options;
    options.thumb = IsThumbAt(c, mode, address);
    options.mclass = c.model.mprofile;
    options.bigEndianCode = c.bigEndianCode;
    options.bigEndianData = c.bigEndianData;
    options.numericRegNames = c.numericRegNames;
    return ArmState().decoder.Decode(address, options, coreplugin::HostReadMem, inst, KnownInstructionStart);
}

} // namespace armcore
