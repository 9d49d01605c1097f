/*
 * Runs commands through their linked actions: the arguments go into the action's data, the trigger
 * runs the handler, and the result is read back from a table keyed by command id. The type of the
 * action's data carries meaning: a string list is a set of arguments, an invalid value means none,
 * and the integer 0 is the marker for a silent run. The same stored list feeds the argument checks
 * and the echo text. Results stay outside the action, so clearing its data does not lose them.
 */
#include "commands/CommandDispatch.h"

#include "commands/CommandLayerServices.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandHandlers.h"
#include "commands/ConsoleInterpreter.h"
#include "commands/ScriptConstants.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"

#include <QAction>
#include <QHash>

namespace {

constexpr int kWrongParameterCount = 31;
// Breakpoint states, as the BP_STATE_ constants and the target layer's
// BP_STATES number them.
constexpr int kStateOff = 0;
constexpr int kStateOn = 1;
constexpr int kStateDisabled = 4;
constexpr int kStateUnknown = 6;
constexpr char16_t kHalfSpace = 0x2008;

// Holds the last number recorded for each id, until the next run of that command overwrites it.
// Created on first use.
QHash<int, I64>& Results()
{
    static QHash<int, I64> results;
    return results;
}

QHash<int, QByteArray>& DataResults()
{
    static QHash<int, QByteArray> results;
    return results;
}

bool IsTextList(const QVariant& data)
{
    return data.metaType().id() == QMetaType::QStringList;
}

QStringList ArgumentsOf(const QAction* action, bool raw)
{
    if (!action)
        return {};
    const QVariant data = action->data();
    QStringList arguments;
    // The type is tested first because a variant holding a single string would also convert to a
    // list; here such data, like the silent marker, counts as no arguments.
    if (IsTextList(data))
        arguments = data.toStringList();
    else if (data.metaType().id() == QMetaType::QVariantList)
        arguments = data.toStringList();
    if (!raw) {
        // Removes each double quote, inner ones included; only a command with raw arguments sees
        // them.
        for (QString& argument : arguments)
            argument.remove(QLatin1Char('"'));
    }
    return arguments;
}

// Counts the list as stored; whether quotes are stripped makes no difference to the number.
int StoredArgumentCount(const QAction* action)
{
    return static_cast<int>(ArgumentsOf(action, true).size());
}

QStringList ValidTexts(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& v : values) {
        // An invalid value is dropped wherever it stands and later ones move up: 1, invalid, 3
        // becomes "1", "3".
        if (v.isValid())
            texts.append(v.toString());
    }
    return texts;
}

QString CleanEchoArgument(QString text)
{
    text.remove(QChar(kHalfSpace));
    return UnquoteString(text);
}

// The name under which a constant argument is echoed. The handler reads the
// argument with ParseValueText (names first); where the per-entry lookup
// finds a constant of another value ("DISABLED": the display text of
// BP_STATE_DISABLED), the echo names the one the handler used, so that
// replaying the echo gives the same value.
const char* EchoConstantName(const QString& text)
{
    const ScriptConstant* c = FindConstant(text);
    if (!c)
        return nullptr;
    const ScriptConstant* used = FindConstantNameFirst(text);
    // Where both lookups agree on the value, or the name-first one finds nothing, the name from
    // the first lookup is kept.
    return (used && used->value != c->value) ? used->name : c->name;
}

// Turns one stored argument into script text. The prototype decides first: a text parameter is
// always quoted, while any other is tried as a constant, then as an integer, then as an interface
// speed, and is otherwise echoed unchanged.
QString EchoArgument(int id, int index, const QString& argument)
{
    if (IsCommandParameterString(id, index)) {
        QString text = argument;
        // Exactly two colons mark a possible source location; if the service returns nothing for
        // it, the text is echoed as it was given.
        if (argument.count(QLatin1Char(':')) == 2) {
            const QString location = CommandLayer().SourceLocationArgument(argument);
            if (!location.isEmpty())
                text = location;
        }
        return QuoteString(text);
    }
    if (const char* name = EchoConstantName(argument))
        return QString::fromLatin1(name);
    bool isInteger = false;
    ToInt64CRules(argument, &isInteger);
    // An integer keeps the spelling it was given in. Only other text is tried as a speed, where -1
    // means it is not one.
    if (!isInteger) {
        const int speed = ParseInterfaceSpeedText(argument.toLatin1().constData());
        if (speed != -1)
            return QString::number(speed);
    }
    return argument;
}

QString FormatCall(int id, const QAction* action, bool raw)
{
    const QString name = GetCommandName(id);
    if (name.isEmpty())
        return {};
    QStringList arguments;
    // Only a string list is echoed, so after a reset or with the silent marker the call reads
    // "Name();".
    if (action && IsTextList(action->data())) {
        arguments = ArgumentsOf(action, raw);
        for (int i = 0; i < arguments.size(); ++i)
            arguments[i] = EchoArgument(id, i, arguments[i]);
    }
    if (arguments.isEmpty())
        return name + QLatin1String("();");
    return name + QLatin1String(" (") + arguments.join(QLatin1String(", ")) + QLatin1String(");");
}

} // namespace

I64 ExecuteCommand(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                   const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8)
{
    return ExecuteCommandWithValues(id, {a1, a2, a3, a4, a5, a6, a7, a8});
}

I64 ExecuteCommandWithValues(int id, const QVariantList& values)
{
    if (id < 0 || id > LAST_COMMAND_ID)
        return -1;
    // Values beyond the eighth are ignored.
    const QStringList arguments = ValidTexts(values.mid(0, 8));
    // Without arguments the action keeps what an earlier run left there.
    if (!arguments.isEmpty())
        StoreCommandArguments(id, arguments);
    // The result is read only after a trigger that went through. The -1 here can't be told from a
    // command whose own result is -1.
    if (TriggerCommandAction(id) != 0)
        return -1;
    return GetCommandResult(id);
}

I64 ExecuteCommandWithList(int id, const QStringList& arguments)
{
    if (id < 0 || id > LAST_COMMAND_ID)
        return -1;
    // Unlike ExecuteCommandWithValues, an empty list is stored too and so wipes the arguments of
    // an earlier run.
    StoreCommandArguments(id, arguments);
    return TriggerCommandAction(id);
}

// The checks run from the most basic to the most specific: a linked action, a handler, then
// script-enabled. A return of 0 says that the handler was started, not that it succeeded; its
// outcome is in GetCommandResult.
I64 TriggerCommandAction(int id)
{
    if (id < 0 || id > LAST_COMMAND_ID)
        return -1;
    QAction* action = GetCommandAction(id);
    if (!action) {
        // No window serves the row (yet): say so rather than fail silently.
        ReportCommandNotSupported(id);
        return -1;
    }
    if (!IsCommandSupported(id)) {
        // Triggering would run nothing and read as success.
        ReportCommandNotSupported(id);
        return -1;
    }
    // A disabled command only prints; its error text and last result stay untouched.
    if (!IsCommandEnabled(id)) {
        PrintCommandDisabled(GetCommandName(id));
        return -1;
    }
    if (action->isEnabled()) {
        action->trigger();
        return 0;
    }
    // Script-enabled is the rule for a script or console call; the menu
    // state can be off (a Run To with no selection to run to), and a
    // disabled action ignores trigger(): run it as trigger() would.
    if (action->isCheckable())
        action->setChecked(!action->isChecked());
    // The check state is flipped before this signal because the signal carries the new state, as
    // it does after trigger().
    emit action->triggered(action->isChecked());
    return 0;
}

void ReportCommandNotSupported(int id)
{
    const QString text = CommandNotSupportedText(id);
    // Without a linked action this stores nothing, and the console line below is the only trace.
    SetCommandError(id, text, QString());
    PrintCommandInformation(text);
}

QList<I64> ExecuteEnabledCommands(const QList<int>& ids)
{
    QList<I64> results;
    for (const int id : ids) {
        // Asked just before each run, so an earlier command in the list can change whether a later
        // one runs. Skipped ids leave no entry, so positions in the result need not match those in
        // ids.
        if (IsCommandEnabled(id))
            results.append(ExecuteCommand(id));
    }
    return results;
}

void StoreCommandArguments(int id, const QStringList& arguments)
{
    if (QAction* action = GetCommandAction(id))
        action->setData(QVariant(arguments));
}

// Accepts from minimum up to the prototype's parameter count; -1 demands exactly that count. With
// three parameters and a minimum of 2, two or three arguments pass and one or four fail; with -1
// only three pass. A failure also records the error and the result -1. Without a linked action
// there is nothing to count and the check passes.
bool CheckCommandArgumentCount(int id, int minimum)
{
    const QAction* action = GetCommandAction(id);
    if (!action)
        return true;
    const int stored = StoredArgumentCount(action);
    const int parameters = GetCommandParameterCount(id);
    const int least = minimum == -1 ? parameters : minimum;
    if (stored < least || stored > parameters) {
        SetCommandError(id, QString::fromLatin1(DiagMessageFormat(kWrongParameterCount)), QString());
        return false;
    }
    return true;
}

QStringList GetCommandArguments(int id)
{
    return ArgumentsOf(GetCommandAction(id), GetCommandDefinition(id).rawArguments != 0);
}

// An empty return has several causes: no action, no stored list, a wrong count or an empty
// argument. Of these only the wrong count records an error.
QString GetSingleCommandArgument(int id)
{
    const QAction* action = GetCommandAction(id);
    if (!action) {
        WriteLogVerbose(QStringLiteral("failed to get GUI element of action with ID ") + QString::number(id));
        return {};
    }
    // A menu run stores no list: the handler asks for the argument itself.
    if (!IsTextList(action->data()))
        return {};
    const QStringList arguments = GetCommandArguments(id);
    if (arguments.size() != 1) {
        SetCommandError(id, QString::fromLatin1(DiagMessageFormat(kWrongParameterCount)), QString());
        return {};
    }
    return arguments.first();
}

void SetCommandResult(int id, I64 value)
{
    Results().insert(id, value);
}

I64 GetCommandResult(int id)
{
    // A command that has recorded nothing yet reads as 0.
    return Results().value(id, 0);
}

void SetCommandError(int id, const QString& message, const QString& detail)
{
    QAction* action = GetCommandAction(id);
    if (!action)
        return;
    // The count comes from the list still stored, so a handler that calls ClearCommandArguments
    // first loses the detail from its message.
    const bool withDetail = StoredArgumentCount(action) > 1 && !detail.isEmpty();
    action->setWhatsThis(withDetail ? message + QLatin1String(": ") + detail : message);
    // A failed run never reads as success, whatever its argument count.
    SetCommandResult(id, -1);
}

QString GetCommandErrorText(int id)
{
    const QAction* action = GetCommandAction(id);
    return action ? action->whatsThis() : QString();
}

// Leaves the recorded result alone, which ExecuteCommandWithValues reads only after the trigger
// has returned.
void ResetCommandAction(int id)
{
    if (QAction* action = GetCommandAction(id)) {
        action->setData(QVariant());
        action->setWhatsThis(QString());
    }
}

void ClearCommandArguments(int id)
{
    if (QAction* action = GetCommandAction(id))
        action->setData(QVariant(0));
}

bool AreCommandArgumentsCleared(int id)
{
    const QAction* action = GetCommandAction(id);
    if (!action)
        return false;
    const QVariant data = action->data();
    // The type has to be tested as well, since the invalid data left by a reset also converts to
    // 0.
    return data.metaType().id() == QMetaType::Int && data.toInt() == 0;
}

namespace {
// The argument texts an echo of the command shows.
QStringList EchoTexts(int id, const QVariantList& values)
{
    QStringList texts = ValidTexts(values.mid(0, 8));
    if (GetCommandDefinition(id).rawArguments == 0) {
        for (QString& text : texts)
            text = CleanEchoArgument(text);
    }
    return texts;
}
} // namespace

void FormatCommandEcho(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3, const QVariant& a4,
                       const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8)
{
    // Replaces whatever the action held, so the handler's later argument reads and
    // FormatCommandCall both see this list.
    if (QAction* action = GetCommandAction(id))
        action->setData(QVariant(EchoTexts(id, {a1, a2, a3, a4, a5, a6, a7, a8})));
}

QString FormatCommandCall(int id)
{
    return FormatCall(id, GetCommandAction(id), GetCommandDefinition(id).rawArguments != 0);
}

QString FormatCommandCallWith(int id, const QStringList& arguments)
{
    QAction* action = GetCommandAction(id);
    if (!action)
        return {};
    // The formatter reads its arguments from the action, so they are swapped in for the call. The
    // whole variant is saved, which also brings back an invalid value or the silent marker; a
    // return added between the two setData calls would lose it.
    const QVariant saved = action->data();
    action->setData(QVariant(arguments));
    const QString text = FormatCommandCall(id);
    action->setData(saved);
    return text;
}

QString FormatCommandCallOf(int id, const QVariantList& arguments)
{
    return FormatCommandCallWith(id, EchoTexts(id, arguments));
}

QString FormatCommandCallOfRow(const CommandDefinition& row)
{
    // Uses the action pointer and raw flag in the given copy, so that action must still exist. The
    // sentinel row has no name and gives an empty text.
    return FormatCall(static_cast<int>(row.id), row.action, row.rawArguments != 0);
}

void SetCommandDataResult(int id, const QByteArray& data)
{
    DataResults().insert(id, data);
}

QByteArray GetReadMemoryResult()
{
    // Returns a copy of the bytes last stored under the read-memory id, or an empty array if there
    // are none.
    return DataResults().value(COMMAND_ID_TARGET_READ_MEMORY);
}

int BreakCommandTargetState(int id)
{
    // Keyed by the exact script name, so renaming one of these commands in its prototype needs the
    // same change here; otherwise it falls through to the unknown state. An id without a name ends
    // there too.
    static const QHash<QString, int> states = {
        {QStringLiteral("Break.SetOnSrc"), kStateOn},
        {QStringLiteral("Break.EnableOnSrc"), kStateOn},
        {QStringLiteral("Break.SetOnData"), kStateOn},
        {QStringLiteral("Break.EnableOnData"), kStateOn},
        {QStringLiteral("Break.SetOnSymbol"), kStateOn},
        {QStringLiteral("Break.EnableOnSymbol"), kStateOn},
        {QStringLiteral("Break.Set"), kStateOn},
        {QStringLiteral("Break.Enable"), kStateOn},
        {QStringLiteral("Break.ClearOnSrc"), kStateOff},
        {QStringLiteral("Break.ClearOnData"), kStateOff},
        {QStringLiteral("Break.ClearOnSymbol"), kStateOff},
        {QStringLiteral("Break.Clear"), kStateOff},
        {QStringLiteral("Break.DisableOnSrc"), kStateDisabled},
        {QStringLiteral("Break.DisableOnData"), kStateDisabled},
        {QStringLiteral("Break.DisableOnSymbol"), kStateDisabled},
        {QStringLiteral("Break.Disable"), kStateDisabled},
    };
    return states.value(GetCommandName(id), kStateUnknown);
}

