// Instruction analysis and texts of the Arm plug-in, data items inside code,
// mapping symbols and the vector table test.
#include <cstring>
#include <string>

#include "platform/core/arm/ArmPluginState.h"
#include "platform/core/arm/ArmSlots.h"
#include "platform/core/common/DataItemText.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"

namespace armcore {

namespace {

// Entries of a Cortex-M vector table after the initial stack pointer: 15
// system exceptions and at most 496 interrupts.
constexpr unsigned kMaxVectorEntries = 511;

// Builds the text for a branch or data target. A target of 0x101C inside a symbol that starts at
// 0x1000 gives the name, a plus sign and the offset 0x1C in hex; a target right on the start gives
// the bare name. No symbol gives an empty string, which callers treat as no comment.
std::string SymbolComment(std::uint64_t target)
{
    std::string name;
    std::uint64_t start = 0;
    if (!coreplugin::HostSymbolAt(target, &name, &start))
        return {};
    if (target == start)
        return name;
    // The subtraction is unsigned, so a symbol that begins above the target must not reach it, or
    // the offset would wrap to a huge number.
    if (target > start)
        return name + "+" + coreplugin::HexText(target - start, 1);
    return {};
}

} // namespace

// Returns -1 for a null info or unreadable memory and CORE_INST_NOT_DECODABLE for bytes that were
// read but match no instruction. In that second case Size and Flags stay zero from the memset.
int AnalyzeInst(std::uint32_t mode, std::uint64_t address, INST_INFO* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof(*info));
    ArmInst inst;
    const bool ok = DecodeAt(mode, address, &inst);
    // Mode is set before the failure check, so the host gets the instruction set even for bytes
    // that do not decode.
    info->Mode = inst.thumb ? INST_MODE_THUMB : INST_MODE_ARM;
    if (!ok) {
        // Readable bytes that are no instruction, or nothing to read at all.
        return inst.readable ? CORE_INST_NOT_DECODABLE : -1;
    }
    info->Size = inst.size;
    info->AccessAddr = inst.accessAddr;
    info->StackAdjust = inst.stackAdjust;
    info->Flags = inst.flags;
    return CORE_INST_DECODED;
}

// Returns the instruction's size, not the text length, so a caller can step to the next address
// with the result.
int GetInstText(std::uint32_t mode, std::uint64_t address, std::uint8_t, char* buffer, std::uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    ArmInst inst;
    if (!DecodeAt(mode, address, &inst))
        return -1;
    // A comment from the decoder takes precedence. The symbol lookup runs just when there is none
    // and the flags say that accessAddr holds a known target.
    std::string comment = inst.comment;
    if ((inst.flags & INST_FLAG_TARGET_KNOWN) && comment.empty())
        comment = SymbolComment(static_cast<std::uint64_t>(inst.accessAddr));
    coreplugin::CopyText(buffer, capacity, coreplugin::InstructionText(inst.mnemonic, inst.operands, comment));
    return static_cast<int>(inst.size);
}

// Unlike GetInstText this also works on bytes that do not decode, provided the caller passes a
// size of 2 or 4 to say how many to show.
int GetInstEncoding(std::uint32_t mode, std::uint64_t address, std::uint8_t size, char* buffer,
                    std::uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    ArmInst inst;
    std::uint32_t length = 0;
    if (DecodeAt(mode, address, &inst))
        length = inst.size;
    else if (size == 2 || size == 4)
        length = size;
    // The bytes are read again into inst.bytes because a failed decode may have left them
    // incomplete; length is 2 or 4 on the fallback path.
    if (length == 0 || !coreplugin::HostReadMem(address, length, inst.bytes))
        return -1;
    const bool big = DecodeContext().bigEndianCode;
    // Collects the bytes from most to least significant, whatever the code byte order.
    // Little-endian bytes 4F F0 with offset 0 take index 1 first, then index 0, and give F04F.
    auto unit = [&](unsigned offset, unsigned bytes) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            const unsigned k = big ? offset + i : offset + bytes - 1 - i;
            v = (v << 8) | inst.bytes[k];
        }
        return coreplugin::HexDigits(v, static_cast<int>(bytes) * 2);
    };
    // Thumb is written in halfwords, as it is fetched; Arm as one word.
    std::string text;
    if (inst.thumb) {
        text = unit(0, 2);
        if (length == 4)
            text += " " + unit(2, 2);
    } else {
        text = unit(0, length);
    }
    return coreplugin::CopyText(buffer, capacity, text);
}

int GetDataEncoding(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity)
{
    std::string text;
    if (!buffer || capacity == 0
        || !coreplugin::DataItemEncoding(address, size, DecodeContext().bigEndianData, &text))
        return -1;
    return coreplugin::CopyText(buffer, capacity, text);
}

// Returns the item's size on success, whereas GetDataEncoding returns what CopyText reports.
int GetDataText(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity)
{
    std::string text;
    if (!buffer || capacity == 0 || !coreplugin::DataItemText(address, size, DecodeContext().bigEndianData, &text))
        return -1;
    coreplugin::CopyText(buffer, capacity, text);
    return static_cast<int>(size);
}

// Hands out just the shared first character; the letter after it is told apart in
// ClassifyMappingSymbol. The result 1 is the prefix length, 0 a failed copy.
int GetMappingSymbolPrefix(char* buffer, std::uint32_t capacity)
{
    // "$t", "$a" and "$d" (each optionally followed by ".name").
    return coreplugin::CopyText(buffer, capacity, "$") > 0 ? 1 : 0;
}

int ClassifyMappingSymbol(const char* name, std::uint8_t* kind, char* buffer, std::uint32_t capacity)
{
    // The length test comes first so that name[1] and name[2] can be read; for a two-character
    // name, name[2] is the terminator. "$t" and "$t.foo" pass, "$tx" does not.
    if (!name || std::strlen(name) < 2 || name[0] != '$' || (name[2] != '\0' && name[2] != '.'))
        return -1;
    std::uint8_t k;
    const char* text;
    switch (name[1]) {
    case 't': k = 2; text = "Thumb Code"; break;
    case 'a': k = 3; text = "ARM Code"; break;
    case 'd': k = 1; text = "Data"; break;
    default: return -1;
    }
    // Both outputs are optional: a null kind or buffer still gets the 0 that confirms a mapping
    // symbol.
    if (kind)
        *kind = k;
    if (buffer && capacity)
        coreplugin::CopyText(buffer, capacity, text);
    return 0;
}

// Walks the table from entry 1, since entry 0 is the initial stack pointer. The answer goes into
// isHandler; the return value just tells whether the question could be answered.
int IsVectorHandler(std::uint64_t address, std::uint64_t vectorTable, std::uint8_t* isHandler)
{
    if (!isHandler)
        return -1;
    *isHandler = 0;
    const ArmDecodeContext c = DecodeContext();
    // A-profile vector tables hold branch instructions, not addresses.
    if (!c.model.mprofile)
        return -1;
    // Bit 0 marks Thumb in a vector and is not part of the address, so both sides are compared
    // without it: entry 0x08000101 matches address 0x08000100.
    const std::uint64_t wanted = address & ~std::uint64_t(1);
    for (unsigned i = 1; i <= kMaxVectorEntries; ++i) {
        std::uint64_t entry = 0;
        // If even the first vector cannot be read there is no table to judge, hence -1. A later
        // failure just means the table ran out of readable memory, so the answer stays "no
        // handler".
        if (!coreplugin::HostReadValue(vectorTable + 4ull * i, 4, c.bigEndianData, &entry))
            return i == 1 ? -1 : 0;
        if (entry == 0)
            continue; // reserved vector
        if (!(entry & 1))
            break;    // not a Thumb handler address: the table has ended
        if ((entry & ~std::uint64_t(1)) == wanted) {
            *isHandler = 1;
            return 0;
        }
    }
    return 0;
}

std::uint32_t GetBPTypeFlags(std::uint32_t mode, std::uint64_t address, std::uint32_t, std::uint32_t)
{
    // The low nibble tells the probe the instruction set at the address.
    return IsThumbAt(DecodeContext(), mode, address) ? INST_MODE_THUMB : INST_MODE_ARM;
}

// 0x10 and 0x11 are the values GetRegGroupMode reports for M-profile cores, so the two functions
// must change together.
int GetModeName(std::uint32_t mode, char* buffer, std::uint32_t capacity)
{
    const char* name = nullptr;
    switch (mode) {
    case INST_MODE_THUMB: name = "Thumb"; break;
    case INST_MODE_ARM: name = "ARM"; break;
    case 0x10: name = "Thread Mode"; break;
    case 0x11: name = "Handler Mode"; break;
    default: return -1;
    }
    return coreplugin::CopyText(buffer, capacity, name) >= 0 ? 0 : -1;
}

} // namespace armcore
