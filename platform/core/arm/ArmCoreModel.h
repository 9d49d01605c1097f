#pragma once
// What the Arm plug-in knows of a core from its core id: profile, FPU, name,
// and the register numbering it exposes.
//
// Core register numbers follow the debug information (DWARF for Arm):
// r0-r15 = 0-15, S0-S31 = 64-95. The special registers have no DWARF
// number; they get 16-22 (xPSR, MSP, PSP, PRIMASK, BASEPRI, FAULTMASK,
// CONTROL) and FPSCR 96. Register indexes towards the host (the "probe"
// indexes of ReadRegs) are the probe library's Cortex-M indexes, so that
// 0-22 map to themselves.
#include <cstdint>

#include "platform/core/CorePluginApi.h"

namespace armcore {

struct ArmCoreModel {
    bool mprofile = true;
    bool fpu = false;
    const char* name = "Cortex-M";
    // The CPU register set description file of the architecture.
    const char* regFile = "Cortex-M.xml";
};

ArmCoreModel ModelOfCore(std::uint32_t coreId);

constexpr std::uint32_t kRegSP = 13;
constexpr std::uint32_t kRegLR = 14;
constexpr std::uint32_t kRegPC = 15;
constexpr std::uint32_t kRegXPSR = 16;
constexpr std::uint32_t kRegPSP = 18;
constexpr std::uint32_t kRegControl = 22;
constexpr std::uint32_t kRegS0 = 64;
constexpr std::uint32_t kRegFPSCR = 96;

// Probe indexes (the probe library's Cortex-M numbering).
constexpr std::uint32_t kProbeXPSR = 16;
constexpr std::uint32_t kProbeS0 = 23;
constexpr std::uint32_t kProbeFPSCR = 55;

std::uint32_t RegisterCount(const ArmCoreModel& model);
std::uint32_t MaxProbeIndex(const ArmCoreModel& model);

// Probe index of a core register number, -1 when the core has no such register.
int ProbeIndexOf(const ArmCoreModel& model, std::uint32_t reg);
bool IsValidProbeIndex(const ArmCoreModel& model, std::uint32_t index);

// Probe index of a special register name (xPSR, MSP, ..., not case-sensitive),
// -1 when unknown.
int ProbeIndexOfName(const ArmCoreModel& model, const char* name);

void FillStaticInfo(const ArmCoreModel& model, CoreStaticInfo* info);

} // namespace armcore
