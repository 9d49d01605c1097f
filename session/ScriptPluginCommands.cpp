// The project commands that load plug-ins: the RTOS awareness script or
// library of Project.SetOSPlugin and the disassembly support script of
// Project.SetDisassemblyPlugin. Each replaces the plug-in of its kind; a
// file that is not found leaves the loaded one in place.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "mainwindow/SessionMainWindow.h"
#include "scripting/ContextSwitchSymbols.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/SessionTexts.h"

namespace {

constexpr int kPluginFileNotFound = 38;
constexpr int kRtosPluginLoaded = 174;
constexpr int kDisassemblyPluginLoaded = 176;

void LogPluginLoaded(int message, const QString& path)
{
    char text[1024];
    const QByteArray bytes = path.toLocal8Bit();
    WriteLogInfo(QString::fromLatin1(DiagPlainMessageFormat(message, text, int(sizeof text), bytes.constData())));
}

// Loads the script as the plug-in of its kind after unloading the one
// before; the main window then runs its init.
void LoadScriptPlugin(SessionMainWindow* main, int kind, const QString& path, int loadedMessage)
{
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    scripts->UnloadScript(kind);
    // A failed load was reported by the host, with the file and line.
    if (scripts->LoadScript(kind, path) != 0)
        return;
    if (main)
        main->AnnounceScriptPluginLoaded(path, kind);
    LogPluginLoaded(loadedMessage, path);
}

} // namespace

void CSessionHandlers::OnActionProjectSetDasmPluginTriggered()
{
    const int id = CommandId::ProjSetDasmPlugin;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString argument = GetSingleCommandArgument(id);
    const QString path = CFileFinder::Instance()->ResolveScriptFile(argument);
    if (path.isEmpty()) {
        SetCommandError(id, DiagText(kPluginFileNotFound), argument);
        return;
    }
    LoadScriptPlugin(Main(), CJavaScriptManager::DASM_SCRIPT, path, kDisassemblyPluginLoaded);
}

void CSessionHandlers::OnActionProjectSetOSPluginTriggered()
{
    const int id = CommandId::ProjSetOSPlugin;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString argument = GetSingleCommandArgument(id);
    CFileFinder* finder = CFileFinder::Instance();
    QString script;
    QString library;
    if (MatchesFilePatterns(argument, QStringLiteral("*.js"))) {
        script = finder->ResolveScriptFile(argument);
    } else if (MatchesFilePatterns(argument, QStringLiteral("*.dll *.so *.dylib"))) {
        library = finder->ResolveLibraryFile(argument);
    } else {
        script = finder->ResolveScriptFile(argument);
        if (script.isEmpty())
            library = finder->ResolveLibraryFile(argument);
    }
    if (script.isEmpty() && library.isEmpty()) {
        SetCommandError(id, DiagText(kPluginFileNotFound), argument);
        return;
    }
    // Either kind replaces both: one RTOS plug-in at a time.
    UnloadOsPlugin(1);
    if (!library.isEmpty()) {
        CJavaScriptManager::Instance()->UnloadScript(CJavaScriptManager::RTOS_SCRIPT);
        if (!LoadOsPlugin(library)) {
            SetCommandError(id, GetOsPluginMessage(), QString());
            return;
        }
        LogPluginLoaded(kRtosPluginLoaded, library);
        if (Main())
            Main()->AnnounceRtosLibraryLoaded(argument);
        return;
    }
    LoadScriptPlugin(Main(), CJavaScriptManager::RTOS_SCRIPT, script, kRtosPluginLoaded);
}

void CSessionHandlers::OnActionOSAddContextSwitchSymbolTriggered()
{
    const int id = CommandId::OSAddContextSwitchSymbol;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    AddContextSwitchSymbol(GetSingleCommandArgument(id));
}
