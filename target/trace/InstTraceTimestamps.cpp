/*
 * Turns trace indexes into the numbers and texts of a time stamp column. The format preference is
 * read afresh on each call; instruction counts come straight from the store's size, while the
 * other formats take a picosecond time from GetInstTime, make it relative to a reference and only
 * then convert it. The column width is estimated from the values at both ends of the range.
 */
#include "target/trace/InstTraceTimestamps.h"

#include "foundation/CStringHelpers.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/trace/InstTraceStore.h"

#include <algorithm>
#include <cmath>

namespace {

double CoreClock()
{
    const U64 hz = SysVarValue(SysVarAt(VAR_TRACE_CORE_CLOCK));
    return hz ? double(hz) : 1.0;
}

int DecimalDigits(U64 v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Negating as unsigned keeps the most negative I64 valid.
U64 Magnitude(I64 v)
{
    return v < 0 ? U64(0) - U64(v) : U64(v);
}

} // namespace

int InstTraceTimestampFormat()
{
    return int(SysVarValue(SysVarAt(PREF_TIMESTAMP_FORMAT)));
}

I64 InstTraceTimeInFormat(I64 picoseconds, int format)
{
    // Uses the core clock variable, not the store's frequency: 1000000 ps at 100 MHz is 100
    // cycles.
    if (format == TIMESTAMP_CYCLES)
        return I64(std::trunc(double(picoseconds) / 1e12 * CoreClock()));
    return picoseconds / 1000;
}

I64 InstTraceTimestampValue(I64 a, bool relative, bool* exact)
{
    const int format = InstTraceTimestampFormat();
    if (format == TIMESTAMP_INST_COUNT) {
        if (exact)
            *exact = false;
        // Numbers from the oldest: with 100 items, index 99 is 1 and index 0 is 100. References
        // have no effect here.
        return InstTraceCount() - a;
    }
    U32 flags = 0;
    // Index a's own instant: the oldest instruction at 0, not one period
    // before it.
    I64 t = GetInstTime(double(a), &flags);
    if (exact)
        *exact = (flags & 1) != 0;
    if (relative)
        t = GetTimeSinceMarker(t);
    return InstTraceTimeInFormat(t, format);
}

QString FormatInstTraceTimestamp(I64 a, bool grouped, bool* exact)
{
    // This return and the reference one leave exact untouched, so the caller must initialise it.
    if (a < 0)
        return QStringLiteral("PC");
    if (TimeMarkerCount() > 0 && IsTimeMarker(GetInstTime(double(a))))
        return QStringLiteral("** REF **");
    const I64 value = InstTraceTimestampValue(a, true, exact);
    switch (InstTraceTimestampFormat()) {
    case TIMESTAMP_INST_COUNT:
    case TIMESTAMP_CYCLES:
        return FormatInt64Grouped(value, grouped);
    case TIMESTAMP_TIME: {
        const QString text = FormatTimestamp(Magnitude(value), true, true, false);
        return value < 0 ? QLatin1Char('-') + text : text;
    }
    default:
        return QString();
    }
}

int InstTraceTimestampColumnWidth(I64 first, I64 last)
{
    const int format = InstTraceTimestampFormat();
    int width = 0;
    if (format == TIMESTAMP_INST_COUNT || format == TIMESTAMP_CYCLES || format == TIMESTAMP_TIME) {
        // Backtrace positions start at 1, indexes at 0.
        const I64 e = InstTraceTimestampValue(std::max<I64>(first, 1) - 1, true, nullptr);
        const I64 f = InstTraceTimestampValue(std::max<I64>(last, 1) - 1, true, nullptr);
        if (format == TIMESTAMP_TIME) {
            width = std::max(TimeTextWidth(double(Magnitude(e))), TimeTextWidth(double(Magnitude(f)))) + 2;
        } else {
            // One less than the digits, so that k / 3 counts separators: 1234567 has k = 6 and 2
            // separators, making the width 11.
            int k = std::max(DecimalDigits(Magnitude(e)), DecimalDigits(Magnitude(f))) - 1;
            const I64 separator = I64(SysVarValue(SysVarAt(PREF_DEC_BLOCK_SEPARATOR)));
            if (separator != 0)
                k += separator == 1 ? k / 6 : k / 3; // a half space counts half
            width = k + 3;
        }
    }
    // The reference text has 9 characters and must fit even where the values are short.
    if (TimeMarkerCount() > 0)
        width = std::max(width, 10);
    return width;
}
