/*
 * Passes each request to the current main window, looked up anew on every call so that no stale
 * pointer is kept. Without one, the status bar is null, a reload answers -1 and the rest do
 * nothing.
 */
#include "mainwindow/MainWindowUiServices.h"

#include "mainwindow/CMainWindow.h"
#include "ui/CStatusBar.h"

CStatusBar* MainWindowUiServices::MainStatusBar()
{
    return CMainWindow::Current() ? CStatusBar::Instance() : nullptr;
}

void MainWindowUiServices::ResetInstTraceData()
{
    if (CMainWindow* main = CMainWindow::Current())
        main->ResetInstTraceData();
}

void MainWindowUiServices::AnnounceDebugSnapshotLoaded()
{
    if (CMainWindow* main = CMainWindow::Current())
        main->AnnounceDebugSnapshotLoaded();
}

int MainWindowUiServices::ReloadCorePlugin(U32 core, bool interactive)
{
    CMainWindow* main = CMainWindow::Current();
    return main ? main->ReloadCorePlugin(core, interactive ? 1 : 0) : -1;
}
