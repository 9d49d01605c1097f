/*
 * Turns an index and a value into the arguments of an edit command, with the variable's key first,
 * then the value as text, then any flags, and hands them to ExecuteCommand(). The index is checked
 * before its name is looked up, so one outside 0-90 runs nothing.
 */
#include "foundation/SysVarCommands.h"

#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"

#include <QString>
#include <QVariantList>

namespace {

// Index of the last row in the variable table; it has to move along with the table's 91 rows.
constexpr int kLastSysVarIndex = 90;
constexpr int kCommandEditPreference = 22;
constexpr int kCommandEditSysVar = 23;

QString ValueText(int index, U64 value)
{
    // When the lookup finds no text, the number itself is used in decimal, so 1000 becomes "1000".
    // The fallback prints the unsigned value, not the signed one given to the lookup.
    const QString text = SysVarValueTextByIndex(index, static_cast<I64>(value));
    return text.isEmpty() ? QString::number(value) : text;
}

} // namespace

bool SetPreferenceAndRun(int index, U64 value, bool alsoSecondCopy, bool echo)
{
    if (index < 0 || index > kLastSysVarIndex)
        return false;
    // A value the command's handler rejects is a failure, not a success.
    return ExecuteCommand(kCommandEditPreference, {SysVarName(index), ValueText(index, value), alsoSecondCopy, echo})
        >= 0;
}

bool SetSysVarAndRun(int index, U64 value, bool echo)
{
    if (index < 0 || index > kLastSysVarIndex)
        return false;
    ExecuteCommand(kCommandEditSysVar, {SysVarName(index), ValueText(index, value), echo});
    return true;
}

void RunSysVarTextCommand(int index, const QString& text)
{
    if (index < 0 || index > kLastSysVarIndex)
        return;
    if (index <= SYSVAR_FIRST_PREFERENCE)
        ExecuteCommand(kCommandEditSysVar, {SysVarName(index), text});
    else
        ExecuteCommand(kCommandEditPreference, {SysVarName(index), text, QStringLiteral("1")});
}
