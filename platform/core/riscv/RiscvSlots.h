#pragma once
// The operations of the RISC-V plug-in's CORE_PLUGIN_API table:
// RiscvPlugin.cpp (set-up, description, program checks), RiscvInstSlots.cpp
// (instructions, data items), RiscvTargetSlots.cpp (registers, semihosting).
#include <cstdint>

#include "platform/core/CorePluginApi.h"

namespace riscvcore {

int AnalyzeInst(std::uint32_t mode, std::uint64_t address, INST_INFO* info);
int GetInstText(std::uint32_t mode, std::uint64_t address, std::uint8_t size, char* buffer, std::uint32_t capacity);
int GetInstEncoding(std::uint32_t mode, std::uint64_t address, std::uint8_t size, char* buffer,
                    std::uint32_t capacity);
int GetDataEncoding(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity);
int GetDataText(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity);
std::uint32_t GetBPTypeFlags(std::uint32_t mode, std::uint64_t address, std::uint32_t, std::uint32_t);
int GetModeName(std::uint32_t mode, char* buffer, std::uint32_t capacity);

int ReadRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
             std::uint8_t* states);
int WriteRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, const std::uint64_t* values,
              std::uint8_t* unused);
int ReadSysReg(const char* name, std::uint32_t size, std::uint64_t* value);
int WriteSysReg(const char* name, std::uint32_t size, const std::uint64_t* value);
int GetProbeRegIndex(std::uint32_t reg);
int GetVectorCatchInfo(int entry, CORE_VECTOR_CATCH_INFO* info);
int SetVectorCatch(std::uint32_t mask);

int InitSemihosting(const char* settings);
int ResetSemihosting();
int CheckSemihostingHalt(std::uint64_t pc, std::uint64_t* operation, std::uint64_t* parameter, std::uint32_t);
int SemihostingDone(std::uint64_t result);
const char* GetSemihostingHaltText();

} // namespace riscvcore
