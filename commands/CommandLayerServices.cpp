/*
 * Supplies the neutral answers the command layer falls back on when no implementation is installed
 * or an installed one leaves a question unanswered. They have no side effects and report absence:
 * empty texts, false, no value or default-constructed settings.
 */
#include "commands/CommandLayerServices.h"

#include "foundation/HookRegistry.h"

namespace {

// The variable exists for its initialiser, which registers the installed-check under this name
// during static initialisation, before any code here is called.
[[maybe_unused]] const bool kCommandLayerServicesRegistered =
    RegisterHook("SetCommandLayerServices", &InstalledServices<CommandLayerServices>::Installed);

} // namespace

QString CommandLayerServices::SourceLocationArgument(const QString&)
{
    return {};
}

ProjectTargetSettings CommandLayerServices::TargetSettings()
{
    return {};
}

bool CommandLayerServices::IsDeviceKnown(const QString&)
{
    return false;
}

QString CommandLayerServices::CpuRegisterFileOfDevice(const QString&)
{
    return {};
}

QString CommandLayerServices::CurrentCpuRegisterFile()
{
    return {};
}

bool CommandLayerServices::RegisterGroupLoaded()
{
    return false;
}

bool CommandLayerServices::CorePluginLoaded()
{
    return false;
}

ProjectProgramFit CommandLayerServices::ProgramFit()
{
    return {};
}

bool CommandLayerServices::ProgramHasSymbol(const QString&)
{
    return false;
}

bool CommandLayerServices::RtosAwarenessLoaded()
{
    return false;
}

// No value rather than 0, so that a caller can tell "no task list" from a task whose id is 0.
std::optional<U32> CommandLayerServices::RefreshedRunningTaskId()
{
    return std::nullopt;
}

std::optional<U32> CommandLayerServices::TaskIdOfName(const QString&)
{
    return std::nullopt;
}

void CommandLayerServices::InitRegisterWindows() {}

void CommandLayerServices::ClearRegisterWindows() {}

void CommandLayerServices::ShowProjectSaveWarning(const QString&) {}

QString CommandLayerServices::AskSaveFileName(const QString&, const QString&, const QString&)
{
    return {};
}

bool CommandLayerServices::MainWindowClosing()
{
    return false;
}

bool CommandLayerServices::BreakpointWindowUpdating()
{
    return false;
}
