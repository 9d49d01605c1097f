#pragma once
// Ending a debug session in a test: Debug.Stop, then the state the next step
// (a new start, the teardown of the main window and the device) needs.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "target/CDevice.h"

#include <QtTest/qtestsystem.h>

namespace session_test {

// Stops a connected session and waits until the main window has taken the
// disconnection (Start is enabled again), not only until the device thread
// has let go of the target; false when that never comes within the limit.
inline bool StopSessionAndWait(CDevice* device, int limitMs)
{
    if (!device || !device->IsConnected())
        return true;
    ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Stop")));
    const int start = FindCommandIdByName(QStringLiteral("Debug.Start"));
    return QTest::qWaitFor([&] { return !device->IsConnected() && IsCommandEnabled(start); }, limitMs);
}

} // namespace session_test
