/*
 * Creates the RTOS window and connects the main window's hook table to it and to the plug-in host.
 * The window hooks hold no pointer but ask for the current instance at each call, and do nothing
 * when there is none.
 */
#include "mainwindow/RtosWindowHooks.h"

#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowViewHooks.h"
#include "scripting/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "views/memory/registers/CRegisterWindow.h"

CWindow* CreateRtosWindowWithHooks(QWidget* parent)
{
    CRTOSWindow* window = CRTOSWindow::Create(parent);
    MainWindowViewHooks& hooks = GetMainWindowViewHooks();
    hooks.activateRunningTask = [] {
        if (CRTOSWindow* rtos = CRTOSWindow::Instance())
            rtos->ActivateTask(-1);
    };
    hooks.osPluginOnInit = [](int* result) { return OsPluginOnInit(result); };
    hooks.osPluginOnDebugEnd = [] { OsPluginOnDebugEnd(); };
    hooks.osPluginOnDebugStart = [] { OsPluginOnDebugStart(); };
    hooks.refreshRtosWindow = [] {
        if (CRTOSWindow* rtos = CRTOSWindow::Instance())
            rtos->Refresh(false);
    };
    return window;
}

void InstallRtosRegisterNameSource()
{
    // A library names the registers it delivers as the first register
    // window names them.
    CRTOSWindow::SetRegisterNameSource([](int probeIndex) {
        // Looked up at each call, so the names follow the register window as it is then; without a
        // main window or a first register window the list is empty.
        const CMainWindow* main = CMainWindow::Instance();
        const auto* registers = main ? qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0)) : nullptr;
        return registers ? registers->GetRegisterNames(probeIndex) : QStringList();
    });
}
