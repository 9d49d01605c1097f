#pragma once
// State of the Arm core support plug-in: the configuration the host gave it,
// the core model, the decoder and the target-side settings. One instance per
// loaded library; every slot reads it through ArmState().
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/CorePluginApi.h"
#include "platform/core/arm/ArmCoreModel.h"
#include "platform/core/arm/ArmDecoder.h"
#include "platform/core/common/SemihostSettings.h"

namespace armcore {

struct ArmPluginState {
    std::mutex mutex;             // guards everything below except the decoder
    CoreConfig config{};
    ArmCoreModel model;
    bool initialised = false;
    std::int32_t disasmState = 0; // changes whenever instruction texts would change
    std::uint32_t vectorCatchMask = 0;

    coreplugin::SemihostSettings semihost;
    bool semihostEnabled = false;
    int pendingTrap = 0;          // 0 none, 1 halt breakpoint, 2 trap instruction
    std::uint32_t pendingTrapSize = 0;
    bool askPending = false;
    std::string askText;

    ArmDecoder decoder;
};

ArmPluginState& ArmState();

// Snapshot of what decoding needs, taken under the lock.
struct ArmDecodeContext {
    ArmCoreModel model;
    bool bigEndianCode = false;
    bool bigEndianData = false;
    bool numericRegNames = false;
};
ArmDecodeContext DecodeContext();

// Whether the instruction at the address is Thumb: the mode the host passes
// (INST_MODE_THUMB, INST_MODE_ARM) wins; an M-profile core has only Thumb;
// otherwise the mapping symbol ($t / $a) that covers the address decides,
// Arm by default.
bool IsThumbAt(const ArmDecodeContext& context, std::uint32_t mode, std::uint64_t address);

// The nearest address at or below the given one that the host's symbols
// and mapping symbols say begins an instruction.
bool KnownInstructionStart(std::uint64_t address, std::uint64_t* start);

// Decodes the instruction at the address through the host's memory reads.
bool DecodeAt(std::uint32_t mode, std::uint64_t address, ArmInst* inst);

} // namespace armcore
