// Register access, vector catch and the session hooks of the Arm plug-in.
// Everything reaches the target through the probe library.
#include <strings.h>

#include <cstring>

#include "platform/core/arm/ArmPluginState.h"
#include "platform/core/arm/ArmSlots.h"
#include "platform/core/common/ProbeLink.h"
#include "platform/core/common/ProbeRegisters.h"

namespace armcore {

namespace {

struct MappedReg {
    const char* name;
    std::uint32_t address;
};
// System control block and debug registers of the M profile.
constexpr MappedReg kMappedRegs[] = {
    {"CPUID", 0xE000ED00u}, {"ICSR", 0xE000ED04u}, {"VTOR", 0xE000ED08u}, {"AIRCR", 0xE000ED0Cu},
    {"SCR", 0xE000ED10u},   {"CCR", 0xE000ED14u},  {"SHCSR", 0xE000ED24u}, {"CFSR", 0xE000ED28u},
    {"HFSR", 0xE000ED2Cu},  {"DFSR", 0xE000ED30u}, {"MMFAR", 0xE000ED34u}, {"BFAR", 0xE000ED38u},
    {"DHCSR", 0xE000EDF0u}, {"DEMCR", 0xE000EDFCu},
};

struct PsrView {
    const char* name;
    std::uint32_t mask;
};
// The three views of xPSR that the architecture names separately.
constexpr PsrView kPsrViews[] = {
    {"APSR", 0xF80F0000u},
    {"IPSR", 0x000001FFu},
    {"EPSR", 0x0700FC00u},
};

constexpr std::uint32_t kDemcrAddress = 0xE000EDFCu;
// DEMCR vector catch bits: VC_CORERESET and VC_MMERR .. VC_HARDERR.
constexpr std::uint32_t kDemcrVectorCatchBits = 0x000007F1u;

// The position in kVectorCatches is the bit number in the host's mask, while the field named bit
// is the position in DEMCR. Reordering the table would change the meaning of masks already stored.
struct VectorCatch {
    std::uint32_t bit;
    const char* name;
    const char* description;
};
constexpr VectorCatch kVectorCatches[] = {
    {0, "Reset", "Halt on the first instruction after a core reset"},
    {4, "MemManage", "Halt on a memory management fault"},
    {5, "NoCoprocessor", "Halt on a usage fault by a coprocessor access"},
    {6, "CheckError", "Halt on a usage fault by a checking error (unaligned access, division by zero)"},
    {7, "StateError", "Halt on a usage fault by a state error (undefined instruction, invalid state)"},
    {8, "BusFault", "Halt on a bus fault"},
    {9, "InterruptError", "Halt on a fault during exception entry or return"},
    {10, "HardFault", "Halt on a hard fault"},
};
constexpr int kVectorCatchCount = static_cast<int>(sizeof(kVectorCatches) / sizeof(kVectorCatches[0]));

// Copies the model under the lock. Functions that also need the mutex themselves call this first
// or after releasing it, because the mutex is not recursive.
ArmCoreModel Model()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.model;
}

// Ignores case and returns a pointer into the static table, or null. Callers ask for M-profile
// models alone, as the addresses belong to that profile.
const MappedReg* FindMapped(const char* name)
{
    for (const MappedReg& r : kMappedRegs) {
        if (strcasecmp(r.name, name) == 0)
            return &r;
    }
    return nullptr;
}

// Writes the mask into DEMCR; 0 when done or when no target is connected
// (the hooks after connect and reset write it then).
int ApplyVectorCatch(std::uint32_t mask)
{
    // Without an M-profile DEMCR there is nothing to write, so an empty mask succeeds and another
    // one fails.
    if (!Model().mprofile)
        return mask == 0 ? 0 : -1;
    const coreplugin::ProbeApi* probe = coreplugin::Probe();
    if (!probe || !probe->IsConnected())
        return 0;
    std::uint32_t demcr = 0;
    std::uint8_t state = 1;
    // Success takes both one word read and a state of 0. Going on with a failed read would write
    // back a made-up DEMCR.
    if (probe->ReadMemU32(kDemcrAddress, 1, &demcr, &state) != 1 || state != 0)
        return -1;
    // The catch bits are cleared and set anew while the other DEMCR bits keep their values, as
    // they control unrelated debug features.
    demcr &= ~kDemcrVectorCatchBits;
    // Translates table positions into DEMCR bits: mask 0x81 selects entries 0 and 7, which set
    // bits 0 and 10, so 0x401 is merged in.
    for (int i = 0; i < kVectorCatchCount; ++i) {
        if (mask & (1u << i))
            demcr |= 1u << kVectorCatches[i].bit;
    }
    return probe->WriteU32(kDemcrAddress, demcr) == 0 ? 0 : -1;
}

} // namespace

// The model is fetched once, and the check for valid indexes works on that copy instead of locking
// again for each register.
int ReadRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
             std::uint8_t* states)
{
    const ArmCoreModel model = Model();
    return coreplugin::ReadProbeRegs(count, indexes, byteSize, values, states,
                                     [&](std::uint32_t i) { return IsValidProbeIndex(model, i); });
}

int WriteRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, const std::uint64_t* values,
              std::uint8_t*)
{
    const ArmCoreModel model = Model();
    return coreplugin::WriteProbeRegs(count, indexes, byteSize, values,
                                      [&](std::uint32_t i) { return IsValidProbeIndex(model, i); });
}

// Resolves a name in three steps: a register the probe knows by index, a view of xPSR, then a
// memory-mapped register on M-profile cores. The value is set to 0 before the lookup, so an
// unknown name leaves 0 along with the -1.
int ReadSysReg(const char* name, std::uint32_t size, std::uint64_t* value)
{
    if (!name || !value || size < 4)
        return -1;
    *value = 0;
    const ArmCoreModel model = Model();
    const int index = ProbeIndexOfName(model, name);
    if (index >= 0)
        return coreplugin::ReadProbeReg(static_cast<std::uint32_t>(index), value) ? 0 : -1;
    // The views are no registers of their own: xPSR is read once and masked. An xPSR of 0x61000003
    // reads as 3 through IPSR.
    for (const PsrView& v : kPsrViews) {
        if (strcasecmp(v.name, name) == 0) {
            std::uint64_t psr = 0;
            if (!coreplugin::ReadProbeReg(kProbeXPSR, &psr))
                return -1;
            *value = psr & v.mask;
            return 0;
        }
    }
    const MappedReg* mapped = model.mprofile ? FindMapped(name) : nullptr;
    const coreplugin::ProbeApi* probe = coreplugin::Probe();
    if (!mapped || !probe)
        return -1;
    std::uint32_t word = 0;
    std::uint8_t state = 1;
    if (probe->ReadMemU32(mapped->address, 1, &word, &state) != 1 || state != 0)
        return -1;
    *value = word;
    return 0;
}

// Follows the lookup of ReadSysReg without the xPSR views, so a view name that ProbeIndexOfName
// does not resolve ends in -1. Mapped registers take the low 32 bits of the value.
int WriteSysReg(const char* name, std::uint32_t size, const std::uint64_t* value)
{
    if (!name || !value || size < 4)
        return -1;
    const ArmCoreModel model = Model();
    const int index = ProbeIndexOfName(model, name);
    if (index >= 0)
        return coreplugin::WriteProbeReg(static_cast<std::uint32_t>(index), *value) ? 0 : -1;
    const MappedReg* mapped = model.mprofile ? FindMapped(name) : nullptr;
    const coreplugin::ProbeApi* probe = coreplugin::Probe();
    if (!mapped || !probe)
        return -1;
    return probe->WriteU32(mapped->address, static_cast<std::uint32_t>(*value)) == 0 ? 0 : -1;
}

int GetProbeRegIndex(std::uint32_t reg)
{
    return ProbeIndexOf(Model(), reg);
}

// Reports the modes that GetModeName can name. If xPSR cannot be read, the result falls back to
// 0x10, Thread mode, and the call still returns 0.
int GetRegGroupMode(std::uint32_t* mode)
{
    if (!mode)
        return -1;
    if (!Model().mprofile) {
        *mode = INST_MODE_ARM;
        return 0;
    }
    // Handler mode while an exception is active (IPSR not 0).
    std::uint64_t psr = 0;
    *mode = coreplugin::ReadProbeReg(kProbeXPSR, &psr) && (psr & 0x1FF) ? 0x11 : 0x10;
    return 0;
}

// With a null info it returns the number of entries, so a host can ask for the count first and
// then fetch entries from 0 up to it. Other profiles have a count of 0, which makes each entry out
// of range.
int GetVectorCatchInfo(int entry, CORE_VECTOR_CATCH_INFO* info)
{
    const int count = Model().mprofile ? kVectorCatchCount : 0;
    if (!info)
        return count;
    if (entry < 0 || entry >= count)
        return -1;
    std::memset(info, 0, sizeof(*info));
    info->Index = static_cast<std::uint32_t>(entry);
    {
        ArmPluginState& s = ArmState();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Mask is the whole requested mask, not this entry's bit, and shows what was asked for
        // rather than what DEMCR holds.
        info->Mask = s.vectorCatchMask;
    }
    info->Bit = kVectorCatches[entry].bit;
    info->Name = kVectorCatches[entry].name;
    info->Description = kVectorCatches[entry].description;
    return 0;
}

int SetVectorCatch(std::uint32_t mask)
{
    const int count = Model().mprofile ? kVectorCatchCount : 0;
    // Eight entries give 0xFF. For other profiles valid is 0, so a mask other than 0 is refused
    // before anything is stored.
    const std::uint32_t valid = count ? (1u << count) - 1 : 0;
    if (mask & ~valid)
        return -1;
    {
        // The mask is stored before it is written to the target and stays stored if that write
        // fails, so the connect and reset hooks can apply it later. The block ends the lock
        // because ApplyVectorCatch takes it again through Model.
        ArmPluginState& s = ArmState();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.vectorCatchMask = mask;
    }
    return ApplyVectorCatch(mask);
}

// Writes the stored catches to the newly connected target. A failed write is not reported; the
// hook returns 0 either way.
int AfterTargetConnect(int)
{
    ArmPluginState& s = ArmState();
    std::uint32_t mask;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        mask = s.vectorCatchMask;
    }
    // With no catches requested DEMCR is left untouched, so catch bits that are already set on the
    // target stay set.
    if (mask)
        ApplyVectorCatch(mask);
    return 0;
}

int BeforeTargetDisconnect(int)
{
    return 0;
}

int AfterTargetReset(int scriptDefinesHandler)
{
    // A reset clears DEMCR on a real core: write the catches again.
    return AfterTargetConnect(scriptDefinesHandler);
}

// Nothing needs doing on a halt: register and mode queries read the probe when asked, so no cached
// values have to be refreshed here.
int AfterTargetHalt(int)
{
    return 0;
}

int BeforeTargetResume(int)
{
    return 0;
}

} // namespace armcore
