// The command runner is the catalogue's; the project's services are interim
// bodies until the project exists.
#include "foundation/CommandHooks.h"

#include "foundation/HookRegistry.h"

namespace {

CommandRunner g_runner = nullptr;

[[maybe_unused]] const bool kRegistered = RegisterHook("SetCommandRunner", [] { return g_runner != nullptr; });

} // namespace

void SetCommandRunner(CommandRunner runner)
{
    g_runner = runner;
}

int ExecuteCommand(int id, const QVariantList& args)
{
    if (id < 0 || id > 412 || !g_runner)
        return -1;
    return static_cast<int>(g_runner(id, args));
}

QString HostInterfaceName(int n)
{
    switch (n) {
    case HOST_IF_USB: return QStringLiteral("USB");
    case HOST_IF_IP: return QStringLiteral("IP");
    default: return {};
    }
}

QString TargetInterfaceName(int n)
{
    switch (n) {
    case TIF_JTAG: return QStringLiteral("JTAG");
    case TIF_SWD: return QStringLiteral("SWD");
    case TIF_FINE: return QStringLiteral("FINE");
    case TIF_CJTAG: return QStringLiteral("cJTAG");
    default: return {};
    }
}

QString GetProjectDirectory()
{
    return {};
}
