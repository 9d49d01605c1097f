#include "commands/ScriptCommandServices.h"

#include "foundation/HookRegistry.h"
#include "foundation/MessageLog.h"
#include "target/CDevice.h"

namespace {

ScriptCommandServices& Services()
{
    static ScriptCommandServices services;
    return services;
}

[[maybe_unused]] const bool kRegistered =
    RegisterHook("SetScriptCommandServices", [] { return bool(Services().mainWindowClosing); });

} // namespace

void SetScriptCommandServices(const ScriptCommandServices& services)
{
    Services() = services;
}

const ScriptCommandServices& GetScriptCommandServices()
{
    return Services();
}

bool IsMainWindowClosing()
{
    return Services().mainWindowClosing && Services().mainWindowClosing();
}

bool CheckTargetMemoryAccess()
{
    if (IsMainWindowClosing())
        return false;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsThreadRunning())
        return false;
    if (!device->IsConnected() || device->IsTargetHaltedCopy())
        return true;
    if (device->HasBMACapability())
        return true;
    WriteLogWarning(QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                                   "background memory access not supported"));
    return false;
}
