/*
 * Maps a download's result code to a line of text: empty for 0, and the unspecified text for
 * unlisted codes, -1 among them.
 */
#include "mainwindow/SessionMainWindow.h"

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
