#pragma once
// State of the RISC-V core support plug-in and its register numbering.
//
// Core register numbers follow the debug information: x0-x31 = 0-31; the
// PC, which has no DWARF number, is 32; the control and status registers
// are 4096 + CSR number. The probe library numbers them the same way, so
// the register indexes towards the host equal the core register numbers.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/CorePluginApi.h"
#include "platform/core/common/SemihostSettings.h"
#include "platform/core/riscv/RiscvDecoder.h"

namespace riscvcore {

constexpr std::uint32_t kRegSP = 2;
constexpr std::uint32_t kRegA0 = 10;
constexpr std::uint32_t kRegA1 = 11;
constexpr std::uint32_t kRegPC = 32;
constexpr std::uint32_t kRegCount = 33;
constexpr std::uint32_t kRegCsrBase = 0x1000;
constexpr std::uint32_t kRegCsrLast = 0x1FFF;

struct RiscvPluginState {
    std::mutex mutex;
    CoreConfig config{};
    unsigned xlen = 32;
    bool initialised = false;
    std::int32_t disasmState = 0;

    coreplugin::SemihostSettings semihost;
    bool semihostEnabled = false;
    int pendingTrap = 0; // 0 none, 1 halt breakpoint, 2 trap sequence
};

RiscvPluginState& RvState();

// The register width of a core id: the low byte 2 marks a 64-bit core.
unsigned XlenOfCore(std::uint32_t coreId);

RvDecodeOptions DecodeOptions();

// Reads and decodes the instruction at the address through the host.
// readable tells whether its bytes could be read at all.
bool DecodeAt(std::uint64_t address, RvInst* inst, bool* readable);

} // namespace riscvcore
