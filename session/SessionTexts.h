#pragma once
// Texts of the session: diagnostic-catalogue messages as plain texts, and
// the download error box; and the system-variable reads the handlers share.
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

// The value of the system variable at index.
I64 SysVar(int index);

// The plain message of catalogue record n (no kind prefix).
QString DiagText(int n);
// The plain message of record n with one text argument.
QString DiagText(int n, const QString& argument);
// Argument `index` of a handler's arguments as a number in any base ("0x"
// hexadecimal, leading "0" octal, else decimal). False after recording the
// invalid-parameter error with the argument's text.
bool ReadNumberArgument(int id, const QStringList& args, int index, U64* value);
// The text followed by why the device's link failed, when it says.
QString WithLinkFailure(const QString& text);

