#pragma once
// What the core support plug-in host needs of layers that sit above the
// target access layer: the call stack's register read of an unwound frame
// and the disassembly support script's two instruction functions. Those
// layers install their functions here when they start; until then every
// hook answers "not handled" (-1) and the plug-in falls back to its own
// answers.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

// The register's value in a call frame as the call stack reads it: 0 with
// the value and its state (0 = known), negative when the frame or register
// is unknown.
using CoreFrameRegisterReader = int (*)(U32 frameNo, U32 reg, U64* value, U8* state);

// Script function probes and calls of a loaded disassembly support script.
// The "has" probes tell whether any script defines the function; the calls
// return the script's answer (0 or more = handled, negative = not handled).
struct CoreScriptHooks {
    bool (*HasPrintInstAsm)() = nullptr;
    bool (*HasGetInstInfo)() = nullptr;
    int (*PrintInstAsm)(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity) = nullptr;
    int (*GetInstInfo)(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info) = nullptr;
};

void SetCoreFrameRegisterReader(CoreFrameRegisterReader reader);
void SetCoreScriptHooks(const CoreScriptHooks& hooks);
// The number of frames the call stack unwinds at most, for the size of the
// call-frame register cache; the call stack installs its own reader.
using CoreFrameCountReader = U32 (*)();
void SetCoreFrameCountReader(CoreFrameCountReader reader);

// The calls the host makes. Without an installed hook each answers -1.
int CoreHookReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state);
int CoreHookPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity);
int CoreHookGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info);
// Frames of the call-frame register cache: the installed reader's answer,
// else the call stack depth preference; at least 1.
U32 CoreHookFrameCount();
