/*
 * Answers a plug-in's host callbacks from ordered maps that a test fills beforehand. The callbacks
 * are static and get no context argument, so they reach the data through the one shared instance.
 * That instance outlives a single test, so a test calls Clear first and then adds bytes, symbols
 * or a whole ELF file.
 */
#include "tests/platform/core/FakeCoreHost.h"

#include <cstring>

#include "tests/platform/core/ElfImage.h"

FakeCoreHost& FakeCoreHost::Instance()
{
    static FakeCoreHost host;
    return host;
}

FakeCoreHost::FakeCoreHost()
{
    api_.GetItemRange = GetItemRange;
    api_.GetSymbolAt = GetSymbolAt;
    api_.ReadMem = ReadMem;
    // Program bytes and memory come from the same map, so both callbacks give the same answer.
    api_.ReadProgramBytes = ReadMem;
    api_.LogMessage = LogMessage;
    api_.ReadFrameReg = ReadFrameReg;
}

void FakeCoreHost::Clear()
{
    memory_.clear();
    symbols_.clear();
    items_.clear();
    log_.clear();
    frameRegs_.clear();
}

void FakeCoreHost::SetFrameReg(uint32_t frame, uint32_t reg, uint64_t value)
{
    frameRegs_[{frame, reg}] = value;
}

void FakeCoreHost::AddBytes(uint64_t address, const QByteArray& bytes)
{
    // A block is keyed by its start, so adding another at the same address replaces it.
    memory_[address] = bytes;
}

void FakeCoreHost::AddSymbol(uint64_t address, uint64_t size, const std::string& name)
{
    symbols_[address] = Symbol{size, name};
}

void FakeCoreHost::AddItem(uint64_t address, const std::string& name)
{
    items_[address] = name;
}

void FakeCoreHost::LoadElf(const ElfImage& elf)
{
    for (const ElfImage::Segment& s : elf.Segments())
        AddBytes(s.address, s.bytes);
    for (const ElfImage::Symbol& s : elf.Symbols()) {
        // Names starting with '$' are mapping symbols and become items. Other symbols are kept
        // only for functions, with the Thumb marker in bit 0 cleared: 0x1001 is stored as 0x1000.
        if (s.name.startsWith('$'))
            AddItem(s.value, s.name.toStdString());
        else if (s.isFunction)
            AddSymbol(s.value & ~uint64_t(1), s.size, s.name.toStdString());
    }
}

int FakeCoreHost::GetItemRange(uint64_t address, const char** name, uint64_t* start, uint64_t* end)
{
    const auto& items = Instance().items_;
    // The item before the first one past the address covers it: with items at 0x100 and 0x200,
    // address 0x180 gives 0x100 to 0x200.
    auto it = items.upper_bound(address);
    if (it == items.begin())
        return -1;
    auto next = it;
    --it;
    if (name)
        *name = it->second.c_str();
    if (start)
        *start = it->first;
    if (end)
        *end = next == items.end() ? ~uint64_t(0) : next->first;
    return 0;
}

int FakeCoreHost::GetSymbolAt(uint64_t address, const char** name, uint64_t* start, uint64_t* end)
{
    const auto& symbols = Instance().symbols_;
    auto it = symbols.upper_bound(address);
    if (it == symbols.begin())
        return -1;
    --it;
    // A symbol of size 0 still matches its own start address.
    if (address >= it->first + (it->second.size ? it->second.size : 1))
        return -1;
    if (name)
        *name = it->second.name.c_str();
    if (start)
        *start = it->first;
    if (end)
        *end = it->first + it->second.size;
    return 1;
}

int FakeCoreHost::ReadMem(uint64_t address, uint32_t length, uint8_t* destination)
{
    if (length == 0 || !destination)
        return -1;
    const auto& memory = Instance().memory_;
    auto it = memory.upper_bound(address);
    if (it == memory.begin())
        return -1;
    --it;
    const uint64_t offset = address - it->first;
    // The read must fit in the one block found, because adjoining blocks are not joined.
    if (offset + length > static_cast<uint64_t>(it->second.size()))
        return -1;
    std::memcpy(destination, it->second.constData() + offset, length);
    return 0;
}

int FakeCoreHost::LogMessage(const char* text, int)
{
    Instance().log_.push_back(text ? text : "");
    return 0;
}

int FakeCoreHost::ReadFrameReg(const uint32_t* frameNo, uint32_t reg, uint32_t, uint64_t* value)
{
    if (!frameNo || !value)
        return -1;
    const auto& regs = Instance().frameRegs_;
    const auto it = regs.find({*frameNo, reg});
    if (it == regs.end())
        return -1;
    *value = it->second;
    return 0;
}
