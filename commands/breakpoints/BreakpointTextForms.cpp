/*
 * Converts code, data and trace breakpoint records to and from single lines of comma-separated
 * key=value pairs. Writing renders each key for the record and for a default record and keeps only
 * the pairs whose text differs. Reading starts from the same defaults and applies the pairs it
 * recognises, so a key left out gets its default back. A key's position in its table is the index
 * that ties the table to the text and parse switches. A bad value does not stop a line; the pairs
 * after it are still applied.
 */
#include "commands/breakpoints/BreakpointTextForms.h"

#include "commands/ScriptConstants.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "commands/BreakpointEnums.h"
#include "symbols/BreakpointLocations.h"
#include "commands/breakpoints/HexText.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <iterator>
#include <utility>

namespace {

// The order is fixed by the switches below: position 4, for example, must stay the condition in
// both. "Actual Impl." and "Source" have no text form there, so they are never written, and
// "Source" changes nothing when read.
const char* const kBreakpointKeys[] = {"Breakpoint", "Permitted Impl.", "Actual Impl.", "State",
                                       "Condition", "TriggerOnChange", "TaskName", "SkipCount",
                                       "ReloadSkip", "ConsoleMsg", "PopupMsg", "ScriptCallback",
                                       "Source"};
const char* const kWatchpointKeys[] = {"DataBreakpoint", "AddrMask", "AccessType", "AccessSize",
                                       "MatchValue", "ValueMask", "State"};
const char* const kTracepointKeys[] = {"Tracepoint", "Type", "State"};

template <size_t N>
int KeyIndex(const char* const (&keys)[N], const QString& key)
{
    // The match is exact and case-sensitive; the line parsers ignore a key that gives -1.
    for (size_t i = 0; i < N; ++i) {
        if (key == QLatin1String(keys[i]))
            return int(i);
    }
    return -1;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Quoted when it holds a blank or a character the line form uses.
QString QuotedWhenNeeded(const QString& text)
{
    const bool quoted = text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    if (quoted)
        return text;
    // An unquoted comma would end the pair when the line is split again, so a message such as
    // stop, now has to be wrapped.
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('='))
            return Quoted(text);
    }
    return text;
}

QString Unquoted(QString text)
{
    // At most one quote is removed at each end, each independently, so inner quotes stay and
    // unquoted text passes through unchanged.
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

U64 UnsignedDecimal(const QString& text)
{
    bool ok = false;
    // Text that is not a plain decimal number gives 0, so a flag written as "true" or "0x1" reads
    // as off.
    const U64 value = text.trimmed().toULongLong(&ok, 10);
    return ok ? value : 0;
}

// The enumerated value in range, else the fallback with the warning.
int EnumValue(const QString& value, int highest, bool (*valid)(int), int fallback, const char* warning, bool* ok)
{
    // The value is cut to its low byte before the range check: -1 becomes 255 and 0x103 becomes 3.
    // With a null valid function the range alone decides.
    const int low = int(U64(ParseEnumValueText(value)) & 0xFF);
    if (low <= highest && (!valid || valid(low)))
        return low;
    WriteLogWarning(QString::fromLatin1(warning) + QLatin1Char(' ') + value);
    *ok = false;
    // The callers store this value even though *ok reports failure, so a bad state turns the
    // record off rather than keeping what it held.
    return fallback;
}

template <typename Text>
QString JoinChanged(int keyCount, const char* const* keys, Text text)
{
    QStringList pairs;
    for (int i = 0; i < keyCount; ++i) {
        // Texts are compared, not fields, so two values with the same text count as unchanged.
        // Empty text drops the key, which is how an index without a text form stays out of the
        // line.
        const auto [value, fallback] = text(i);
        if (!value.isEmpty() && value != fallback)
            pairs << QLatin1String(keys[i]) + QLatin1Char('=') + value;
    }
    return pairs.join(QStringLiteral(", "));
}

// key=value at the first "="; false without one.
bool SplitPair(const QString& part, QString* key, QString* value)
{
    // Only the first "=" splits, so Condition="x==3" gives the key Condition and the value "x==3"
    // with its quotes still on.
    const int at = part.indexOf(QLatin1Char('='));
    if (at < 0)
        return false;
    *key = part.left(at).trimmed();
    *value = part.mid(at + 1).trimmed();
    return true;
}

QString AddressText(U64 address)
{
    return FormatHexValue(address, TargetAddressDigits(), true, false, false);
}

} // namespace

QStringList SplitConfigLine(const QString& line)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    // A quote toggles the state and stays in the part for Unquoted to remove later.
    // Condition="f(a,b)", State=1 is split only at the comma after the closing quote; the second
    // part keeps its leading blank until SplitPair trims it.
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part is added even when empty, so an empty line gives one empty part. After an
    // unclosed quote the rest of the line is one part.
    parts << current;
    return parts;
}

// ---------------------------------------------------------------- Code breakpoints

QString BreakpointConfigText(const BP_PROPERTIES& record, int keyIndex)
{
    switch (keyIndex) {
    case 0:
        // A record that names no breakpoint gives empty text, so the key is left out instead of
        // being written as an address of all ones.
        return record.Exists() ? record.GetLocationText() : QString();
    case 1:
        return QString::fromLatin1(BreakpointTypeName(unsigned(record.PermittedType)));
    case 3:
        return QString::fromLatin1(BreakpointStateName(unsigned(record.State)));
    case 4:
        // An empty condition becomes a bare pair of quotes, which equals the default's text, so it
        // is still left out of the line.
        return Quoted(record.Condition);
    case 5:
        return Flag(record.TriggerOnChange);
    case 6:
        return QuotedWhenNeeded(record.TaskName);
    case 7:
        return QString::number(record.SkipCount);
    case 8:
        return Flag(record.ReloadSkip);
    case 9:
        return QuotedWhenNeeded(record.ConsoleMsg);
    case 10:
        return QuotedWhenNeeded(record.PopupMsg);
    case 11:
        return QuotedWhenNeeded(record.ScriptCallback);
    default:
        return QString();
    }
}

QString BreakpointConfigLine(const BP_PROPERTIES& record)
{
    // With a 4-byte address size, a record at 0x08000100 with SkipCount 2 and all else at its
    // default gives "Breakpoint=0x08000100, SkipCount=2".
    const BP_PROPERTIES defaults;
    return JoinChanged(int(std::size(kBreakpointKeys)), kBreakpointKeys, [&](int i) {
        return std::pair{BreakpointConfigText(record, i), BreakpointConfigText(defaults, i)};
    });
}

bool ParseBreakpointConfigValue(int keyIndex, const QString& value, BP_PROPERTIES& record)
{
    bool ok = true;
    switch (keyIndex) {
    case 0: {
        U64 address = 0;
        const QString text = value.trimmed();
        // "0x" is an address; a text without it is a source location or
        // names a symbol before it is taken for a hexadecimal number.
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && ReadHexNumber(text, &address)) {
            // Setting one kind of location clears the other, so a later Breakpoint pair fully
            // replaces an earlier one.
            record.Address = address;
            record.SrcLoc = CSrcLoc{};
            return true;
        }
        const CSrcLoc location = ParseSourceLocation(text, false);
        if (location.IsValid()) {
            record.SrcLoc = location;
            record.Address = ~U64(0);
            return true;
        }
        record.SrcLoc = CSrcLoc{};
        // All ones means the expression gave no address. Only then is bare hexadecimal tried, so a
        // symbol named add wins over the number 0xADD. If both fail, the record names no
        // breakpoint.
        record.Address = EvaluateAddressExpression(text);
        if (record.Address == ~U64(0) && ReadHexNumber(text, &address))
            record.Address = address;
        return record.Address != ~U64(0);
    }
    case 1:
    case 2:
        record.PermittedType = BP_TYPES(EnumValue(value, BP_TYPE_MIXED, nullptr, BP_TYPE_ANY,
                                                  "configuration error. not a valid breakpoint type", &ok));
        return ok;
    case 3:
        record.State = BP_STATES(
            EnumValue(value, 7, nullptr, BP_STATE_OFF, "configuration error. not a valid breakpoint state", &ok));
        return ok;
    case 4:
        record.Condition = Unquoted(value);
        return true;
    case 5:
        record.TriggerOnChange = UnsignedDecimal(value) != 0;
        return true;
    case 6:
        record.TaskName = Unquoted(value);
        return true;
    case 7:
        record.SkipCount = I32(UnsignedDecimal(value));
        return true;
    case 8:
        record.ReloadSkip = UnsignedDecimal(value) != 0;
        return true;
    case 9:
        record.ConsoleMsg = Unquoted(value);
        return true;
    case 10:
        record.PopupMsg = Unquoted(value);
        return true;
    case 11:
        record.ScriptCallback = Unquoted(value);
        return true;
    default:
        return false;
    }
}

BP_PROPERTIES ParseBreakpointConfigLine(const QString& line)
{
    BP_PROPERTIES record;
    // Pairs are applied in line order, so the last of a repeated key wins.
    for (const QString& part : SplitConfigLine(line)) {
        // Blank parts, as from an empty line or a trailing comma, are skipped without the syntax
        // message.
        if (part.trimmed().isEmpty())
            continue;
        QString key;
        QString value;
        if (!SplitPair(part, &key, &value)) {
            WriteLogInfo(QStringLiteral("Syntax error in user preference file (.tqproj.user): ") + part);
            continue;
        }
        const int index = KeyIndex(kBreakpointKeys, key);
        // The result is not used: a rejected value does not keep the next pair from being applied.
        if (index >= 0)
            ParseBreakpointConfigValue(index, value, record);
    }
    return record;
}

BP_PROPERTIES BP_PROPERTIES::FromConfigLine(const QString& line)
{
    return ParseBreakpointConfigLine(line);
}

// ---------------------------------------------------------------- Data breakpoints

QString WatchpointConfigText(const WP& record, int keyIndex)
{
    switch (keyIndex) {
    case 0:
        return WatchpointLocationText(record);
    case 1:
        return AddressText(record.AddrMask);
    case 2:
        return AccessTypeDisplayText(record.AccessType);
    case 3:
        return AccessSizeDisplayText(record.AccessWidth);
    case 4:
        return FormatHexValue(record.Data, 0, true, false, false);
    case 5:
        return FormatHexValue(record.DataMask, 0, false, false, false);
    case 6:
        return BreakpointStateDisplayText(record.State);
    default:
        return QString();
    }
}

QString WatchpointConfigLine(const WP& record)
{
    // This must be the same starting record as in ParseWatchpointConfigLine, or a key left out
    // here would read back as something else.
    const WP defaults = InvalidWatchpoint();
    return JoinChanged(int(std::size(kWatchpointKeys)), kWatchpointKeys, [&](int i) {
        return std::pair{WatchpointConfigText(record, i), WatchpointConfigText(defaults, i)};
    });
}

bool ParseWatchpointConfigValue(int keyIndex, const QString& value, WP& record)
{
    bool ok = true;
    // Hexadecimal values are read into this local first, so text that does not parse leaves the
    // mask or data field as it was. The enumerated keys differ: they take their fallback.
    U64 number = 0;
    switch (keyIndex) {
    case 0:
        return ParseWatchpointLocation(value, record) >= 0;
    case 1:
        if (!ReadHexNumber(value, &number))
            return false;
        record.AddrMask = number;
        return true;
    case 2:
        record.AccessType = AT_TYPES(
            EnumValue(value, AT_NO_ACCESS, nullptr, AT_READ_WRITE, "configuration error. not a valid access type", &ok));
        return ok;
    case 3:
        record.AccessWidth = AW_WIDTHS(
            EnumValue(value, AW_WORD, nullptr, AW_ANY, "configuration error. not a valid access size", &ok));
        return ok;
    case 4:
        if (!ReadHexNumber(value, &number))
            return false;
        record.Data = number;
        return true;
    case 5:
        if (!ReadHexNumber(value, &number))
            return false;
        record.DataMask = number;
        return true;
    case 6:
        record.State = BP_STATES(
            EnumValue(value, 7, nullptr, BP_STATE_OFF, "configuration error. not a valid breakpoint state", &ok));
        return ok;
    default:
        return false;
    }
}

WP ParseWatchpointConfigLine(const QString& line)
{
    WP record = InvalidWatchpoint();
    for (const QString& part : SplitConfigLine(line)) {
        QString key;
        QString value;
        // A part without "=" is passed over without a log entry, so blank parts need no test of
        // their own.
        if (!SplitPair(part, &key, &value))
            continue;
        const int index = KeyIndex(kWatchpointKeys, key);
        if (index >= 0)
            ParseWatchpointConfigValue(index, value, record);
    }
    return record;
}

// ---------------------------------------------------------------- Tracepoints

QString TracepointConfigText(const TP& record, int keyIndex)
{
    switch (keyIndex) {
    case 0:
        return TracepointLocationText(record);
    case 1:
        return TracepointOpDisplayText(record.Op);
    case 2:
        return BreakpointStateDisplayText(record.State);
    default:
        return QString();
    }
}

QString TracepointConfigLine(const TP& record)
{
    const TP defaults = EmptyTracepoint();
    return JoinChanged(int(std::size(kTracepointKeys)), kTracepointKeys, [&](int i) {
        return std::pair{TracepointConfigText(record, i), TracepointConfigText(defaults, i)};
    });
}

bool ParseTracepointConfigValue(int keyIndex, const QString& value, TP& record)
{
    bool ok = true;
    switch (keyIndex) {
    case 0: {
        // The temporary is built with the operation the record holds at this moment. Only its
        // location is copied, so an operation or state already read is kept.
        const TP made = MakeTracepoint(TP_OPS(record.Op), value);
        record.Addr = made.Addr;
        record.SrcLoc = made.SrcLoc;
        return TracepointExists(record);
    }
    case 1:
        // The cast to one byte loses nothing from an accepted value, which EnumValue has already
        // masked to 0 to 255.
        record.Op = U8(EnumValue(value, TP_OP_STOP_TRACE, nullptr, TP_OP_START_TRACE,
                                 "configuration error. not a valid tracepoint operation", &ok));
        return ok;
    case 2:
        record.State = U8(
            EnumValue(value, 7, nullptr, BP_STATE_OFF, "configuration error. not a valid breakpoint state", &ok));
        return ok;
    default:
        return false;
    }
}

TP ParseTracepointConfigLine(const QString& line)
{
    TP record = EmptyTracepoint();
    for (const QString& part : SplitConfigLine(line)) {
        QString key;
        QString value;
        if (!SplitPair(part, &key, &value))
            continue;
        const int index = KeyIndex(kTracepointKeys, key);
        if (index >= 0)
            ParseTracepointConfigValue(index, value, record);
    }
    return record;
}
