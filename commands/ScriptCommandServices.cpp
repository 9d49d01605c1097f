/*
 * Decides whether a memory or register command may reach the target at this moment. Both checks
 * share one three-way state: 0 and 1 settle the answer at once, and only -1, a running target, is
 * left to each check, which logs a warning before it refuses.
 */
#include "commands/ScriptCommandServices.h"

#include "commands/CommandLayerServices.h"
#include "foundation/MessageLog.h"
#include "target/CDevice.h"

bool IsMainWindowClosing()
{
    return CommandLayer().MainWindowClosing();
}

namespace {

// 1 the target can be reached, 0 it cannot, -1 it runs (the caller decides).
int TargetAccessState()
{
    if (IsMainWindowClosing())
        return 0;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsThreadRunning())
        return 0;
    // Without a connection the target counts as reachable, so the halted flag matters only once
    // connected.
    if (!device->IsConnected() || device->IsTargetHaltedCopy())
        return 1;
    return -1;
}

} // namespace

bool CheckTargetMemoryAccess()
{
    const int state = TargetAccessState();
    if (state >= 0)
        return state == 1;
    if (CDevice::Current()->HasBMACapability())
        return true;
    WriteLogWarning(QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                                   "background memory access not supported"));
    return false;
}

bool CheckTargetRegisterAccess()
{
    const int state = TargetAccessState();
    if (state >= 0)
        return state == 1;
    WriteLogWarning(QStringLiteral("Invalid command usage: cannot access target register(s): target not halted"));
    return false;
}
