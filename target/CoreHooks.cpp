/*
 * Holds the functions that the program's set-up installs for the plug-in host, and forwards the
 * host's calls to them. The script hooks sit in separate atomics and the device functions in one
 * struct under a mutex. Frame registers and the frame count are instead fetched from the
 * selected-frame source on each call, so nothing of them is kept here.
 */
#include "target/CoreHooks.h"

#include "foundation/HookRegistry.h"
#include "foundation/SysVars.h"
#include "target/SelectedFrame.h"

#include <atomic>

namespace {
// Installed once at start-up, read from the device thread and the user
// interface thread alike.
std::mutex g_deviceMutex;
// Copied whole under the mutex, so a reader cannot get a mix of old and new function pointers.
CoreDeviceAccess g_device;
std::atomic<bool (*)()> g_hasPrintInstAsm{nullptr};
std::atomic<bool (*)()> g_hasGetInstInfo{nullptr};
std::atomic<decltype(CoreScriptHooks::PrintInstAsm)> g_printInstAsm{nullptr};
std::atomic<decltype(CoreScriptHooks::GetInstInfo)> g_getInstInfo{nullptr};

[[maybe_unused]] const bool kRegistered =
    RegisterHook("SetCoreScriptHooks", [] { return g_hasPrintInstAsm.load() != nullptr; })
    && RegisterHook("SetCoreDeviceAccess", [] { return GetCoreDeviceAccess().readMemory != nullptr; });
} // namespace

void SetCoreScriptHooks(const CoreScriptHooks& hooks)
{
    // Each pointer is atomic by itself, but the four are not replaced as one unit. Storing a
    // default-constructed set makes both script calls answer -1 again.
    g_hasPrintInstAsm.store(hooks.HasPrintInstAsm);
    g_hasGetInstInfo.store(hooks.HasGetInstInfo);
    g_printInstAsm.store(hooks.PrintInstAsm);
    g_getInstInfo.store(hooks.GetInstInfo);
}

void SetCoreDeviceAccess(const CoreDeviceAccess& access)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_device = access;
}

CoreDeviceAccess GetCoreDeviceAccess()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Returns a copy, so the caller runs the device functions without holding this mutex.
    return g_device;
}

int CoreHookReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state)
{
    const auto reader = GetSelectedFrameSource().readFrameRegister;
    if (!reader || !value)
        return -1;
    // Gives the reader a place to write the state when the caller passes null for it.
    U8 localState = 1;
    const int rc = reader(frameNo, reg, value, state ? state : &localState);
    return rc;
}

int CoreHookPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity)
{
    // Each pointer is loaded once, so the one tested for null is also the one called, even if
    // another thread installs hooks in between.
    const auto has = g_hasPrintInstAsm.load();
    const auto call = g_printInstAsm.load();
    // The script is only asked when one defines the function.
    if (!has || !call || !has())
        return -1;
    return call(address, size, mode, flag, buffer, capacity);
}

int CoreHookGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info)
{
    const auto has = g_hasGetInstInfo.load();
    const auto call = g_getInstInfo.load();
    if (!has || !call || !info || !has())
        return -1;
    return call(address, size, mode, flag, info);
}

U32 CoreHookFrameCount()
{
    U32 frames = 0;
    // The preference counts only when no reader is installed. A reader that answers 0 leads to 1
    // frame, not to the preference.
    if (const auto reader = GetSelectedFrameSource().frameCount)
        frames = reader();
    else if (const SysVarEntry* entry = SysVarAt(PREF_CALLSTACK_DEPTH_LIMIT))
        frames = static_cast<U32>(SysVarValue(entry));
    return frames ? frames : 1;
}
