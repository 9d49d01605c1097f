/*
 * Converts between interface speeds held as int and the text a user reads or types. The special
 * words are handled before the number in both directions, so 0 and 0xFFFF are not shown as
 * frequencies.
 */
#include "foundation/InterfaceSpeedText.h"

#include "foundation/CStringHelpers.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <QString>

#include <climits>
#include <cmath>

namespace {

constexpr int kAdaptiveSpeed = 0xFFFF;
constexpr int kMaxSpeed = 1000000;

} // namespace

const char* FormatInterfaceSpeedText(int value, bool withUnit)
{
    // Only the numeric form uses this buffer; the fixed words are returned as literals and outlive
    // later calls.
    thread_local char buffer[64];
    if (value == 0)
        return "Automatic";
    if (value == kAdaptiveSpeed)
        return "Adaptive";
    if (value < 0)
        return "0";
    const QString text = withUnit ? FormatFrequency(static_cast<U64>(value)) : QString::number(value);
    CopyCString(buffer, text.toLatin1().constData(), sizeof(buffer));
    return buffer;
}

int ParseInterfaceSpeedText(const char* text)
{
    if (!text)
        return -1;
    const QString word = QString::fromLatin1(text).trimmed();
    if (word.compare(QLatin1String("Automatic"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0)
        return 0;
    if (word.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0)
        return kMaxSpeed;
    if (word.compare(QLatin1String("Adaptive"), Qt::CaseInsensitive) == 0)
        return kAdaptiveSpeed;
    bool ok = false;
    // The fraction is cut before the range test, so 2147483647.5 still fits as INT_MAX. NaN needs
    // its own test because each comparison with it is false.
    const double hertz = std::trunc(ParseDoubleText(word, UNIT_TABLE_FREQUENCY, &ok));
    // A value outside int cannot be a speed; converting it would be undefined.
    if (!ok || std::isnan(hertz) || hertz > static_cast<double>(INT_MAX) || hertz < static_cast<double>(INT_MIN))
        return -1;
    return static_cast<int>(hertz);
}
