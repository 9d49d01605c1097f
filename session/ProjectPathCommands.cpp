// The project commands that say where the program's environment is found:
// register description files, the folders, aliases and substitutes through
// which source files are found, the core support plug-in and symbol
// relocations. Projects run them from OnProjectLoad; the console too.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/ElfRelocation.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "mainwindow/SessionMainWindow.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"

#include <QFileInfo>

namespace {

// Each handler passes its number to the argument check, the argument getters and SetCommandError,
// so these must agree with the numbers under which the commands are dispatched and their arguments
// stored.
enum : int {
    ID_ADD_SVD_FILE = 127,
    ID_ADD_ROOT_PATH = 138,
    ID_ADD_SEARCH_PATH = 139,
    ID_ADD_FILE_ALIAS = 140,
    ID_ADD_PATH_SUBSTITUTE = 141,
    ID_SET_CORE_PLUGIN = 143,
    ID_RELOCATE_SYMBOLS = 146,
};

constexpr int kFileNotFound = 38;
constexpr int kInvalidParameter = 32;

} // namespace

void CSessionHandlers::OnActionProjectAddSvdFileTriggered()
{
    if (!CheckCommandArgumentCount(ID_ADD_SVD_FILE, -1))
        return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetSingleCommandArgument(ID_ADD_SVD_FILE));
    // The isFile test also turns away a folder, which can resolve to a path that is not empty.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetCommandError(ID_ADD_SVD_FILE, DiagText(kFileNotFound), QString());
        return;
    }
    // The pattern is tested on the resolved file's name and only after the file was found. A
    // missing chip.txt therefore reports kFileNotFound, an existing chip.txt kInvalidParameter.
    if (!MatchesFilePatterns(QFileInfo(path).fileName(), QStringLiteral("*.svd *.xml"))) {
        SetCommandError(ID_ADD_SVD_FILE, DiagText(kInvalidParameter), QString());
        return;
    }
    CProject::Instance()->AddSvdFile(path);
}

void CSessionHandlers::OnActionProjectAddRootPathTriggered()
{
    AddFinderPaths(ID_ADD_ROOT_PATH, [](CFileFinder* f, const QStringList& a) { f->AddRootPath(a.value(0)); });
}

void CSessionHandlers::OnActionProjectAddSearchPathTriggered()
{
    AddFinderPaths(ID_ADD_SEARCH_PATH, [](CFileFinder* f, const QStringList& a) { f->AddSearchPath(a.value(0)); });
}

void CSessionHandlers::OnActionProjectAddFileAliasTriggered()
{
    AddFinderPaths(ID_ADD_FILE_ALIAS,
                   [](CFileFinder* f, const QStringList& a) { f->AddFileAlias(a.value(0), a.value(1)); });
}

void CSessionHandlers::OnActionProjectAddPathSubstituteTriggered()
{
    AddFinderPaths(ID_ADD_PATH_SUBSTITUTE,
                   [](CFileFinder* f, const QStringList& a) { f->AddPathSubstitute(a.value(0), a.value(1)); });
}

// Shared body of the four path commands. The add parameter is a plain function pointer, so the
// lambdas passed in must not capture anything. They read arguments with QStringList::value, which
// gives an empty string for one that was left out instead of failing.
void CSessionHandlers::AddFinderPaths(int id, void (*add)(CFileFinder*, const QStringList&))
{
    if (!CheckCommandArgumentCount(id, -1))
        return;
    add(CFileFinder::Instance(), GetCommandArguments(id));
    // Files that were missing may be found now.
    OnFilePathResolutionSettingsChanged();
}

void CSessionHandlers::OnActionProjectSetCorePluginTriggered()
{
    if (!CheckCommandArgumentCount(ID_SET_CORE_PLUGIN, -1))
        return;
    const QString argument = GetSingleCommandArgument(ID_SET_CORE_PLUGIN);
    const QString path = CFileFinder::Instance()->ResolveLibraryFile(argument);
    if (path.isEmpty()) {
        SetCommandError(ID_SET_CORE_PLUGIN, DiagText(kFileNotFound), argument);
        return;
    }
    CProject* project = CProject::Instance();
    // The same path is skipped only while a plug-in is loaded, so repeating the command after a
    // failed load tries again.
    if (path == project->GetCorePluginPath() && IsCorePluginLoaded())
        return;
    // Both places are given the path before the reload below, because ReloadCorePlugin is passed a
    // core number but no path.
    project->SetCorePluginPath(path);
    SetProjectCorePluginPath(path);
    // Without a device the next set-up of the plug-in takes the path.
    CDevice* device = CDevice::Current();
    // A core of 0 covers both no device and a device whose core is not known yet; neither triggers
    // a reload.
    const U32 core = device ? device->GetCoreId() : 0;
    if (core != 0 && Main())
        Main()->ReloadCorePlugin(core, 0);
}

void CSessionHandlers::OnActionProjectRelocateSymbolsTriggered()
{
    if (!CheckCommandArgumentCount(ID_RELOCATE_SYMBOLS, -1))
        return;
    const QStringList args = GetCommandArguments(ID_RELOCATE_SYMBOLS);
    const QString symbols = args.value(0);
    const QString offsetText = args.value(1);
    bool ok = false;
    // Base 0 follows the C prefixes: "0x100" gives 256, "010" gives 8, and "-16" is accepted as a
    // negative offset. Text that is empty, not a number or beyond 64 signed bits clears ok.
    const I64 offset = offsetText.trimmed().toLongLong(&ok, 0);
    const auto invalid = [](const QString& text) {
        return DiagText(kInvalidParameter) + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    if (!ok) {
        SetCommandError(ID_RELOCATE_SYMBOLS, invalid(offsetText), QString());
        return;
    }
    // The UTF-8 text is a temporary that lives until the end of this condition, so the pointer is
    // valid for the call only. A negative result is reported against the symbols argument.
    if (ELF_AddSymbolRelocation(symbols.toUtf8().constData(), offset) < 0)
        SetCommandError(ID_RELOCATE_SYMBOLS, invalid(symbols), QString());
}

void CSessionHandlers::OnProjectFileClosed(const QString&)
{
    // What the project's commands set lasts as long as the project: the next
    // project's program must not run relocated or with this core plug-in.
    ELF_ClearSymbolRelocations();
    SetProjectCorePluginPath(QString());
    CJavaScriptManager::Instance()->UnloadAll();
    UnloadAllOsPlugins();
    if (CRTOSWindow* rtos = CRTOSWindow::Instance())
        rtos->OnRtosPluginsUnloaded();
}
