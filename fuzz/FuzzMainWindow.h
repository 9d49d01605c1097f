#pragma once
// The program's window stack for the fuzz targets of the files a user edits
// or the program keeps for the user: set up as the program's entry sets it
// up (its hooks installed by app/ProgramHooks.cpp, the device, the data
// manager, the main window with every window and the session's command
// handlers), with the settings store in a folder of the fuzz target's own,
// on the offscreen platform. Nothing here is shown; no target is connected.
#include "FuzzOffscreenApp.h"

#include "app/ProgramHooks.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/StartupOptions.h"
#include "foundation/UiThread.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// The leak checker's suppressions, as the test executables have them
// (tests/support/lsan.supp): fontconfig keeps a pattern's element array
// through an offset, not a pointer, so the fallback patterns Qt's font engine
// caches look lost while they are held. Only a system library is named.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n";
}

namespace fuzz_setup {

[[noreturn]] inline void FailMainWindow(const char* what)
{
    std::fprintf(stderr, "main window: %s\n", what);
    std::abort();
}

class ProgramWindows {
public:
    // Before the first main window: the application, the hooks and a
    // settings folder that holds no settings yet.
    ProgramWindows()
    {
        OffscreenApplication<QApplication>("quelt_fuzz");
        if (!Folder().isValid())
            FailMainWindow("no temporary folder");
        // The settings file lies where the program looks for it: below the
        // user's configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(SettingsFolder()));
        RecordUiThread();
        DiagPrepareCatalogue();
        SetStartupOptions(DefaultStartupOptions());
        CMainWindow::SetWelcomeScreenEnabled(false);
        m_device = CDevice::Instance();
        InstallProgramHooks(*m_device);
        CDeviceDataManager::Instance();
    }

    // The main window as the program builds it at start-up, reading the
    // settings store; a second call builds a new one.
    CMainWindow* Build()
    {
        delete m_session;
        m_session = nullptr;
        CMainWindow::DeleteInstance();
        CMainWindow* main = CMainWindow::Instance();
        m_session = new CSessionHandlers(main);
        m_session->AddCommandHandlersToTable();
        return main;
    }

    QString SettingsFolder() const { return Folder().filePath(QStringLiteral("settings")); }
    QString FilePath(const char* name) const { return Folder().filePath(QLatin1String(name)); }

private:
    // Removed at the process's end (the windows themselves are never torn
    // down: the process ends with them).
    static QTemporaryDir& Folder()
    {
        static QTemporaryDir folder;
        return folder;
    }

    CDevice* m_device = nullptr;
    CSessionHandlers* m_session = nullptr;
};

} // namespace fuzz_setup
