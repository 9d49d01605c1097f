// The settings file (QSettings' native text format, the user's
// ~/.config/<organisation>/Quelt.conf) as the program reads it at start-up:
// loaded into the settings store, then read by the preferences, the colours
// and fonts, the probe list, the main window's geometry, dock and tool-bar
// state and recent-file lists, and by each window and table header as it is
// built. Each input is the file's text; a new main window is built for each,
// as a new start of the program, and closed and the store written back
// as at the program's end.
#include "FuzzMainWindow.h"

#include "foundation/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_setup::ProgramWindows* windows = new fuzz_setup::ProgramWindows;
    const QString path = AppSettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fuzz_setup::FailMainWindow("the settings file could not be written");
    }
    ClearAppSettings();
    CMainWindow* main = windows->Build();
    QCoreApplication::processEvents();
    // The program's end: the window saves its layout and appearance into the
    // store, which replaces the file.
    main->close();
    SaveAppSettings();
    return 0;
}
