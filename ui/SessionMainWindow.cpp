/*
 * Holds one global pointer to the session's main window, without owning it, and turns download
 * error codes into text.
 */
#include "ui/SessionMainWindow.h"

namespace {

SessionMainWindow* g_installed = nullptr;

} // namespace

SessionMainWindow* SessionMainWindow::Current()
{
    return g_installed;
}

void SessionMainWindow::Install(SessionMainWindow* window)
{
    g_installed = window;
}

void SessionMainWindow::Uninstall(SessionMainWindow* window)
{
    // Only the installed window is removed, so a late call for an old window leaves its successor
    // in place.
    if (g_installed == window)
        g_installed = nullptr;
}

QString SessionMainWindow::DownloadErrorText(int code)
{
    switch (code) {
    case 0:
        return QString();
    case -2:
        return QStringLiteral("error during compare phase");
    case -3:
        return QStringLiteral("error during program/erase phase");
    case -4:
        return QStringLiteral("error during verification phase");
    default:
        return QStringLiteral("Traxo reports an unspecified download error");
    }
}
