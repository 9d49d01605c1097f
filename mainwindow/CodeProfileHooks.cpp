#include "mainwindow/CodeProfileHooks.h"

#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"
#include "views/trace/profile/CCodeProfileWindow.h"

namespace {

// Asks the user, then clears the code profile (its window made on first use).
void ClearCodeProfileAfterAsking()
{
    CCodeProfileWindow::Instance()->ClearDataWithNotification();
}

} // namespace

void ConnectCodeProfileResets(CSourceWindow* window)
{
    QObject::connect(window, &CSourceWindow::ResetExecCounters, window, &ClearCodeProfileAfterAsking);
}

void ConnectCodeProfileResets(CDisassemblyWindow* window)
{
    QObject::connect(window, &CDisassemblyWindow::ResetExecCounters, window, &ClearCodeProfileAfterAsking);
}
