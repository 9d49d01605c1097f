#include "mainwindow/CMainWindow.h"

#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "ui/Appearance.h"

#include <QCloseEvent>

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
    , m_layout(this)
{
    setObjectName(QStringLiteral("MainWindow"));
    qInstallMessageHandler(HandleQtMessage);
    // Loaded before any window reads a setting; the program entry writes the
    // store back after this window is gone.
    LoadAppSettings();
    // Colours and fonts before any window paints with them.
    ResetAppearance();
    LoadAppearance();
    setWindowTitle(GetApplicationName(true, true));
    m_layout.RestoreSettings();
    // After the windows, docks and tool bars exist (none yet).
    m_layout.RestorePerspective();
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    m_layout.SaveSettings();
    m_layout.SavePerspective();
    SaveAppearance();
    QMainWindow::closeEvent(event);
}

CMainWindow::~CMainWindow()
{
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}
