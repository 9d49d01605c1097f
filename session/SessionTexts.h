#pragma once
// Texts of the session: diagnostic-catalogue messages as plain texts, and
// the download error box.
#include <QString>

// The plain message of catalogue record n (no kind prefix).
QString DiagText(int n);
// The plain message of record n with one text argument.
QString DiagText(int n, const QString& argument);

class CStatusBar;
// The main window's status bar; null while there is no main window.
CStatusBar* SessionStatusBar();
