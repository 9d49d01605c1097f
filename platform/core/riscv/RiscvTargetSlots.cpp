// Register access and semihosting of the RISC-V plug-in, through the probe
// library.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"
#include "platform/core/common/ProbeRegisters.h"
#include "platform/core/riscv/RiscvPluginState.h"
#include "platform/core/riscv/RiscvSlots.h"

namespace riscvcore {

namespace {

// Stands for a halt without a PC; CheckSemihostingHalt then skips its look at memory.
constexpr std::uint64_t kNoPc = ~std::uint64_t(0);
// The semihosting trap: an EBREAK between two hints that mark it.
constexpr std::uint32_t kSemihostEntry = 0x01F01013u; // slli x0, x0, 0x1f
constexpr std::uint32_t kEbreak = 0x00100073u;
constexpr std::uint32_t kSemihostExit = 0x40705013u;  // srai x0, x0, 7

bool IsValidIndex(std::uint32_t index)
{
    // Accepts 0-32 and the CSR range 0x1000-0x1FFF; the gap between them is refused.
    return index < kRegCount || (index >= kRegCsrBase && index <= kRegCsrLast);
}

std::uint64_t RegisterMask()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Cuts values to the register width: on a 32-bit core 0xFFFFFFFF80000000 becomes 0x80000000.
    return s.xlen == 64 ? ~std::uint64_t(0) : 0xFFFFFFFFu;
}

// Register index of a name: ABI or numeric register names, "pc", CSR names
// or CSR numbers.
int IndexOfName(const char* name)
{
    if (!name || !*name)
        return -1;
    if (strcasecmp(name, "pc") == 0)
        return static_cast<int>(kRegPC);
    // The second ABI name of s0, which is x8.
    if (strcasecmp(name, "fp") == 0)
        return 8;
    for (unsigned r = 0; r < 32; ++r) {
        if (strcasecmp(name, RvRegName(r, false)) == 0 || strcasecmp(name, RvRegName(r, true)) == 0)
            return static_cast<int>(r);
    }
    const int csr = RvCsrNumber(name);
    if (csr >= 0)
        return static_cast<int>(kRegCsrBase) + csr;
    // A bare number means a CSR, not a core register: 0x300 becomes index 0x1300, and 5 is CSR 5
    // rather than x5. Above 0xFFF the index would pass kRegCsrLast.
    std::uint64_t number = 0;
    if (coreplugin::ParseNumber(name, &number) && number <= 0xFFF)
        return static_cast<int>(kRegCsrBase + number);
    return -1;
}

std::uint32_t ReadWord(const std::uint8_t* p)
{
    // Little-endian whatever the host: bytes 73 00 10 00 give 0x00100073. The top byte is cast
    // first because shifting it as an int would reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

int ReadRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
             std::uint8_t* states)
{
    return coreplugin::ReadProbeRegs(count, indexes, byteSize, values, states, IsValidIndex);
}

int WriteRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, const std::uint64_t* values,
              std::uint8_t*)
{
    return coreplugin::WriteProbeRegs(count, indexes, byteSize, values, IsValidIndex);
}

int ReadSysReg(const char* name, std::uint32_t size, std::uint64_t* value)
{
    if (!value || size < 4)
        return -1;
    *value = 0;
    // The value is already 0 here, so an unknown name still leaves it defined.
    const int index = IndexOfName(name);
    if (index < 0)
        return -1;
    return coreplugin::ReadProbeReg(static_cast<std::uint32_t>(index), value) ? 0 : -1;
}

int WriteSysReg(const char* name, std::uint32_t size, const std::uint64_t* value)
{
    if (!value || size < 4)
        return -1;
    const int index = IndexOfName(name);
    if (index < 0)
        return -1;
    return coreplugin::WriteProbeReg(static_cast<std::uint32_t>(index), *value & RegisterMask()) ? 0 : -1;
}

int GetProbeRegIndex(std::uint32_t reg)
{
    return IsValidIndex(reg) ? static_cast<int>(reg) : -1;
}

int GetVectorCatchInfo(int, CORE_VECTOR_CATCH_INFO* info)
{
    // The core halts on exceptions through its trigger module, not a catch
    // register: no entries.
    return info ? -1 : 0;
}

int SetVectorCatch(std::uint32_t mask)
{
    return mask == 0 ? 0 : -1;
}

int InitSemihosting(const char* settings)
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.semihost.Parse(settings ? settings : "");
    s.semihostEnabled = true;
    // A request still open from before is forgotten; SemihostingDone then returns -1 for it.
    s.pendingTrap = 0;
    return 0;
}

int ResetSemihosting()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.semihost.Clear();
    s.semihostEnabled = false;
    s.pendingTrap = 0;
    return 0;
}

// Recognises a semihosting halt and fetches its request, the operation from a0 and the parameter
// from a1. CORE_SEMIHOST_REQUEST leaves pendingTrap set for SemihostingDone, which completes the
// exchange.
int CheckSemihostingHalt(std::uint64_t pc, std::uint64_t* operation, std::uint64_t* parameter, std::uint32_t)
{
    if (!operation || !parameter)
        return CORE_SEMIHOST_NONE;
    RiscvPluginState& s = RvState();
    std::uint64_t modeBkpt;
    {
        // The lock ends with this block: host accesses follow, and RegisterMask takes the same
        // non-recursive mutex, so holding on to it would deadlock.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pendingTrap = 0;
        if (!s.semihostEnabled)
            return CORE_SEMIHOST_NONE;
        modeBkpt = s.semihost.Number("ModeBKPT", 0);
    }
    int kind = 1;
    if (pc != kNoPc) {
        std::uint8_t bytes[12] = {};
        // The window starts one instruction before the PC: with the EBREAK at 0x104 it covers
        // 0x100-0x10B, all three words of the sequence. A PC below 4 would make the subtraction
        // wrap.
        if (pc < 4 || !coreplugin::HostReadMem(pc - 4, sizeof(bytes), bytes))
            return CORE_SEMIHOST_NONE;
        if (ReadWord(bytes) != kSemihostEntry || ReadWord(bytes + 4) != kEbreak || ReadWord(bytes + 8) != kSemihostExit)
            return CORE_SEMIHOST_NONE;
        // With ModeBKPT 1 the sequence is recognised but a0 and a1 are not read, and no request
        // becomes pending.
        if (modeBkpt == 1)
            return CORE_SEMIHOST_CONTINUE;
        if (modeBkpt != 0)
            return CORE_SEMIHOST_NONE;
        kind = 2;
    }
    const std::uint32_t indexes[2] = {kRegA0, kRegA1};
    std::uint64_t values[2] = {};
    std::uint8_t states[2] = {1, 1};
    if (coreplugin::ReadProbeRegs(2, indexes, sizeof(values), values, states, IsValidIndex) != 0)
        return CORE_SEMIHOST_NONE;
    const std::uint64_t mask = RegisterMask();
    *operation = values[0] & mask;
    *parameter = values[1] & mask;
    // Recorded last, so a failed register read leaves nothing pending and SemihostingDone has
    // nothing to answer.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pendingTrap = kind;
    return CORE_SEMIHOST_REQUEST;
}

int SemihostingDone(std::uint64_t result)
{
    RiscvPluginState& s = RvState();
    int kind;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Taken and cleared under one lock, so a second call for the same request fails instead of
        // moving the PC twice.
        kind = s.pendingTrap;
        s.pendingTrap = 0;
    }
    if (kind == 0)
        return -1;
    const std::uint64_t mask = RegisterMask();
    if (!coreplugin::WriteProbeReg(kRegA0, result & mask))
        return -1;
    if (kind != 2)
        return 0;
    std::uint64_t pc = 0;
    if (!coreplugin::ReadProbeReg(kRegPC, &pc))
        return -1;
    // Moves from the EBREAK to the exit marker, for example from 0x104 to 0x108; left in place,
    // the PC would run into the same EBREAK again. Kind 1 returned above with the PC untouched.
    return coreplugin::WriteProbeReg(kRegPC, (pc + 4) & mask) ? 0 : -1;
}

const char* GetSemihostingHaltText()
{
    return nullptr;
}

} // namespace riscvcore
