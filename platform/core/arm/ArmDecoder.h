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

// The nearest address at or below the given one known to begin an
// instruction (the start of its function or of its code region); false when
// none is known.
using KnownStartFn = std::function<bool(std::uint64_t address, std::uint64_t* start)>;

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
    // they could be read). A Thumb instruction inside an IT block is decoded
    // with the condition the block gives it; knownStart, when given, settles
    // where the instructions before it begin.
    bool Decode(std::uint64_t address, const ArmDecodeOptions& options, const FetchFn& fetch, ArmInst* out,
                const KnownStartFn& knownStart = {});

    // Length of the Thumb instruction that begins with this first halfword.
    static unsigned ThumbLength(std::uint16_t firstHalfword);

private:
    std::size_t Handle(const ArmDecodeOptions& options);

    std::mutex mutex_;
    std::map<unsigned, std::size_t> handles_;
};

} // namespace armcore
