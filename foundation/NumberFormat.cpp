/*
 * Turns integers, doubles, dates and times into display text: scaled values with a unit, hex,
 * binary, grouped decimals, bit ranges and percentages. Unit formatting picks a power of a
 * thousand and looks up its name in one of four constant tables. Hex and decimal grouping read
 * block separators from atomics at each call, so a changed separator affects later texts only.
 * Decimal grouping starts from English text with commas and then swaps the commas. Functions that
 * return a raw pointer give either static table text or a per-thread buffer that the next call
 * overwrites.
 */
#include "foundation/NumberFormat.h"

#include "foundation/CStringHelpers.h"

#include <QLocale>

#include <cmath>

// A value of 0 means no separator: digit groups then run together. Relaxed loads are enough,
// because no other data is published through these characters.
std::atomic<char16_t> HexBlockSeparator{u'\u2008'};
std::atomic<char16_t> DecBlockSeparator{u'\u2008'};
std::atomic<char16_t> BinBlockSeparator{u'\u2008'};

namespace {

constexpr U64 kThousand = 1000ULL;
constexpr U64 kMillion = 1000000ULL;
constexpr U64 kBillion = 1000000000ULL;
constexpr U64 kTrillion = 1000000000000ULL;
constexpr U64 kQuadrillion = 1000000000000000ULL;

const UnitTableRow kSiRows[] = {
    {"k", kThousand}, {"M", kMillion}, {"G", kBillion}, {"T", kTrillion}, {"P", kQuadrillion},
};
// Lookup by factor takes the first matching row, so 60 seconds yields "min" and never "m". The
// minute, hour and "TSec" factors are not among those FormatValueWithUnit chooses.
const UnitTableRow kTimeRows[] = {
    {"ns", 1},
    {"us", kThousand},
    {"ms", kMillion},
    {"s", kBillion},
    {"min", 60 * kBillion},
    {"m", 60 * kBillion},
    {"kSec", kTrillion},
    {"MSec", kQuadrillion},
    {"TSec", 1000000000000000000ULL},
    {"h", 3600 * kBillion},
};
const UnitTableRow kFrequencyRows[] = {
    {"kHz", kThousand}, {"MHz", kMillion}, {"GHz", kBillion}, {"Hz", 1},
};
const UnitTableRow kByteRows[] = {
    {"byte", 1}, {"bytes", 1}, {"kB", kThousand}, {"MB", kMillion}, {"GB", kBillion}, {"TB", kTrillion}, {"PB", kQuadrillion},
};

std::atomic<PreferenceValueReader> g_hexPreferenceReader{nullptr};

// An installed reader decides alone; the separator character counts only while there is none. The
// pointer is loaded once, so a reader cleared by another thread cannot become a null call between
// test and use.
bool HexSeparatorPreferenceOn()
{
    if (const PreferenceValueReader reader = g_hexPreferenceReader.load())
        return reader() != 0;
    return HexBlockSeparator.load(std::memory_order_relaxed) != 0;
}

QString HexDigits4(U64 slice)
{
    char buf[8];
    FormatHexDigits(buf, slice & 0xFFFF, false, 4);
    return QString::fromLatin1(buf, 4);
}

const QLocale& EnglishLocale()
{
    static const QLocale english(QLocale::English);
    return english;
}

// A separator of 0 selects the decimal default. If that is 0 too, the commas are removed.
QString GroupedDecimal(bool grouped, const QString& plain, const QString& english, char16_t separator)
{
    QString text = grouped ? english : plain;
    ApplyGroupSeparator(text, grouped, separator ? separator : DecBlockSeparator.load(std::memory_order_relaxed));
    return text;
}

} // namespace

const UnitTableRow* UnitTableRows(int kind, int* count)
{
    const UnitTableRow* rows = nullptr;
    int n = 0;
    switch (kind) {
    case UNIT_TABLE_SI:
        rows = kSiRows;
        n = std::size(kSiRows);
        break;
    case UNIT_TABLE_TIME:
        rows = kTimeRows;
        n = std::size(kTimeRows);
        break;
    case UNIT_TABLE_FREQUENCY:
        rows = kFrequencyRows;
        n = std::size(kFrequencyRows);
        break;
    case UNIT_TABLE_BYTES:
        rows = kByteRows;
        n = std::size(kByteRows);
        break;
    default:
        break;
    }
    if (count)
        *count = n;
    return rows;
}

// 0 switches separation off; 1 and unlisted values fall back to the punctuation space U+2008.
char16_t BlockSeparatorForPreference(I64 value)
{
    switch (value) {
    case 0:
        return 0;
    case 2:
        return u' ';
    case 3:
        return u',';
    case 4:
        return u':';
    case 5:
        return u'_';
    default:
        return u'\u2008';
    }
}

void SetHexSeparatorPreferenceReader(PreferenceValueReader reader)
{
    g_hexPreferenceReader.store(reader);
}

// Null only for an unknown table. A known table without the factor gives its base name, which for
// SI is the empty string, so a plain 5 carries no unit letter.
const char* UnitName(U64 factor, int kind)
{
    int n = 0;
    const UnitTableRow* rows = UnitTableRows(kind, &n);
    if (!rows)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        if (rows[i].factor == factor)
            return rows[i].text;
    }
    switch (kind) {
    case UNIT_TABLE_TIME:
        return "s";
    case UNIT_TABLE_FREQUENCY:
        return "Hz";
    case UNIT_TABLE_BYTES:
        return "byte";
    default:
        return "";
    }
}

QString FormatValueWithUnit(U64 value, int precision, bool isSigned, bool blank, int kind)
{
    const I64 signedValue = static_cast<I64>(value);
    // Taken as unsigned so that the most negative value has a magnitude too.
    const U64 magnitude = (isSigned && signedValue < 0) ? 0 - value : value;
    const double m = static_cast<double>(magnitude);

    // The factor is the largest power of a thousand not above the magnitude, with 1 for smaller
    // values and 10^15 as the ceiling: 5 * 10^18 becomes 5000 with "P".
    U64 factor = kQuadrillion;
    if (m < 1e3)
        factor = 1;
    else if (m < 1e6)
        factor = kThousand;
    else if (m < 1e9)
        factor = kMillion;
    else if (m < 1e12)
        factor = kBillion;
    else if (m < 1e15)
        factor = kTrillion;

    const char* unit = UnitName(factor, kind);
    const QString separator = (blank && unit) ? QStringLiteral(" ") : QString();

    QString number;
    // Exact multiples stay in integer arithmetic, so large values lose no digits and show no
    // decimals: 2000 gives "2" with "k", while 1500 goes on to the double path and gives "1.5".
    if (magnitude % factor == 0) {
        number = isSigned ? QString::number(signedValue / static_cast<I64>(factor)) : QString::number(value / factor);
    } else {
        const double quotient =
            (isSigned ? static_cast<double>(signedValue) : static_cast<double>(value)) / static_cast<double>(factor);
        // Precision -1 means up to ten significant digits without trailing zeros; other negative
        // values mean six decimals.
        if (precision == -1)
            number = QString::number(quotient, 'g', 10);
        else
            number = QString::number(quotient, 'f', precision < 0 ? 6 : precision);
    }
    return number + separator + QString::fromLatin1(unit ? unit : "");
}

QString FormatFrequency(U64 hertz)
{
    return FormatValueWithUnit(hertz, -1, false, true, UNIT_TABLE_FREQUENCY);
}

QString FormatTimeNs(I64 nanoseconds, int precision)
{
    return FormatValueWithUnit(static_cast<U64>(nanoseconds), precision, true, true, UNIT_TABLE_TIME);
}

// The result is valid until this thread's next call, so copy it before formatting another value.
const char* FormatHexText(U64 value, int digitCount, bool prefix)
{
    // One buffer per thread: "0x", 20 digits and the terminator.
    thread_local char buffer[24];
    // A negative count turns into a huge unsigned number and is then capped at 20, which keeps the
    // text within the buffer.
    unsigned count = digitCount == 0 ? static_cast<unsigned>(HexDigitCount(value)) : static_cast<unsigned>(digitCount);
    if (count > 20)
        count = 20;
    FormatHexDigits(buffer, value, prefix, static_cast<int>(count));
    return buffer;
}

QString FormatHexValue(U64 value, int digitCount, bool prefix, bool grouping, bool halfSpaceAllowed)
{
    return FormatHexGrouped(value, digitCount, prefix, grouping && HexSeparatorPreferenceOn(), halfSpaceAllowed);
}

// Without grouping the prefix flag is honoured. With it, up to five digits always get "0x", and
// longer numbers never do.
QString FormatHexGrouped(U64 value, int digitCount, bool prefix, bool groupingInForce, bool halfSpaceAllowed)
{
    if (!groupingInForce)
        return QString::fromLatin1(FormatHexText(value, digitCount, prefix));
    const int digits = digitCount <= 0 ? HexDigitCount(value) : digitCount;
    if (digits <= 5)
        return QString::fromLatin1(FormatHexText(value, digits, true));

    // Width is rounded up to whole groups of four, so six digits show as eight: 0x123456 gives
    // "0012", the separator and "3456". The cap of four groups keeps the shift below 64 bits.
    const int groups = std::min(4, (digits + 3) / 4);
    char16_t separator = HexBlockSeparator.load(std::memory_order_relaxed);
    if (!halfSpaceAllowed && separator == u'\u2008')
        separator = u' ';
    QString text;
    for (int g = groups - 1; g >= 0; --g) {
        text += HexDigits4(value >> (16 * g));
        if (g > 0 && separator)
            text += QChar(separator);
    }
    return text;
}

// Unknown nibbles show as X: value 0x12AB with mask 0xFF0F gives "12XB". A partly valid nibble
// among the value's digits makes the whole result empty, as does a zero mask. A full mask takes
// the ordinary hex path, which ignores the prefix argument.
QString FormatHexMasked(U64 value, U64 validMask, bool prefix, bool grouping)
{
    if (validMask == ~0ULL)
        return FormatHexValue(value, 0, true, grouping, true);
    if (validMask == 0)
        return QString();

    static const char kDigits[] = "0123456789ABCDEF";
    const int digits = HexDigitCount(value);
    QString text;
    for (int i = 0; i < digits; ++i) {
        const unsigned maskNibble = (validMask >> (4 * i)) & 0xF;
        if (maskNibble == 0)
            text.prepend(QLatin1Char('X'));
        else if (maskNibble == 0xF)
            text.prepend(QLatin1Char(kDigits[(value >> (4 * i)) & 0xF]));
        else
            return QString();
    }
    // At most one separator is inserted, before the last four digits, and it goes in ahead of the
    // prefix so that "0x" does not count towards the length.
    const char16_t separator = HexBlockSeparator.load(std::memory_order_relaxed);
    if (grouping && text.size() >= 8 && separator)
        text.insert(text.size() - 4, QChar(separator));
    if (prefix)
        text.prepend(QStringLiteral("0x"));
    return text;
}

// Equal ends give an empty text, so callers must expect no range for a single address.
QString FormatAddressRange(U64 first, U64 second, int digitCount)
{
    if (first == second)
        return QString();
    return FormatHexValue(first, digitCount, false, false, true) + QLatin1Char('-')
        + FormatHexValue(second, digitCount, false, false, true);
}

QString FormatHexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The digit count is a minimum: short values are padded with zeros, longer ones are not cut. Value
// 45 with count 8 gives "0010 1101".
QString FormatBinary(U64 value, int digitCount, bool prefix)
{
    QString digits = QString::number(value, 2);
    if (digitCount > 0)
        digits = digits.rightJustified(digitCount, QLatin1Char('0'));
    // Working from the right keeps the remaining insert positions valid, since each blank shifts
    // only the digits after it.
    for (qsizetype pos = digits.size() - 4; pos > 0; pos -= 4)
        digits.insert(pos, QLatin1Char(' '));
    if (prefix)
        digits.prepend(QStringLiteral("b'"));
    return digits;
}

// The high bit comes first: first bit 4 and width 8 give "[11:4]". Width 0 is caught early because
// the unsigned subtraction would wrap when the first bit is 0.
QString FormatBitRange(U32 firstBit, U32 width)
{
    if (width == 0)
        return QString();
    return QStringLiteral("[%1:%2]").arg(firstBit + width - 1).arg(firstBit);
}

QString FormatInt32Grouped(I32 value, bool grouping, char16_t separator)
{
    return FormatInt64Grouped(value, grouping, separator);
}

QString FormatUInt32Grouped(U32 value, bool grouping, char16_t separator)
{
    return FormatUInt64Grouped(value, grouping, separator);
}

QString FormatInt64Grouped(I64 value, bool grouping, char16_t separator)
{
    // Negating as unsigned avoids signed overflow for the most negative value.
    const U64 magnitude = value < 0 ? 0 - static_cast<U64>(value) : static_cast<U64>(value);
    const bool grouped = grouping && magnitude >= 1000;
    return GroupedDecimal(grouped, QString::number(value),
        grouped ? EnglishLocale().toString(static_cast<qlonglong>(value)) : QString(), separator);
}

QString FormatUInt64Grouped(U64 value, bool grouping, char16_t separator)
{
    const bool grouped = grouping && value >= 1000;
    return GroupedDecimal(grouped, QString::number(value),
        grouped ? EnglishLocale().toString(static_cast<qulonglong>(value)) : QString(), separator);
}

// Six significant digits are kept, so 12345.6 is grouped as 12,345.6 before the swap, while
// 1234567 becomes "1.23457e+06" and stays ungrouped.
QString FormatDoubleGrouped(double value, char16_t separator)
{
    const QString plain = QString::number(value, 'g', 6);
    // Exponent forms carry no groups (and keep the lower-case "e" of the C
    // form rather than the locale's exponent character).
    const bool grouped = std::isfinite(value) && std::fabs(value) >= 1000.0 && !plain.contains(QLatin1Char('e'));
    return GroupedDecimal(grouped, plain, grouped ? EnglishLocale().toString(value, 'g', 6) : QString(), separator);
}

// Expects English-locale text, where a comma can only be a group mark and the decimal point is
// left alone. A comma separator therefore needs no work.
void ApplyGroupSeparator(QString& text, bool grouped, char16_t separator)
{
    if (!grouped || separator == u',')
        return;
    if (separator)
        text.replace(QLatin1Char(','), QChar(separator));
    else
        text.remove(QLatin1Char(','));
}

// Leading blanks line up the integer part at three places: "  5%", " 42%", "100%".
QString FormatPercent(float percent, int decimals)
{
    QString text = QString::number(percent, 'f', decimals) + QLatin1Char('%');
    if (percent < 10.0f)
        text.prepend(QStringLiteral("  "));
    else if (percent < 100.0f)
        text.prepend(QLatin1Char(' '));
    return text;
}

QString FormatDate(const QDate& date)
{
    // Adding 100 keeps the two-digit year non-negative for years before zero; 7 March 2024 gives
    // "240307".
    const int year = ((date.year() % 100) + 100) % 100;
    return QString::asprintf("%02d%02d%02d", year, date.month(), date.day());
}

QString FormatTimestamp(U64 value, bool unit, bool nanoseconds, bool blanks)
{
    return QString::fromLatin1(FormatTimeStampCString(value, unit, nanoseconds, blanks));
}
