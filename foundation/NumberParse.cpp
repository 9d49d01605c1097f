/*
 * Reads typed text back as integers, doubles, times, address ranges and booleans, and tests what
 * kind of text it is. The integer and double parsers share one path: check the first character,
 * look up the unit's factor while the suffix is still there, let NormalizeNumberText reduce the
 * text to a bare number, convert it with Qt and multiply. ParseTimeText builds on the double
 * parser, while ParseAddressRange converts its two parts without any clean-up. The only shared
 * state is the block separators, loaded afresh by each call that needs them.
 */
#include "foundation/NumberParse.h"

#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"

#include <cmath>
#include <limits>

namespace {

// Qt 6 reads a "0b" prefix as binary in bases 0 and 2; earlier Qt did not,
// and the program's answers for such text ("not a number") are kept.
bool HasBinaryPrefix(const QString& text)
{
    // Blanks and one sign are skipped because Qt's conversions accept them too; otherwise " -0b1"
    // would slip past the check.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    return i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('b') || text.at(i + 1) == QLatin1Char('B'));
}

qulonglong ToUInt64Base(const QString& text, int base, bool* ok)
{
    // Only base 2 needs the check: in base 16 "0b1" is plain digits, 0xB1 or 177.
    if (base == 2 && HasBinaryPrefix(text)) {
        *ok = false;
        return 0;
    }
    return text.toULongLong(ok, base);
}

bool IsHexLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

// First characters a number text may begin with: digits, hexadecimal
// letters, "x" and "-".
bool IsIntegerLead(QChar c)
{
    return IsHexLetterOrDigit(c) || c == QLatin1Char('x') || c == QLatin1Char('X') || c == QLatin1Char('-');
}

void RemoveSeparator(QString& text, char16_t separator)
{
    if (separator)
        text.remove(QChar(separator));
}

} // namespace

qlonglong ToInt64CRules(const QString& text, bool* ok)
{
    // The local flag lets callers pass a null ok and stays false when the prefix check skips the
    // conversion.
    bool converted = false;
    qlonglong v = HasBinaryPrefix(text) ? 0 : text.toLongLong(&converted, 0);
    if (ok)
        *ok = converted;
    return converted ? v : 0;
}

qulonglong ToUInt64CRules(const QString& text, bool* ok)
{
    bool converted = false;
    qulonglong v = HasBinaryPrefix(text) ? 0 : text.toULongLong(&converted, 0);
    if (ok)
        *ok = converted;
    return converted ? v : 0;
}

U64 UnitSuffixFactor(const QString& text, int kind)
{
    if (text.isEmpty() || !text.back().isLetter())
        return 0;
    int n = 0;
    const UnitTableRow* rows = UnitTableRows(kind, &n);
    // The first matching row wins, so the row order in the table decides between units where one
    // ends with the other.
    for (int i = 0; i < n; ++i) {
        if (text.endsWith(QLatin1String(rows[i].text), Qt::CaseInsensitive))
            return rows[i].factor;
    }
    return 0;
}

void StripUnitSuffix(QString& text, int kind)
{
    if (text.isEmpty() || !text.back().isLetter())
        return;
    int n = 0;
    const UnitTableRow* rows = UnitTableRows(kind, &n);
    for (int i = 0; i < n; ++i) {
        const QLatin1String unit(rows[i].text);
        if (text.endsWith(unit, Qt::CaseInsensitive))
            text.chop(unit.size());
    }
}

void StripIntegerSuffix(QString& text)
{
    // Three rounds cover the longest C suffix: "10ull" becomes "10", while a fourth such letter
    // stays and makes the conversion fail.
    for (int i = 0; i < 3 && !text.isEmpty(); ++i) {
        const QChar c = text.back().toLower();
        if (c != QLatin1Char('u') && c != QLatin1Char('l'))
            break;
        text.chop(1);
    }
}

void NormalizeNumberText(QString& text, int kind, bool commaIsDecimalPoint)
{
    if (text.isEmpty())
        return;
    // This runs before the separators are removed, so a comma counts as the decimal point even
    // when it is also a block separator.
    if (commaIsDecimalPoint)
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    const char16_t hex = HexBlockSeparator.load(std::memory_order_relaxed);
    const char16_t dec = DecBlockSeparator.load(std::memory_order_relaxed);
    const char16_t bin = BinBlockSeparator.load(std::memory_order_relaxed);
    RemoveSeparator(text, hex);
    // The comparisons only save a second pass over the text when two preferences use the same
    // character.
    if (dec != hex)
        RemoveSeparator(text, dec);
    if (bin != dec)
        RemoveSeparator(text, bin);
    if (text.startsWith(QLatin1String("b'")))
        text.remove(QLatin1String("b'"));
    StripUnitSuffix(text, kind);
    StripIntegerSuffix(text);
}

I64 ParseIntegerText(QString text, int base, bool* ok)
{
    if (ok)
        *ok = false;
    if (text.isEmpty())
        return 0;
    // Trimming is triggered by a leading blank only, but then clears both ends.
    if (text.at(0) == QLatin1Char(' '))
        text = text.trimmed();
    if (text.isEmpty() || !IsIntegerLead(text.at(0)))
        return 0;

    // The factor must be read before the clean-up, which removes the suffix: "2k" gives 1000 here,
    // then 2 from the conversion, and 2000 in the end.
    const U64 factor = UnitSuffixFactor(text, UNIT_TABLE_SI);
    NormalizeNumberText(text, UNIT_TABLE_SI, false);

    bool converted = false;
    U64 value;
    // Both explicit bases convert unsigned, so all 64 bits can be typed: "FFFFFFFFFFFFFFFF" in
    // base 16 comes back as -1.
    if (base == 2 || base == 16)
        value = ToUInt64Base(text, base, &converted);
    else
        value = static_cast<U64>(ToInt64CRules(text, &converted));

    // With a null ok a failed conversion carries on, but its value is 0 and so is the product.
    if (ok && !converted)
        return 0;
    if (ok)
        *ok = true;
    // Wraps on overflow, as the multiplication always has.
    return static_cast<I64>(factor ? value * factor : value);
}

double ParseDoubleText(QString text, int kind, bool* ok)
{
    if (ok)
        *ok = false;
    if (!text.isEmpty() && text.at(0) == QLatin1Char(' '))
        text = text.trimmed();
    if (text.isEmpty())
        return 0;
    const QChar lead = text.at(0);
    if (!lead.isDigit() && lead != QLatin1Char('-'))
        return 0;

    // As in ParseIntegerText, the factor comes before the clean-up: "1,5k" with the SI table gives
    // 1000, then 1.5, so 1500.
    const U64 factor = UnitSuffixFactor(text, kind);
    NormalizeNumberText(text, kind, true);
    bool converted = false;
    const double value = text.toDouble(&converted);
    // With a null ok, the infinity Qt returns for an overflowing number is passed on, and
    // ParseTimeText relies on that to saturate.
    if (ok && !converted)
        return 0;
    if (ok)
        *ok = true;
    return factor ? value * static_cast<double>(factor) : value;
}

I64 ParseTimeText(QString text)
{
    // Fractions of a nanosecond are dropped towards zero: "2.7" gives 2 and "-2.7" gives -2.
    const double ns = std::trunc(ParseDoubleText(std::move(text), UNIT_TABLE_TIME));
    // Out-of-range times saturate instead of leaving the conversion undefined.
    if (std::isnan(ns))
        return 0;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, hence ">="
    // and not ">".
    if (ns >= 9223372036854775807.0)
        return std::numeric_limits<I64>::max();
    if (ns <= -9223372036854775808.0)
        return std::numeric_limits<I64>::min();
    return static_cast<I64>(ns);
}

bool ParseAddressRange(const QString& text, U64* start, U64* end)
{
    bool sizeForm;
    QStringList parts;
    // The comma is looked for first, so a text with both characters is read as start and size.
    if (text.contains(QLatin1Char(','))) {
        sizeForm = true;
        parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    } else if (text.contains(QLatin1Char('-'))) {
        sizeForm = false;
        parts = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    } else {
        return false;
    }
    if (parts.size() != 2)
        return false;

    bool ok = false;
    const U64 first = parts.at(0).toULongLong(&ok, 16);
    if (!ok)
        return false;
    // The size follows the C rules while addresses are always hexadecimal: "1000,16" is 0x1000 to
    // 0x1010, but "1000-1016" ends at 0x1016.
    const U64 second = sizeForm ? ToUInt64CRules(parts.at(1), &ok) : parts.at(1).toULongLong(&ok, 16);
    if (!ok)
        return false;
    // The outputs are written only after both parts have converted, so a refused text leaves the
    // caller's values as they were.
    if (start)
        *start = first;
    if (end)
        *end = sizeForm ? first + second : second;
    return true;
}

bool ParseBoolText(const QString& text, bool* ok)
{
    static const char* const kTrue[] = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
    static const char* const kFalse[] = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
    const QString lower = text.toLower();
    for (const char* word : kTrue) {
        if (lower == QLatin1String(word)) {
            if (ok)
                *ok = true;
            return true;
        }
    }
    for (const char* word : kFalse) {
        if (lower == QLatin1String(word)) {
            if (ok)
                *ok = true;
            return false;
        }
    }
    // An unknown word returns false just like "off"; only ok tells the two apart.
    if (ok)
        *ok = false;
    return false;
}

int DetectNumberBase(const QString& text)
{
    if (text.contains(QLatin1String("b'")))
        return 2;
    if (text.contains(QLatin1String("0x")))
        return 16;
    const char16_t dec = DecBlockSeparator.load(std::memory_order_relaxed);
    const char16_t hex = HexBlockSeparator.load(std::memory_order_relaxed);
    // The position of the last separator equals the length of the first group only when there are
    // two groups: "1234:5678" gives 4 and so 16, "123,456" gives 3 and so 10, while "12,345" gives
    // 2 and stays undecided.
    qsizetype pos = dec ? text.lastIndexOf(QChar(dec)) : -1;
    if (pos < 0 && hex)
        pos = text.lastIndexOf(QChar(hex));
    if (pos == 4)
        return 16;
    if (pos == 3)
        return 10;
    return 0;
}

bool IsDecimalNumberText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (!IsIntegerLead(c) && c != QLatin1Char('.') && c != QLatin1Char(',') && c != QLatin1Char('+'))
        return false;
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

bool IsIntegerText(const QString& text)
{
    if (text.isEmpty() || !IsIntegerLead(text.at(0)))
        return false;
    bool ok = false;
    ToUInt64CRules(text, &ok);
    return ok;
}

bool IsNumberText(const QString& text, bool retryAfterNormalising)
{
    if (text.isEmpty() || !IsIntegerLead(text.at(0)))
        return false;
    bool ok = false;
    ToUInt64CRules(text, &ok);
    if (ok)
        return true;
    text.toDouble(&ok);
    if (ok)
        return true;
    if (!retryAfterNormalising)
        return false;
    // The second try works on a cleaned copy and passes false, so the recursion ends after one
    // step: "1,5k" fails as typed but passes as "1.5".
    QString copy = text;
    NormalizeNumberText(copy, UNIT_TABLE_SI, true);
    return IsNumberText(copy, false);
}

bool IsIdentifierText(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Only ASCII letters, digits and underscores pass, whatever their position, so a leading digit
    // is accepted and an accented letter is not.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsSymbolPathText(const QString& text)
{
    // The access operators are deleted and the rest is tested as one name: "a.b->c" is checked as
    // "abc". Outer blanks are trimmed; an inner one makes the test fail.
    QString path = RemoveEnclosedText(text, QStringLiteral("[]"));
    path.remove(QLatin1String("->"));
    path.remove(QLatin1Char('.'));
    return IsIdentifierText(path.trimmed());
}
