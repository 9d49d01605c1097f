/*
 * Turns a core id into a small model of an Arm core and answers register questions from it.
 * ModelOfCore builds the model; the other functions take it as input and keep no state of their
 * own. Register numbers and probe indexes agree up to 22 and part ways for the floating-point
 * registers, which is why ProbeIndexOf has to translate.
 */
#include "platform/core/arm/ArmCoreModel.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace armcore {

namespace {
constexpr std::uint32_t kFamilyCortexM = 14;

struct NamedReg {
    const char* name;
    std::uint32_t probe;
};
// Two names for one register are separate rows, such as SP and R13 for index 13. A match still has
// to be checked against the model.
constexpr NamedReg kSpecialRegs[] = {
    {"R0", 0}, {"R1", 1}, {"R2", 2}, {"R3", 3}, {"R4", 4}, {"R5", 5}, {"R6", 6}, {"R7", 7},
    {"R8", 8}, {"R9", 9}, {"R10", 10}, {"R11", 11}, {"R12", 12}, {"SP", 13}, {"R13", 13},
    {"LR", 14}, {"R14", 14}, {"PC", 15}, {"R15", 15}, {"xPSR", 16}, {"MSP", 17}, {"PSP", 18},
    {"PRIMASK", 19}, {"BASEPRI", 20}, {"FAULTMASK", 21}, {"CONTROL", 22},
};
} // namespace

// The top byte of the id is the family and the byte below it the core: 0x0E040000 gives family 14
// and core 4, a Cortex-M4 with FPU. An unlisted Cortex-M number keeps the defaults, so no FPU.
ArmCoreModel ModelOfCore(std::uint32_t coreId)
{
    ArmCoreModel model;
    if (CORE_ID_FAMILY(coreId) != kFamilyCortexM) {
        model.mprofile = false;
        model.name = "ARM";
        return model;
    }
    switch ((coreId >> 16) & 0xFF) {
    case 0: model.name = "Cortex-M0"; model.regFile = "ARMv6-M.xml"; break;
    case 1: model.name = "Cortex-M1"; model.regFile = "ARMv6-M.xml"; break;
    case 3: model.name = "Cortex-M3"; model.regFile = "ARMv7-M.xml"; break;
    case 4: model.name = "Cortex-M4"; model.fpu = true; model.regFile = "ARMv7-M-FPU.xml"; break;
    case 7: model.name = "Cortex-M7"; model.fpu = true; model.regFile = "ARMv7-M-FPU.xml"; break;
    case 23: model.name = "Cortex-M23"; model.regFile = "ARMv8-M.xml"; break;
    case 33: model.name = "Cortex-M33"; model.regFile = "ARMv8-M.xml"; break;
    default: model.name = "Cortex-M"; break;
    }
    return model;
}

// One past the highest register number, not how many registers exist: 97 with an FPU, although 23
// to 63 are unused and ProbeIndexOf answers -1 for them.
std::uint32_t RegisterCount(const ArmCoreModel& model)
{
    return model.fpu ? kRegFPSCR + 1 : kRegControl + 1;
}

std::uint32_t MaxProbeIndex(const ArmCoreModel& model)
{
    return model.fpu ? kProbeFPSCR : kRegControl;
}

// S5 is register 69 and becomes probe index 23 + 5 = 28; S31 becomes 54, right below FPSCR at 55.
int ProbeIndexOf(const ArmCoreModel& model, std::uint32_t reg)
{
    if (reg <= kRegControl)
        return model.mprofile || reg <= kRegXPSR ? static_cast<int>(reg) : -1;
    if (model.fpu && reg >= kRegS0 && reg < kRegS0 + 32)
        return static_cast<int>(kProbeS0 + (reg - kRegS0));
    if (model.fpu && reg == kRegFPSCR)
        return static_cast<int>(kProbeFPSCR);
    return -1;
}

bool IsValidProbeIndex(const ArmCoreModel& model, std::uint32_t index)
{
    if (!model.mprofile)
        return index <= kRegXPSR;
    return index <= MaxProbeIndex(model);
}

// A listed name that the core lacks gives -1 just like an unknown one. S12 is 35 with an FPU and
// -1 without.
int ProbeIndexOfName(const ArmCoreModel& model, const char* name)
{
    if (!name)
        return -1;
    for (const NamedReg& r : kSpecialRegs) {
        if (strcasecmp(r.name, name) == 0)
            return IsValidProbeIndex(model, r.probe) ? static_cast<int>(r.probe) : -1;
    }
    if (model.fpu) {
        if (strcasecmp(name, "FPSCR") == 0)
            return static_cast<int>(kProbeFPSCR);
        if ((name[0] == 'S' || name[0] == 's') && name[1] >= '0' && name[1] <= '9') {
            const int n = std::atoi(name + 1);
            if (n >= 0 && n < 32 && std::strlen(name) <= 3)
                return static_cast<int>(kProbeS0) + n;
        }
    }
    return -1;
}

void FillStaticInfo(const ArmCoreModel& model, CoreStaticInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    info->DefaultPointerSize = 4;
    info->AddressSize = 4;
    info->RegCount = RegisterCount(model);
    info->RegSize = 4;
    info->PCRegSize = 4;
    info->SPRegSize = 4;
    info->InstAlignment = 2;
    info->MinInstLength = 2;
    info->MaxInstLength = 4;
    info->MaxMnemonicLength = 10;
    info->MaxProbeRegIndex = MaxProbeIndex(model);
    // An exception's entry stacks xPSR with the core registers.
    info->MaxUnwindRegIndex = model.mprofile ? kRegXPSR : kRegPC;
    info->SPRegIndex = kRegSP;
    info->PCRegIndex = kRegPC;
}

} // namespace armcore
