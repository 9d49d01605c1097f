/*
 * Turns enumeration values into display texts by array index, and reads typed text back into a
 * value.
 */
#include "commands/BreakpointEnums.h"

#include "commands/ScriptConstants.h"
#include "foundation/NumberParse.h"

namespace {

// The null check covers gaps in the numbering as well as the range: access size 3 has no text and
// gives an empty string, just as 5 or -1 does.
QString TextOf(const char* const* texts, int count, int value)
{
    return value >= 0 && value < count && texts[value] ? QString::fromLatin1(texts[value]) : QString();
}

} // namespace

QString BreakpointStateDisplayText(int state)
{
    static const char* const texts[] = {"Off", "On", "Hidden", nullptr, "Disabled", "Mixed", "Unknown"};
    return TextOf(texts, 7, state);
}

QString BreakpointTypeDisplayText(int type)
{
    static const char* const texts[] = {"Any", "Hardware", "Software", "Flash", "RAM", "Pending", "Mixed"};
    return TextOf(texts, 7, type);
}

QString AccessTypeDisplayText(int type)
{
    static const char* const texts[] = {"Read", "Write", "Read/Write", "No Access"};
    return TextOf(texts, 4, type);
}

QString AccessSizeDisplayText(int size)
{
    static const char* const texts[] = {"Automatic", "1 Byte", "2 Bytes", nullptr, "4 Bytes"};
    return TextOf(texts, 5, size);
}

QString TracepointOpDisplayText(int op)
{
    static const char* const texts[] = {"Start", "Stop"};
    return TextOf(texts, 2, op);
}

// Constants are tried on the text as given; trimming and removing quotes only prepare it for the
// number reader. A result of -1 can mean unreadable text or a number that is itself -1.
I64 ParseEnumValueText(const QString& text)
{
    if (const ScriptConstant* constant = FindConstant(text))
        return constant->value;
    QString plain = text.trimmed();
    if (plain.startsWith(QLatin1Char('"')))
        plain.remove(0, 1);
    if (plain.endsWith(QLatin1Char('"')))
        plain.chop(1);
    bool ok = false;
    const qlonglong value = ToInt64CRules(plain, &ok);
    return ok ? I64(value) : -1;
}
