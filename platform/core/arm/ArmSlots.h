#pragma once
// The operations of the Arm plug-in's CORE_PLUGIN_API table, by topic:
// ArmPlugin.cpp (set-up, description, program checks), ArmInstSlots.cpp
// (instructions, data items, mapping symbols), ArmTargetSlots.cpp
// (registers, vector catch, event hooks), ArmSemihosting.cpp.
#include <cstdint>

#include "platform/core/CorePluginApi.h"

namespace armcore {

// Instructions and items.
int AnalyzeInst(std::uint32_t mode, std::uint64_t address, INST_INFO* info);
int GetInstText(std::uint32_t mode, std::uint64_t address, std::uint8_t size, char* buffer, std::uint32_t capacity);
int GetInstEncoding(std::uint32_t mode, std::uint64_t address, std::uint8_t size, char* buffer,
                    std::uint32_t capacity);
int GetDataEncoding(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity);
int GetDataText(std::uint64_t address, std::uint32_t size, char* buffer, std::uint32_t capacity);
int GetMappingSymbolPrefix(char* buffer, std::uint32_t capacity);
int ClassifyMappingSymbol(const char* name, std::uint8_t* kind, char* buffer, std::uint32_t capacity);
int IsVectorHandler(std::uint64_t address, std::uint64_t vectorTable, std::uint8_t* isHandler);
std::uint32_t GetBPTypeFlags(std::uint32_t mode, std::uint64_t address, std::uint32_t, std::uint32_t);
int GetModeName(std::uint32_t mode, char* buffer, std::uint32_t capacity);

// Registers and target.
int ReadRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
             std::uint8_t* states);
int WriteRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, const std::uint64_t* values,
              std::uint8_t* unused);
int ReadSysReg(const char* name, std::uint32_t size, std::uint64_t* value);
int WriteSysReg(const char* name, std::uint32_t size, const std::uint64_t* value);
int GetProbeRegIndex(std::uint32_t reg);
int GetRegGroupMode(std::uint32_t* mode);
int GetVectorCatchInfo(int entry, CORE_VECTOR_CATCH_INFO* info);
int SetVectorCatch(std::uint32_t mask);
int AfterTargetConnect(int scriptDefinesHandler);
int BeforeTargetDisconnect(int scriptDefinesHandler);
int AfterTargetReset(int scriptDefinesHandler);
int AfterTargetHalt(int scriptDefinesHandler);
int BeforeTargetResume(int scriptDefinesHandler);

// Semihosting.
int InitSemihosting(const char* settings);
int ResetSemihosting();
int CheckSemihostingHalt(std::uint64_t pc, std::uint64_t* operation, std::uint64_t* parameter, std::uint32_t);
int SemihostingDone(std::uint64_t result);
const char* GetSemihostingHaltText();

} // namespace armcore
