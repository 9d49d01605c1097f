#include "target/CoreHooks.h"

#include "foundation/SysVars.h"

#include <atomic>

namespace {
// Installed once at start-up, read from the device thread and the user
// interface thread alike.
std::atomic<CoreFrameRegisterReader> g_frameRegisterReader{nullptr};
std::atomic<CoreFrameCountReader> g_frameCountReader{nullptr};
std::atomic<bool (*)()> g_hasPrintInstAsm{nullptr};
std::atomic<bool (*)()> g_hasGetInstInfo{nullptr};
std::atomic<decltype(CoreScriptHooks::PrintInstAsm)> g_printInstAsm{nullptr};
std::atomic<decltype(CoreScriptHooks::GetInstInfo)> g_getInstInfo{nullptr};
} // namespace

void SetCoreFrameRegisterReader(CoreFrameRegisterReader reader)
{
    g_frameRegisterReader.store(reader);
}

void SetCoreScriptHooks(const CoreScriptHooks& hooks)
{
    g_hasPrintInstAsm.store(hooks.HasPrintInstAsm);
    g_hasGetInstInfo.store(hooks.HasGetInstInfo);
    g_printInstAsm.store(hooks.PrintInstAsm);
    g_getInstInfo.store(hooks.GetInstInfo);
}

void SetCoreFrameCountReader(CoreFrameCountReader reader)
{
    g_frameCountReader.store(reader);
}

int CoreHookReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state)
{
    const CoreFrameRegisterReader reader = g_frameRegisterReader.load();
    if (!reader || !value)
        return -1;
    U8 localState = 1;
    const int rc = reader(frameNo, reg, value, state ? state : &localState);
    return rc;
}

int CoreHookPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity)
{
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
    if (const CoreFrameCountReader reader = g_frameCountReader.load())
        frames = reader();
    else if (const SysVarEntry* entry = SysVarAt(PREF_CALLSTACK_DEPTH_LIMIT))
        frames = static_cast<U32>(SysVarValue(entry));
    return frames ? frames : 1;
}
