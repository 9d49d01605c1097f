#include "commands/CommandLayerServices.h"

#include "foundation/HookRegistry.h"

#include <atomic>

namespace {

class CommandLayerOwnAnswers final : public CommandLayerServices {};

CommandLayerOwnAnswers g_commandOwnAnswers;
std::atomic<CommandLayerServices*> g_commandServices{nullptr};

[[maybe_unused]] const bool kCommandLayerServicesRegistered =
    RegisterHook("SetCommandLayerServices", [] { return g_commandServices.load() != nullptr; });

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

void SetCommandLayerServices(CommandLayerServices* services)
{
    g_commandServices.store(services);
}

CommandLayerServices& CommandLayer()
{
    CommandLayerServices* installed = g_commandServices.load();
    return installed ? *installed : g_commandOwnAnswers;
}

bool CommandLayerServicesInstalled()
{
    return g_commandServices.load() != nullptr;
}
