#pragma once
// Our own RISC-V decoder: RV32 and RV64 with the M, A and C extensions,
// Zicsr and Zifencei, and the privileged instructions a microcontroller
// program uses. Texts use the assembler's pseudo-instructions where the
// GNU tools print them (li, mv, ret, j, beqz, csrr, ...); compressed
// instructions are shown as what they expand to.
#include <cstdint>
#include <string>

namespace riscvcore {

struct RvInst {
    std::uint64_t address = 0;
    std::uint32_t size = 0;       // 0: not an instruction
    std::uint32_t raw = 0;        // the encoding (16 or 32 bits)
    std::string mnemonic;         // lower case
    std::string operands;
    std::uint32_t flags = 0;      // INST_FLAG_* (never INST_FLAG_DECODED)
    std::int64_t accessAddr = 0;  // branch target
    std::int32_t stackAdjust = 0;
};

struct RvDecodeOptions {
    unsigned xlen = 32;           // 32 or 64
    bool numericRegNames = false; // x10 instead of a0
};

// Length of the instruction whose first halfword this is: 2, 4, or 0 for
// the longer encodings this decoder does not know.
unsigned RvInstLength(std::uint16_t firstHalfword);

// Decodes the instruction in the low bits of raw (16 bits for a compressed
// one, 32 otherwise) at the address. False when it is no valid instruction
// for the options; out->size then stays 0.
bool DecodeRv(std::uint64_t address, std::uint32_t raw, const RvDecodeOptions& options, RvInst* out);

// Name of an integer register (0-31) in the chosen style.
const char* RvRegName(unsigned reg, bool numeric);

// Name of a control and status register, or empty when it has none.
const char* RvCsrName(unsigned csr);

// Number of a control and status register name, -1 when unknown.
int RvCsrNumber(const char* name);

} // namespace riscvcore
