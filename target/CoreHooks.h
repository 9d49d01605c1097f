#pragma once
// What the core support plug-in host needs of layers that sit above the
// core module: the device's memory and thread, the call stack's register
// read of an unwound frame (through the selected-frame source) and the
// disassembly support script's two instruction functions. The program's
// set-up installs them; until then the script hooks answer "not handled"
// (-1) and the plug-in falls back to its own answers, and without the
// device no target memory is read.
#include "foundation/MessageLog.h"
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

#include <mutex>

// Script function probes and calls of a loaded disassembly support script.
// The "has" probes tell whether any script defines the function; the calls
// return the script's answer (0 or more = handled, negative = not handled).
struct CoreScriptHooks {
    bool (*HasPrintInstAsm)() = nullptr;
    bool (*HasGetInstInfo)() = nullptr;
    int (*PrintInstAsm)(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity) = nullptr;
    int (*GetInstInfo)(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info) = nullptr;
};

void SetCoreScriptHooks(const CoreScriptHooks& hooks);

// The device session as the plug-in host uses it.
struct CoreDeviceAccess {
    // The device thread's lock (the plug-in is swapped only while the
    // device thread is between batches); null without a device.
    std::recursive_mutex* (*threadLock)() = nullptr;
    // Whether the caller runs on the device thread.
    bool (*onDeviceThread)() = nullptr;
    // Reads target memory at once; the count read, negative when the device
    // cannot reach the memory now.
    int (*readMemory)(U64 address, const char* zone, U32 length, U8* destination) = nullptr;
    // Hands a message to the device's event queue (from the device thread).
    int (*postLogMessage)(const char* text, MSG_FLAGS flags) = nullptr;
};
void SetCoreDeviceAccess(const CoreDeviceAccess& access);
CoreDeviceAccess GetCoreDeviceAccess();

// The calls the host makes. Without an installed hook each answers -1.
int CoreHookReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state);
int CoreHookPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity);
int CoreHookGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info);
// Frames of the call-frame register cache: the selected-frame source's
// answer, else the call stack depth preference; at least 1.
U32 CoreHookFrameCount();
