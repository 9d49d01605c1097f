// Instruction analysis and texts of the RISC-V plug-in, and data items.
#include <cstring>
#include <string>

#include "platform/core/common/DataItemText.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"
#include "platform/core/riscv/RiscvPluginState.h"
#include "platform/core/riscv/RiscvSlots.h"

namespace riscvcore {

namespace {

// Copies one setting out under the state mutex, which is not recursive: a caller must not hold it
// already.
bool BigEndianData()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.config.DataByteOrder == CORE_BIG_ENDIAN;
}

std::string SymbolComment(std::uint64_t target)
{
    std::string name;
    std::uint64_t start = 0;
    // A start above the target would make the unsigned difference below wrap, so it counts as no
    // symbol. With a start of 0x8000, target 0x8000 gives the bare name and 0x8010 the name plus
    // an offset of 0x10.
    if (!coreplugin::HostSymbolAt(target, &name, &start) || target < start)
        return {};
    return target == start ? name : name + "+" + coreplugin::HexText(target - start, 1);
}

} // namespace

int AnalyzeInst(std::uint32_t, std::uint64_t address, INST_INFO* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof(*info));
    info->Mode = INST_MODE_RISCV;
    RvInst inst;
    bool readable = false;
    // Two failures are told apart: bytes that were read but form no instruction, or an odd
    // address, give CORE_INST_NOT_DECODABLE; unreadable memory gives -1. Info then holds zeros
    // apart from Mode.
    if (!DecodeAt(address, &inst, &readable))
        return readable ? CORE_INST_NOT_DECODABLE : -1;
    info->Size = inst.size;
    info->AccessAddr = inst.accessAddr;
    info->StackAdjust = inst.stackAdjust;
    info->Flags = inst.flags;
    return CORE_INST_DECODED;
}

int GetInstText(std::uint32_t, std::uint64_t address, std::uint8_t, char* buffer, std::uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    RvInst inst;
    if (!DecodeAt(address, &inst, nullptr))
        return -1;
    std::string comment;
    // accessAddr counts only with this flag, since its default of 0 could also be a real target.
    if (inst.flags & INST_FLAG_TARGET_KNOWN)
        comment = SymbolComment(static_cast<std::uint64_t>(inst.accessAddr));
    coreplugin::CopyText(buffer, capacity, coreplugin::InstructionText(inst.mnemonic, inst.operands, comment));
    // The length of the instruction, not of the text, so a caller can step on to the next address.
    return static_cast<int>(inst.size);
}

int GetInstEncoding(std::uint32_t, std::uint64_t address, std::uint8_t, char* buffer, std::uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    RvInst inst;
    if (!DecodeAt(address, &inst, nullptr))
        return -1;
    // Two digits per byte: a compressed instruction shows 4, a full one 8.
    return coreplugin::CopyText(buffer, capacity, coreplugin::HexDigits(inst.raw, static_cast<int>(inst.size) * 2));
}

int GetDataEncoding(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity)
{
    std::string text;
    if (!buffer || capacity == 0 || !coreplugin::DataItemEncoding(address, size, BigEndianData(), &text))
        return -1;
    return coreplugin::CopyText(buffer, capacity, text);
}

int GetDataText(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity)
{
    std::string text;
    if (!buffer || capacity == 0 || !coreplugin::DataItemText(address, size, BigEndianData(), &text))
        return -1;
    coreplugin::CopyText(buffer, capacity, text);
    // As in GetInstText, the size of the item rather than the length of its text.
    return static_cast<int>(size);
}

std::uint32_t GetBPTypeFlags(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t)
{
    return INST_MODE_RISCV;
}

int GetModeName(std::uint32_t mode, char* buffer, std::uint32_t capacity)
{
    const char* name = nullptr;
    switch (mode) {
    case INST_MODE_RISCV: name = "RISC-V"; break;
    // The mode number GetRegGroupMode reports.
    case 0x13: name = "Machine Mode"; break;
    default: return -1;
    }
    return coreplugin::CopyText(buffer, capacity, name) >= 0 ? 0 : -1;
}

} // namespace riscvcore
