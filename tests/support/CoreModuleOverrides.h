/*
 * Routes the core module's questions about device access, script instruction hooks and the
 * selected stack frame to plain functions chosen by a test. Setters place whole structures of
 * function pointers in the overriding object under its mutex; each question copies its structure
 * out, releases the lock and calls the pointer, or asks Base() if the pointer is null. Three
 * helper functions build structures filled with existing functions, so a test can start from
 * those, swap a member and set the result.
 */
#pragma once
// Tests replace the core module's answers one at a time. Each member of the
// structures below overrides one question of the core module services; a
// null member keeps the answer of the services installed before the first
// override (the program's, when a test installed them) or the core module's
// own. Setting an empty structure takes its overrides back.
#include "symbols/CCallStack.h"
#include "scripting/plugins/ScriptCoreHooks.h"
#include "target/CoreModuleServices.h"
#include "target/DeviceCoreAccess.h"
#include "tests/support/ServiceOverrides.h"

#include <atomic>
#include <mutex>

// Plain pointers rather than std::function, so an override cannot capture state; whatever it needs
// has to live in static or global variables.
struct CoreDeviceAccess {
    std::recursive_mutex* (*threadLock)() = nullptr;
    bool (*onDeviceThread)() = nullptr;
    int (*readMemory)(U64 address, const char* zone, U32 length, U8* destination) = nullptr;
    int (*postLogMessage)(const char* text, MSG_FLAGS flags) = nullptr;
};

struct CoreScriptHooks {
    int (*PrintInstAsm)(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity) = nullptr;
    int (*GetInstInfo)(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info) = nullptr;
};

using CorePluginLocationAsker = QString (*)(const QString& title, const QString& text, const QString& iconName);

// Any mix of null and set members is allowed, as each question checks its own pointer. A test that
// overrides the selected frame but not the frame count gets the count from Base(), so the two
// answers have to fit together.
struct SelectedFrameSource {
    U32 (*selectedFrame)() = nullptr;
    U32 (*frameCount)() = nullptr;
    int (*readFrameRegister)(U32 frameNo, U32 reg, U64* value, U8* state) = nullptr;
    U64 (*programCounter)() = nullptr;
    bool (*resolveLocation)(const ELF_SYM_LOC& loc, ELF_SYM_LOC* out) = nullptr;
};

// The program's answers, piece by piece.
inline CoreDeviceAccess DeviceCoreAccess()
{
    // Filled by position: the list has to follow the order in which CoreDeviceAccess declares its
    // members. All four are set, so while this structure is in force none of the device questions
    // reaches Base().
    return {&CurrentDeviceThreadLock, &OnCurrentDeviceThread, &ReadCurrentDeviceMemoryNow,
            &PostDeviceEventLogMessage};
}

// Both members are set, again by position, PrintInstAsm first.
inline CoreScriptHooks ScriptPluginCoreHooks()
{
    return {&ScriptPluginPrintInstAsm, &ScriptPluginGetInstInfo};
}

inline SelectedFrameSource CallStackFrameSource()
{
    // Called for its effect only; the result is dropped. The static functions stored below are
    // handed out after it.
    CCallStack::Instance();
    SelectedFrameSource source;
    // Members are assigned by name because one is left out: frameCount stays null, so FrameCount()
    // still goes to Base() once this source is set.
    source.selectedFrame = &CCallStack::LowerLayerSelectedFrame;
    source.readFrameRegister = &CCallStack::LowerLayerFrameRegister;
    source.programCounter = &CCallStack::LowerLayerProgramCounter;
    source.resolveLocation = &CCallStack::LowerLayerResolveLocation;
    return source;
}

namespace core_module_test {

class OverridingCoreServices final : public OverridesOf<CoreModuleServices> {
public:
    std::atomic<CorePluginLocationAsker> asker{nullptr};
    // Guards device, script and frame. The asker is a lone pointer and is atomic instead.
    std::mutex mutex;
    CoreDeviceAccess device;
    CoreScriptHooks script;
    SelectedFrameSource frame;

    std::recursive_mutex* DeviceThreadLock() override
    {
        // The caller receives the very pointer the override returns, so the mutex behind it has to
        // outlive its use by the caller.
        const auto f = Device().threadLock;
        return f ? f() : Base().DeviceThreadLock();
    }
    bool OnDeviceThread() override
    {
        const auto f = Device().onDeviceThread;
        return f ? f() : Base().OnDeviceThread();
    }
    int ReadTargetMemory(U64 address, const char* zone, U32 length, U8* destination) override
    {
        // The override's return code is final. Whatever value it returns, the read is not tried
        // again through Base().
        const auto f = Device().readMemory;
        return f ? f(address, zone, length, destination) : Base().ReadTargetMemory(address, zone, length, destination);
    }
    int PostDeviceLogMessage(const char* text, MSG_FLAGS flags) override
    {
        const auto f = Device().postLogMessage;
        return f ? f(text, flags) : Base().PostDeviceLogMessage(text, flags);
    }
    int ScriptPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity) override
    {
        const auto f = Script().PrintInstAsm;
        return f ? f(address, size, mode, flag, buffer, capacity)
                 : Base().ScriptPrintInstAsm(address, size, mode, flag, buffer, capacity);
    }
    int ScriptGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info) override
    {
        const auto f = Script().GetInstInfo;
        return f ? f(address, size, mode, flag, info) : Base().ScriptGetInstInfo(address, size, mode, flag, info);
    }
    QString AskCorePluginLocation(const QString& title, const QString& text, const QString& iconName) override
    {
        const auto f = asker.load();
        return f ? f(title, text, iconName) : Base().AskCorePluginLocation(title, text, iconName);
    }
    U32 SelectedFrame() override
    {
        const auto f = Frame().selectedFrame;
        return f ? f() : Base().SelectedFrame();
    }
    U32 FrameCount() override
    {
        const auto f = Frame().frameCount;
        return f ? f() : Base().FrameCount();
    }
    int ReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state) override
    {
        const auto f = Frame().readFrameRegister;
        return f ? f(frameNo, reg, value, state) : Base().ReadFrameRegister(frameNo, reg, value, state);
    }
    std::optional<U64> SelectedProgramCounter() override
    {
        const auto f = Frame().programCounter;
        // Wrapping the result means an override always yields a value: a program counter of 0
        // becomes an optional holding 0, not an empty one. Only Base() can answer with
        // std::nullopt here.
        return f ? std::optional<U64>(f()) : Base().SelectedProgramCounter();
    }
    std::optional<bool> ResolveInSelectedFrame(const ELF_SYM_LOC& location, ELF_SYM_LOC* out) override
    {
        const auto f = Frame().resolveLocation;
        // An override that returns false gives an optional that holds false. Callers have to tell
        // that apart from an empty optional, which can come only from Base(); has_value() is true
        // in the first case and false in the second.
        return f ? std::optional<bool>(f(location, out)) : Base().ResolveInSelectedFrame(location, out);
    }


    CoreDeviceAccess Device()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return device;
    }
    CoreScriptHooks Script()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return script;
    }
    // Each question takes a fresh snapshot. If a source is set between a FrameCount() and a
    // ReadFrameRegister() call, the two answers come from different sources.
    SelectedFrameSource Frame()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frame;
    }
};

inline OverridingCoreServices& Overrides()
{
    return InstallOverrides<OverridingCoreServices>();
}

} // namespace core_module_test

// Replaces the four device pointers together and leaves the script hooks, the frame source and the
// asker untouched.
inline void SetCoreDeviceAccess(const CoreDeviceAccess& access)
{
    auto& o = core_module_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.device = access;
}

inline void SetCoreScriptHooks(const CoreScriptHooks& hooks)
{
    auto& o = core_module_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.script = hooks;
}

inline void SetCorePluginLocationAsker(CorePluginLocationAsker asker)
{
    core_module_test::Overrides().asker.store(asker);
}

// The structure is copied, so the caller's own may go out of scope; changing it later has no
// effect until it is set again.
inline void SetSelectedFrameSource(const SelectedFrameSource& source)
{
    auto& o = core_module_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.frame = source;
}
