#pragma once
// Decodes Thumb, Thumb-2 and Arm instructions with Capstone and derives what
// the debugger needs of each: size, text, branch and call information, data
// accesses and stack adjustment. Thread-safe: one decoding at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/core/arm/ArmInst.h"

namespace armcore {

// Reads length bytes of code or data at an address (memory order).
using FetchFn = std::function<bool(std::uint64_t address, std::uint32_t length, std::uint8_t* destination)>;

struct ArmDecodeOptions {
    bool thumb = true;
    bool mclass = true;          // M-profile special register names
    bool bigEndianCode = false;  // BE32 code
    bool bigEndianData = false;  // byte order of literal pool values
    bool numericRegNames = false;
};

class ArmDecoder {
public:
    ArmDecoder() = default;
    ~ArmDecoder();
    ArmDecoder(const ArmDecoder&) = delete;
    ArmDecoder& operator=(const ArmDecoder&) = delete;

    // False when the bytes cannot be read or do not form an instruction; out
    // then has size 0 (its bytes and the encoding size are still filled when
    // they could be read).
    bool Decode(std::uint64_t address, const ArmDecodeOptions& options, const FetchFn& fetch, ArmInst* out);

    // Length of the Thumb instruction that begins with this first halfword.
    static unsigned ThumbLength(std::uint16_t firstHalfword);

private:
    std::size_t Handle(const ArmDecodeOptions& options);

    std::mutex mutex_;
    std::map<unsigned, std::size_t> handles_;
};

} // namespace armcore
