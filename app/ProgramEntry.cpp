// Start-up and shut-down in a fixed order: the crash hook before anything
// else, options and log files before any window or thread exists, the main
// window's destruction before the settings are written back.
#include "app/ProgramEntry.h"

#include "app/ProgramHooks.h"
#include "commands/CommandHandlers.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/CrashHandler.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/UiThread.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "ui/AppFonts.h"
#include "ui/CAppConsole.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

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

        // A log file that cannot be made leaves the start going; the reason
        // goes to the terminal now and to the console once it is built.
        QStringList logFailures;
        const auto openStartLog = [&logFailures](int slot, const char* path, const char* option) {
            if (!path || !*path || OpenLogFile(slot, path))
                return;
            // The open fails the same way again: this time for its reason.
            QFile again(QFile::decodeName(path));
            again.open(QIODevice::ReadWrite | QIODevice::Truncate);
            const QString why = again.errorString();
            const QString text = QStringLiteral("The log file %1 given with %2 cannot be opened: %3; nothing is logged to it")
                                     .arg(QFile::decodeName(path), QLatin1String(option), why);
            if (!GetStartupOptions().debug)
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            logFailures.append(text);
        };
        openStartLog(LOG_SLOT_MAIN, GetLogFilePath(), "-logfile");
        openStartLog(LOG_SLOT_TIMESTAMPS, GetTimestampLogFilePath(), "-logtimestamps");
        SetApplicationFont(0, GetBaseApplicationFont(), false);

        CDevice* device = CDevice::Instance();
        InstallProgramHooks(*device);
        CDeviceDataManager::Instance();
        CMainWindow* mainWindow = CMainWindow::Instance();
        for (const QString& text : std::as_const(logFailures))
            WriteLogError(text);
        // The debug session's handlers take the main window's actions of
        // their commands, which its construction has linked.
        auto* session = new CSessionHandlers(mainWindow);
        session->AddCommandHandlersToTable();
        // A handler the table refused is a wiring fault: name it in the log.
        for (const int id : RefusedCommandHandlerIds())
            WriteLogWarning(QStringLiteral("Command handler without a served row: ") + QString::number(id));
        mainWindow->SetCommandLineProjectCreator([session] { return session->CreateProjectFromCmdLine(); });

        // With -debug the process talks through the terminal it was started
        // from; without it the inherited streams are left alone.
        CAppConsole::Instance();
        if (GetStartupOptions().debug)
            OpenAppConsole();

        qInstallMessageHandler(HandleQtMessage);

        mainWindow->show();
        exitCode = app->exec();

        CloseProgramSymbols();
        CMainWindow::DeleteInstance();
        delete device;
        SaveAppSettings();
        ReleaseCrashHandler();
        delete app;
    }
    return exitCode;
}
