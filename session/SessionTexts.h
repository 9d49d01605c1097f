#pragma once
// Texts of the session: diagnostic-catalogue messages as plain texts, and
// the download error box; and the system-variable reads the handlers share.
#include "foundation/Types.h"

#include <QString>

// The value of the system variable at index.
I64 SysVar(int index);

// The plain message of catalogue record n (no kind prefix).
QString DiagText(int n);
// The plain message of record n with one text argument.
QString DiagText(int n, const QString& argument);
// The text followed by why the device's link failed, when it says.
QString WithLinkFailure(const QString& text);

class CStatusBar;
// The main window's status bar; null while there is no main window.
CStatusBar* SessionStatusBar();
