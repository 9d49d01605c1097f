#pragma once
// One decoded Arm or Thumb instruction, as the Arm core support plug-in
// reports it: size, objdump-style text parts and flow information.
#include <cstdint>
#include <string>

namespace armcore {

struct ArmInst {
    std::uint64_t address = 0;
    std::uint32_t size = 0;       // 0: nothing decoded
    bool readable = false;        // false only when reading the bytes failed
    bool thumb = true;
    std::uint8_t bytes[4] = {};   // in memory order
    std::string mnemonic;         // lower case, with condition and .n/.w suffixes
    std::string operands;
    std::string comment;          // without the leading "; "
    std::uint32_t flags = 0;      // INST_FLAG_* (never INST_FLAG_DECODED)
    std::int64_t accessAddr = 0;  // branch target or literal address
    std::int32_t stackAdjust = 0;
    unsigned instId = 0;          // Capstone instruction id
};

} // namespace armcore
