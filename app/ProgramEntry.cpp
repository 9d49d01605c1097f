// Start-up and shut-down in a fixed order: the crash hook before anything
// else, options and log files before any window or thread exists, the main
// window's destruction before the settings are written back.
#include "app/ProgramEntry.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/DeviceSymbolAdapters.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/CommandHooks.h"
#include "foundation/CrashHandler.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "foundation/UiThread.h"
#include "mainwindow/CMainWindow.h"
#include "target/CDeviceDataManager.h"

#include <QApplication>

#include <cstdio>

namespace {

// With -debug the process talks through the terminal it was started from,
// unbuffered so that lines appear as they are written; without it the
// inherited streams are left alone.
void ApplyConsoleRule(bool debug)
{
    if (!debug)
        return;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// A source-location argument in the echo of a command, in the symbol
// layer's spelling of the file; empty when the text names no location.
QString FormatSourceLocationArgument(const QString& text)
{
    const CSrcLoc location = ParseSourceLocation(text);
    if (!location.IsValid())
        return {};
    QString result = GetSourceFilePath(location.fileId) + QLatin1Char(':') + QString::number(location.line);
    if (location.column != 0)
        result += QLatin1Char(':') + QString::number(location.column);
    return result;
}

// What the command catalogue answers for the layers below it: the system
// variables read constant names through it, the foundation's command runs
// reach its dispatcher, and the echo of a command writes source locations
// as the symbol layer reads them.
void InstallCommandCatalogueHooks()
{
    SetSysVarConstantLookup(&LookupScriptConstantValue);
    SetCommandRunner(&ExecuteCommandWithValues);
    SetCommandLocationFormatter(&FormatSourceLocationArgument);
}

} // namespace

int ProgramMain(int argc, char** argv)
{
    InstallCrashHandler();

    int exitCode = 0;
    {
        auto* app = new QApplication(argc, argv);
        QApplication::setStartDragDistance(30);
        // Qt looks for no plug-ins of its own beyond the platform one it has
        // already loaded.
        QCoreApplication::setLibraryPaths({});
        RecordUiThread();

        DiagPrepareCatalogue();

        SetStartupOptions(ParseCommandLine());

        OpenLogFile(LOG_SLOT_MAIN, GetLogFilePath());
        OpenLogFile(LOG_SLOT_TIMESTAMPS, GetTimestampLogFilePath());

        // The data manager reads pieces of a variable in the open program's
        // byte order, which only the symbol layer knows.
        CDeviceDataManager::SetProgramEndiannessReader(&GetProgramEndianness);
        // Stepping and the execution state's source location ask the line
        // table through these hooks.
        InstallDeviceSymbolHooks();
        InstallCommandCatalogueHooks();
        CDeviceDataManager::Instance();
        CMainWindow* mainWindow = CMainWindow::Instance();

        ApplyConsoleRule(GetStartupOptions().debug);

        qInstallMessageHandler(HandleQtMessage);

        mainWindow->show();
        exitCode = app->exec();

        CloseProgramSymbols();
        CMainWindow::DeleteInstance();
        SaveAppSettings();
        ReleaseCrashHandler();
        delete app;
    }
    return exitCode;
}
