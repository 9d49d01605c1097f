// Interim bodies: replaced by the command catalogue and the project.
#include "foundation/CommandHooks.h"

int ExecuteCommand(int id, const QVariantList& args)
{
    Q_UNUSED(args);
    if (id < 0 || id > 412)
        return -1;
    return -1;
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
