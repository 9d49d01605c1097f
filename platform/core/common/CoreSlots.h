#pragma once
// The 41 operations of a core support plug-in's CORE_PLUGIN_API table, in
// table order. Each plug-in defines them all in its own namespace; declaring
// them from the table's own entry types and filling the table from the same
// list keeps every plug-in in step with the contract.
#include <type_traits>

#include "platform/core/CorePluginApi.h"

#define QUELT_CORE_SLOTS(X)                                                                                            \
    X(Init) X(Deinit) X(Reconfigure) X(ReadRegs) X(WriteRegs) X(ReadSysReg) X(WriteSysReg) X(GetVectorCatchInfo)   \
    X(SetVectorCatch) X(GetStaticCoreInfo) X(GetRegGroupMode) X(GetDisasmState) X(GetBPTypeFlags) X(UnwindFrame)   \
    X(AnalyzeInst) X(GetProbeRegIndex) X(GetModeName) X(GetCoreText) X(GetRegFileName) X(GetFrameText)             \
    X(GetInstEncoding) X(GetInstText) X(GetDataEncoding) X(GetDataText) X(GetEventHandlerText)                     \
    X(GetMappingSymbolPrefix) X(ClassifyMappingSymbol) X(IsVectorHandler) X(GetElfByteOrder) X(IsElfCompatible)    \
    X(GetBaseTypeInfo) X(AfterTargetConnect) X(BeforeTargetDisconnect) X(AfterTargetReset) X(AfterTargetHalt)      \
    X(BeforeTargetResume) X(InitSemihosting) X(ResetSemihosting) X(CheckSemihostingHalt) X(SemihostingDone)        \
    X(GetSemihostingHaltText)

// A slot declared with exactly the type of its table entry.
#define QUELT_DECLARE_CORE_SLOT(name) std::remove_pointer_t<decltype(CORE_PLUGIN_API::name)> name;

// Inside a function with a CORE_PLUGIN_API* api: points the entry at the slot.
#define QUELT_SET_CORE_SLOT(name) api->name = name;

// The four CORE_PLUGIN_* entry points: the only symbols a plug-in shows.
#define QUELT_EXPORT extern "C" __attribute__((visibility("default")))
