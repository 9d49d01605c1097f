// The main window's own reactions to plug-ins: starting a loaded RTOS
// library or script, naming the RTOS window after the plug-in, and dropping
// every analysis that depends on instruction decoding when the core support
// plug-in changes.
#include "mainwindow/CMainWindow.h"

#include "debuginfo/symbollayer/CodeCounts.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "target/CDevice.h"
#include "ui/CDockWindow.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

namespace {

enum : int { kPluginCore = 0, kPluginRtosLibrary = 1 };

// The text buffer is passed with its own size, so a catalogue message is limited to 256 bytes, and
// only the first 255 characters of the path are logged.
void LogCorePluginMessage(int message, const QString& path)
{
    char text[256];
    DiagPlainMessageFormat(message, text, int(sizeof text));
    WriteLogInfo(QString::fromLatin1(text) + QStringLiteral(": ") + path.left(255));
}

// The init function is optional: a script that does not define it is passed over without an error.
void CallScriptInit(int kind, int function)
{
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    if (scripts->IsFunctionDefined(function))
        scripts->CallFunction(kind, function, {}, nullptr);
}

} // namespace

// Does nothing until the window exists. The leading '&' turns the first letter of the name into
// the menu entry's mnemonic; dock and window get the bare name. A hidden window is renamed but not
// refreshed.
void CMainWindow::RetitleRtosWindow()
{
    if (!rtosWindow)
        return;
    const QString name = rtosWindow->GetName();
    ui.actionWindowShowOS->setText(QLatin1Char('&') + name);
    if (CDockWindow* dock = rtosWindow->GetDock())
        dock->setWindowTitle(name);
    rtosWindow->SetWindowTitle(name);
    if (rtosWindow->IsVisible()) {
        if (CRTOSWindow* rtos = CRTOSWindow::Instance())
            rtos->Refresh(false);
    }
}

void CMainWindow::OnJavaScriptLoaded(QString, int kind)
{
    if (kind == CJavaScriptManager::RTOS_SCRIPT) {
        CallScriptInit(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_INIT);
        RetitleRtosWindow();
    } else if (kind == CJavaScriptManager::DASM_SCRIPT) {
        // Must come before the cache is set up again, so that instructions decoded from then on
        // meet a script that has run its init function.
        CallScriptInit(CJavaScriptManager::DASM_SCRIPT, PSF_DASM_INIT);
        // The script's view of instructions applies to the cached ones too.
        InitInstCache();
    }
    UpdateActions();
}

void CMainWindow::OnPluginLoaded(QString name, int type)
{
    if (type == kPluginCore) {
        LogCorePluginMessage(172, name);
        OnPluginReconfigured(name, kPluginCore);
    } else if (type == kPluginRtosLibrary) {
        int result = 0;
        if (OsPluginOnInit(&result))
            WriteLogVerbose(QStringLiteral("OnInit returns ") + QString::number(result));
        const CDevice* device = CDevice::Current();
        // No device, no connection or a halted target all count as not running. Only then is the
        // library given an end followed by a start, in that order, so that it leaves any earlier
        // session before it begins a new one.
        const bool running = device && device->IsConnected() && !device->IsTargetHaltedCopy();
        if (!running) {
            OsPluginOnDebugEnd();
            OsPluginOnDebugStart();
        }
        RetitleRtosWindow();
    }
    UpdateActions();
}

void CMainWindow::OnPluginUnloaded(QString name, int type)
{
    if (type == kPluginCore)
        LogCorePluginMessage(173, name);
    UpdateActions();
}

void CMainWindow::OnPluginReconfigured(QString, int type)
{
    // OnPluginLoaded() calls this directly for a new core plug-in, so loading and reconfiguring
    // share one path. For other plug-in types the caches stay.
    if (type != kPluginCore)
        return;
    ClearCodeCountCaches();
    ResetCodeProfile();
    ResetInstTraceData();
    InitInstCache();
    UpdateActions();
}
