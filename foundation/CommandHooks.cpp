// Commands run through the catalogue's runner in the foundation services.
#include "foundation/CommandHooks.h"

#include "foundation/FoundationServices.h"

int ExecuteCommand(int id, const QVariantList& args)
{
    // Ids outside 0 to 412 never reach the runner; its result is narrowed to int.
    if (id < 0 || id > 412)
        return -1;
    return static_cast<int>(Foundation().RunCommand(id, args));
}

// An unknown number gives a null string, not an error.
QString HostInterfaceName(int n)
{
    switch (n) {
    case HOST_IF_USB: return QStringLiteral("USB");
    case HOST_IF_IP: return QStringLiteral("IP");
    default: return {};
    }
}

// Spelling is fixed per constant, as in the lower-case c of cJTAG; unknown numbers give a null
// string.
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
