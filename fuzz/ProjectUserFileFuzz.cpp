// The project's user file as the program reads it when a project opens:
// every window finds and parses its own lines (window places and settings,
// breakpoints, watched and graphed expressions, table headers, tool bars,
// snapshot regions), the docks are laid out, and the state is written back
// as the project's close writes it. Each input is the file's text; the main
// window is built once, as at start-up, with every window.
#include "FuzzMainWindow.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// No more of either than a person opens (the reader's own limit).
constexpr int kMaxNumberedWindows = 64;

bool writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_setup::ProgramWindows* windows = new fuzz_setup::ProgramWindows;
    static CMainWindow* main = windows->Build();
    const QString path = windows->FilePath("fuzz.tqproj.user");
    const QString saved = windows->FilePath("saved.tqproj.user");
    if (!writeFile(path, data, size))
        fuzz_setup::FailMainWindow("the user file could not be written");

    main->LoadProjectUserFile(path);
    QCoreApplication::processEvents();
    if (main->MemoryWindowCount() > kMaxNumberedWindows || main->RegisterWindowCount() > kMaxNumberedWindows)
        fuzz_setup::FailMainWindow("more numbered windows than the reader allows");
    // What was read is written back as the close writes it, and read again.
    QFile::remove(saved);
    main->SaveProjectUserFile(saved);
    main->LoadProjectUserFile(saved);
    QCoreApplication::processEvents();
    return 0;
}
