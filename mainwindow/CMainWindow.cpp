#include "mainwindow/CMainWindow.h"

#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"

namespace {
CMainWindow* g_mainWindow = nullptr;
}

CMainWindow* CMainWindow::Instance()
{
    if (!g_mainWindow)
        g_mainWindow = new CMainWindow;
    return g_mainWindow;
}

void CMainWindow::DeleteInstance()
{
    delete g_mainWindow;
}

CMainWindow::CMainWindow()
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("MainWindow"));
    qInstallMessageHandler(HandleQtMessage);
    // Loaded before any window reads a setting; the program entry writes the
    // store back after this window is gone.
    LoadAppSettings();
    setWindowTitle(GetApplicationName(true, true));
}

CMainWindow::~CMainWindow()
{
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}
