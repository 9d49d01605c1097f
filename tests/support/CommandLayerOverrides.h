/*
 * Puts a test's functions in front of the command layer's services, one question at a time. A
 * setter stores functions in the overriding object that Overrides() returns; when a question is
 * asked, the matching method picks up the stored function and calls it, or passes the same
 * arguments to Base() when none is set. The project and script structures share one mutex and are
 * copied out under it, while the location formatter is a single atomic pointer that needs no lock.
 */
#pragma once
// Tests replace the command layer's answers one at a time. Each member of
// the structures below overrides one question of the command layer
// services; an empty member keeps the answer of the services installed
// before the first override (the program's, when a test installed them) or
// the command layer's own. Setting an empty structure takes its overrides
// back.
#include "commands/CommandLayerServices.h"
#include "tests/support/ServiceOverrides.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// Stored and replaced as a whole. Setting a structure that holds only cpuRegisterFileOfDevice
// empties the other fourteen members, so those questions go back to Base() even if an earlier call
// had overridden them.
struct ProjectServices {
    std::function<ProjectTargetSettings()> targetSettings;
    std::function<bool(const QString& device)> isDeviceKnown;
    std::function<QString(const QString& device)> cpuRegisterFileOfDevice;
    std::function<QString()> currentCpuRegisterFile;
    std::function<bool()> registerGroupLoaded;
    std::function<bool()> corePluginLoaded;
    std::function<ProjectProgramFit()> programFit;
    std::function<bool(const QString& name)> programHasSymbol;
    std::function<bool()> rtosAwarenessLoaded;
    // A function that returns std::nullopt has given its answer. The choice depends on whether a
    // function is set, not on what it returns, so Base() is not asked as well.
    std::function<std::optional<U32>()> refreshedRunningTaskId;
    std::function<std::optional<U32>(const QString& name)> taskIdOfName;
    std::function<void()> initRegisterWindows;
    std::function<void()> clearRegisterWindows;
    std::function<void(const QString& reason)> showProjectSaveWarning;
    std::function<QString(const QString& title, const QString& directory, const QString& filter)> askSaveFileName;
};

struct ScriptCommandServices {
    std::function<bool()> mainWindowClosing;
    std::function<bool()> breakpointWindowUpdating;
};

using CommandLocationFormatter = QString (*)(const QString& text);

namespace command_layer_test {

class OverridingCommandServices final : public OverridesOf<CommandLayerServices> {
public:
    std::atomic<CommandLocationFormatter> formatter{nullptr};
    // Guards project and script. It is not recursive, so it is held only while a structure is
    // copied or assigned and not while an override runs.
    std::mutex mutex;
    ProjectServices project;
    ScriptCommandServices script;

    QString SourceLocationArgument(const QString& text) override
    {
        // One load serves both the test and the call. Reading the atomic twice could find a
        // formatter the first time and null the second, if another thread took the override back
        // in between.
        const auto f = formatter.load();
        return f ? f(text) : Base().SourceLocationArgument(text);
    }
    ProjectTargetSettings TargetSettings() override
    {
        // f is a copy of its own, taken from a snapshot of the structure, so it stays callable
        // when a setter replaces the structure while f is still running.
        const auto f = Project().targetSettings;
        return f ? f() : Base().TargetSettings();
    }
    bool IsDeviceKnown(const QString& device) override
    {
        const auto f = Project().isDeviceKnown;
        return f ? f(device) : Base().IsDeviceKnown(device);
    }
    QString CpuRegisterFileOfDevice(const QString& device) override
    {
        const auto f = Project().cpuRegisterFileOfDevice;
        return f ? f(device) : Base().CpuRegisterFileOfDevice(device);
    }
    QString CurrentCpuRegisterFile() override
    {
        const auto f = Project().currentCpuRegisterFile;
        return f ? f() : Base().CurrentCpuRegisterFile();
    }
    bool RegisterGroupLoaded() override
    {
        const auto f = Project().registerGroupLoaded;
        return f ? f() : Base().RegisterGroupLoaded();
    }
    bool CorePluginLoaded() override
    {
        const auto f = Project().corePluginLoaded;
        return f ? f() : Base().CorePluginLoaded();
    }
    ProjectProgramFit ProgramFit() override
    {
        const auto f = Project().programFit;
        return f ? f() : Base().ProgramFit();
    }
    bool ProgramHasSymbol(const QString& name) override
    {
        const auto f = Project().programHasSymbol;
        return f ? f(name) : Base().ProgramHasSymbol(name);
    }
    bool RtosAwarenessLoaded() override
    {
        const auto f = Project().rtosAwarenessLoaded;
        return f ? f() : Base().RtosAwarenessLoaded();
    }
    std::optional<U32> RefreshedRunningTaskId() override
    {
        const auto f = Project().refreshedRunningTaskId;
        return f ? f() : Base().RefreshedRunningTaskId();
    }
    std::optional<U32> TaskIdOfName(const QString& name) override
    {
        const auto f = Project().taskIdOfName;
        return f ? f(name) : Base().TaskIdOfName(name);
    }
    void InitRegisterWindows() override
    {
        // An override takes the place of the action: Base() runs neither before nor after it.
        if (const auto f = Project().initRegisterWindows)
            f();
        else
            Base().InitRegisterWindows();
    }
    void ClearRegisterWindows() override
    {
        if (const auto f = Project().clearRegisterWindows)
            f();
        else
            Base().ClearRegisterWindows();
    }
    void ShowProjectSaveWarning(const QString& reason) override
    {
        if (const auto f = Project().showProjectSaveWarning)
            f(reason);
        else
            Base().ShowProjectSaveWarning(reason);
    }
    QString AskSaveFileName(const QString& title, const QString& directory, const QString& filter) override
    {
        const auto f = Project().askSaveFileName;
        return f ? f(title, directory, filter) : Base().AskSaveFileName(title, directory, filter);
    }
    bool MainWindowClosing() override
    {
        const auto f = Script().mainWindowClosing;
        return f ? f() : Base().MainWindowClosing();
    }
    bool BreakpointWindowUpdating() override
    {
        const auto f = Script().breakpointWindowUpdating;
        return f ? f() : Base().BreakpointWindowUpdating();
    }

    // Returns a copy made under the lock. The lock is released before the caller runs the function
    // it picked, so an override may itself call SetProjectServices() or ask another project
    // question without deadlocking.
    ProjectServices Project()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return project;
    }
    ScriptCommandServices Script()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return script;
    }
};

inline OverridingCommandServices& Overrides()
{
    return InstallOverrides<OverridingCommandServices>();
}

} // namespace command_layer_test

// To change one answer and keep the rest, start from GetProjectServices(), alter that member and
// set the result. The two calls lock separately, so a set made by another thread in between is
// overwritten.
inline void SetProjectServices(const ProjectServices& services)
{
    auto& o = command_layer_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.project = services;
}

// The project answers overridden so far (to change one of them).
inline ProjectServices GetProjectServices()
{
    return command_layer_test::Overrides().Project();
}

// Leaves the project overrides as they are. With only mainWindowClosing set,
// BreakpointWindowUpdating() goes to Base().
inline void SetScriptCommandServices(const ScriptCommandServices& services)
{
    auto& o = command_layer_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.script = services;
}

// Null takes the formatter back, and SourceLocationArgument() then asks Base() again.
inline void SetCommandLocationFormatter(CommandLocationFormatter formatter)
{
    command_layer_test::Overrides().formatter.store(formatter);
}
