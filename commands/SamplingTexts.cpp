/*
 * Turns sample times into text, proposes an export path, and writes and reads the per-user line of
 * a sampled expression. Times are reduced to an unsigned magnitude in microseconds, and the sign
 * is put in front separately. The line reader splits at commas first and then at the first "=" of
 * each part, both outside quotes, which is why the writer quotes expressions and memory zones.
 */
#include "commands/SamplingTexts.h"

#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "commands/ScriptConstants.h"

#include <QDir>
#include <QFileInfo>

namespace {


// |value| without overflow at the most negative value.
U64 Magnitude(I64 value)
{
    // The subtraction is done unsigned, where wrapping is defined: the most negative value gives
    // 2^63.
    return value < 0 ? U64(0) - U64(value) : U64(value);
}

QString SecondsText(bool negative, U64 microseconds)
{
    // Integer digits: a double would round long recordings.
    const U64 whole = microseconds / 1000000;
    // The remainder is padded with zeros to six digits: 1000042 microseconds give 1 and 42, hence
    // "1.000042".
    const U64 fraction = microseconds % 1000000;
    return QString::fromLatin1(negative ? "-" : "") + QString::number(whole) + u'.'
        + QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
}

const char kGraphedExpressionKey[] = "GraphedExpression";

// Splits at the separator outside double quotes; a backslash keeps the next
// character (an escaped quote inside a quoted value).
QStringList SplitOutsideQuotes(const QString& text, QChar separator, int maxParts)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The character after the backslash is taken over unseen, so an escaped quote does not end
        // the quoted stretch.
        if (c == u'\\' && quoted && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        // Once maxParts - 1 parts are stored, further separators are ordinary text: with 2,
        // "a=b=c" gives "a" and "b=c". Zero or less sets no limit.
        if (c == separator && !quoted && (maxParts <= 0 || parts.size() + 1 < maxParts)) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The rest is appended even when empty, so the list has at least one part.
    parts << current;
    return parts;
}

} // namespace

QString ExportSecondsFromPicoseconds(I64 picoseconds)
{
    return SecondsText(picoseconds < 0, Magnitude(picoseconds) / kPicosecondsPerMicrosecond);
}

QString ExportSecondsFromMicroseconds(I64 microseconds)
{
    return SecondsText(microseconds < 0, Magnitude(microseconds));
}

QString DisplayTimeFromPicoseconds(I64 picoseconds)
{
    const QString sign = picoseconds < 0 ? QString(QChar(0x2212)) : QString();
    return sign + FormatTimestamp(Magnitude(picoseconds) / kPicosecondsPerMicrosecond, true, false, true);
}

QString DefaultSamplingExportPath(const QString& prefix, const QString& directory, const QDate& date)
{
    const QString name = prefix + FormatDate(date) + QStringLiteral(".csv");
    const QString folder = directory.isEmpty() ? QDir::homePath() : directory;
    const QString path = folder + u'/' + name;
    // An existing file is proposed without the creation test, so the caller may get a path that is
    // already taken.
    if (QFileInfo::exists(path) || CanCreateFile(path))
        return path;
    return name;
}

QString FormatGraphedExpressionLine(const GraphedExpressionLine& line)
{
    QString text = QLatin1String(kGraphedExpressionKey) + u'=' + QuoteString(UnquoteString(line.expression));
    // The default format (0) is no line's business.
    const QString format = line.displayFormat == 0 ? QString() : QString::fromLatin1(DisplayFormatName(line.displayFormat));
    if (!format.isEmpty())
        text += QStringLiteral(", DisplayFormat=") + format;
    if (!line.memoryZone.isEmpty())
        text += QStringLiteral(", MemoryZone=") + QuoteString(line.memoryZone);
    return text;
}

bool ParseGraphedExpressionLine(const QString& text, GraphedExpressionLine* line)
{
    if (!text.startsWith(QLatin1String(kGraphedExpressionKey) + u'='))
        return false;
    GraphedExpressionLine parsed;
    for (const QString& part : SplitOutsideQuotes(text, u',', 0)) {
        if (part.trimmed().isEmpty())
            continue;
        const QStringList pair = SplitOutsideQuotes(part, u'=', 2);
        const QString key = UnquoteString(pair.value(0).trimmed());
        const QString value = UnquoteString(pair.value(1).trimmed());
        if (key == QLatin1String(kGraphedExpressionKey)) {
            parsed.expression = value;
        } else if (key == QLatin1String("DisplayFormat")) {
            I64 number = -1;
            bool plain = false;
            // Base 0 follows the C prefixes: "0x10" is 16. A text that is no number is looked up
            // as a script constant, and an unknown name gives -1.
            const int direct = value.toInt(&plain, 0);
            if (plain)
                number = direct;
            else if (!LookupScriptConstantValue(value, &number))
                number = -1;
            parsed.displayFormat = int(number);
        } else if (key == QLatin1String("MemoryZone")) {
            parsed.memoryZone = value;
        }
    }
    // The caller's line is written only on success and may be null when just the key is to be
    // tested.
    if (line)
        *line = parsed;
    return true;
}
