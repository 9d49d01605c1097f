#pragma once
// Reading the hexadecimal numbers of breakpoint texts.
#include "foundation/Types.h"

#include <QString>

// Hexadecimal digits with an optional "0x" (64 bits at most); false for
// anything else, the empty text included.
inline bool ReadHexNumber(const QString& text, U64* value)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    bool ok = false;
    const U64 read = digits.toULongLong(&ok, 16);
    if (ok && value)
        *value = read;
    return ok;
}
