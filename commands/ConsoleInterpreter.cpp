/*
 * Turns typed console lines into command runs and prints what a run leaves in the console. A line
 * is matched to a catalogue row, its arguments are stored in that row's action, and the action is
 * then triggered. Commands connected through ConnectCommandHandler pass three receivers on a
 * trigger: one clears the result and may echo the call, the handler does the work, and one echoes
 * late rows, prints an error and resets the action. The receivers share state through the action
 * and the catalogue, so their order matters.
 */
#include "commands/ConsoleInterpreter.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandHelp.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <QAction>

#include <map>

namespace {

constexpr int kHelpHint = 171;

// A function-local static is built on first use, so the colour can be read or set whatever the
// initialisation order of other files.
RgbaColor& InformationColourSlot()
{
    static RgbaColor colour = RgbaColor::Transparent();
    return colour;
}

RgbaColor InformationColour()
{
    return InformationColourSlot();
}

// The result as the echo shows it: the commands that read a value of a
// fixed width show their result in that width, so that a failed 32-bit
// read echoes 0xFFFFFFFF and not a 64-bit -1.
I64 EchoedResult(int id, I64 result)
{
    static const struct {
        const char* name;
        int bits;
    } kFixedWidthReads[] = {
        {"Target.ReadU8", 8}, {"Target.ReadU16", 16}, {"Target.ReadU32", 32}, {"Snapshot.ReadU32", 32}};
    const QString name = GetCommandName(id);
    for (const auto& read : kFixedWidthReads) {
        // Keeps the low bits only: for "Target.ReadU8" the mask is (1 << 8) - 1 = 0xFF, so a
        // result of -1 is echoed as 0xFF.
        if (name == QLatin1String(read.name))
            return I64(U64(result) & ((U64(1) << read.bits) - 1));
    }
    return result;
}

// Whether a quoted argument is a number, which a number parameter takes
// only without quotes.
bool IsQuotedNumber(const QString& argument)
{
    bool ok = false;
    // The unsigned attempt catches values above the signed 64-bit range, such as
    // 18446744073709551615.
    ToInt64CRules(argument.trimmed(), &ok);
    if (!ok)
        ToUInt64CRules(argument.trimmed(), &ok);
    return ok;
}

} // namespace

CommandDefinition ParseConsoleCommand(const QString& line, QString* error, bool* ok)
{
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return CommandDefinition{};
    };
    bool nameOk = false;
    const QString name = ExtractCommandName(line, &nameOk);
    // A blank line has an empty first word, which every row without script
    // name would match.
    if (!nameOk || name.isEmpty())
        return fail();
    QList<bool> quoted;
    const QStringList arguments = ParseCommandParameters(line, &quoted);

    // Parameter count to id; a later row with the same count wins.
    std::map<int, int> candidates;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const QString alias = GetCommandAlias(id);
        if (GetCommandName(id).compare(name, Qt::CaseInsensitive) == 0
            || (!alias.isEmpty() && alias.compare(name, Qt::CaseInsensitive) == 0))
            candidates[GetCommandParameterCount(id)] = id;
    }
    if (candidates.empty()) {
        if (error)
            *error = QStringLiteral("unknown command");
        return fail();
    }
    // Without a row of exactly this parameter count, the one with the most parameters is taken and
    // the quote check is skipped. With rows of 1 and 3 parameters, a line with 2 arguments gets
    // the row of 3.
    int chosen = candidates.rbegin()->second;
    const auto equal = candidates.find(static_cast<int>(arguments.size()));
    if (equal != candidates.end()) {
        chosen = equal->second;
        // Text parameters take quoted arguments. The others take unquoted
        // ones, or a quoted text that is no number: where the handler reads
        // a location or a name, "file.c:4" means what file.c:4 does.
        for (int i = 0; i < arguments.size(); ++i) {
            const bool text = IsCommandParameterString(chosen, i);
            // A text parameter given as abc fails and "abc" passes; for any other parameter "12"
            // in quotes fails, while 12 and "file.c:4" pass.
            if (text ? !quoted.value(i) : quoted.value(i) && IsQuotedNumber(arguments[i])) {
                if (error)
                    *error = QStringLiteral("wrong argument type: ") + arguments[i];
                return fail();
            }
        }
    }
    // Written even when there are no arguments, so that those of an earlier run of the same action
    // do not carry over.
    if (QAction* action = GetCommandAction(chosen))
        action->setData(arguments.isEmpty() ? QVariant() : QVariant(arguments));
    if (ok)
        *ok = true;
    return GetCommandDefinition(chosen);
}

int ExecuteConsoleLine(const QString& line)
{
    // The line is compared untrimmed: "HELP" matches here, but " help" goes on to the parser as an
    // ordinary command name.
    if (line == QLatin1String("?") || line.toLower() == QLatin1String("help")) {
        TriggerCommandAction(COMMAND_ID_HELP_COMMANDS);
        return 1;
    }
    if (line.trimmed().isEmpty()) {
        PrintCommandError(line, QString());
        return 0;
    }
    QString error;
    bool ok = false;
    const CommandDefinition row = ParseConsoleCommand(line, &error, &ok);
    if (!ok) {
        PrintCommandError(line, error);
        return 0;
    }
    // A row without a handler skips the disabled test and goes on to the trigger, so it is not
    // reported as disabled.
    if (IsCommandSupported(static_cast<int>(row.id)) && !IsCommandEnabled(static_cast<int>(row.id))) {
        PrintCommandDisabled(line);
        return 2;
    }
    TriggerCommandAction(static_cast<int>(row.id));
    return 1;
}

void PrintCommandDisabled(const QString& text)
{
    ConsolePrintText(ExtractCommandName(text) + QLatin1String(": Command disabled"), InformationColour(), 0);
}

void PrintCommandInformation(const QString& text)
{
    ConsolePrintText(text, InformationColour(), 0);
}

void PrintCommandError(const QString& line, const QString& detail)
{
    QString text = line;
    // The console keeps 1000 characters of a message: a call with an
    // argument of a million characters loses its middle so that its error
    // shows.
    constexpr qsizetype kShownHead = 700;
    constexpr qsizetype kShownTail = 100;
    // A line of 800 characters is kept whole; a longer one shrinks to 700 + 3 + 100 = 803, which
    // leaves room within the 1000 for the detail.
    if (text.size() > kShownHead + kShownTail)
        text = text.left(kShownHead) + QStringLiteral("...") + text.right(kShownTail);
    if (!text.isEmpty()) {
        // Semicolons go from the whole text, including those inside quoted arguments. An empty
        // line skips this block, so that no lone colon is printed before the hint.
        text.remove(QLatin1Char(';'));
        text += QLatin1Char(':');
    }
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    else
        text += QLatin1String(" unknown command. ") + QString::fromLatin1(DiagMessageFormat(kHelpHint));
    ConsolePrintText(text, GetLogConsoleColors().error, 0);
}

void EchoCommand(const QString& text, bool showResult, I64 result)
{
    QString line = text;
    if (showResult)
        line += QLatin1String(" // returns ") + FormatHexValue(static_cast<U64>(result), 0, true, false, false);
    ConsolePrintText(line, InformationColour(), 0);
}

void ConsolePrintCommandHelp()
{
    for (const QString& line : PrintCommandHelp())
        ConsolePrintText(line.isEmpty() ? QStringLiteral(" ") : line, InformationColour(), 1);
}

void SetConsoleInformationColour(RgbaColor colour)
{
    InformationColourSlot() = colour;
}

void ConsoleOnActionTriggered(QAction* action)
{
    if (!action)
        return;
    const int id = GetCommandIdOfAction(action);
    if (id < 0 || id > LAST_COMMAND_ID)
        return;
    // Cleared before the handler runs, so that a handler which sets no result does not leave the
    // previous run's value behind.
    SetCommandResult(id, 0);
    const CommandDefinition row = GetCommandDefinition(id);
    if (row.echoAfterPerform)
        return;
    const QString text = FormatCommandCall(id);
    // Returning early stops only this receiver; the handler, connected separately, still runs.
    if (text.isEmpty()) {
        ResetCommandAction(id);
        return;
    }
    // The handler has not run yet, so its result cannot appear in this echo. A row that must show
    // it needs echoAfterPerform.
    if (row.echoInConsole)
        EchoCommand(text, row.showResult != 0, EchoedResult(id, GetCommandResult(id)));
}

void ConsoleOnActionPerformed(QAction* action)
{
    if (!action)
        return;
    const int id = GetCommandIdOfAction(action);
    if (id < 0 || id > LAST_COMMAND_ID || AreCommandArgumentsCleared(id)) {
        ResetCommandAction(id);
        return;
    }
    // Formed before any reset below, because the error line quotes the call with the arguments
    // still held for it.
    const QString text = FormatCommandCall(id);
    if (text.isEmpty()) {
        ResetCommandAction(id);
        return;
    }
    const CommandDefinition row = GetCommandDefinition(id);
    if (row.echoAfterPerform && row.echoInConsole)
        EchoCommand(text, row.showResult != 0, EchoedResult(id, GetCommandResult(id)));
    const QString error = GetCommandErrorText(id);
    // An error resets the action whatever resetAfterPerform says. Without an error, a row that
    // lacks the flag keeps its arguments after the run.
    if (!error.isEmpty()) {
        PrintCommandError(text, error);
        ResetCommandAction(id);
    } else if (row.resetAfterPerform) {
        ResetCommandAction(id);
    }
}

void ConnectCommandHandler(QAction* action, QObject* context, std::function<void()> handler)
{
    if (!action)
        return;
    // All three connections share one receiver, so they end together when it is destroyed. Without
    // a context the action itself is the receiver.
    QObject* receiver = context ? context : action;
    QObject::connect(action, &QAction::triggered, receiver, [action] { ConsoleOnActionTriggered(action); });
    QObject::connect(action, &QAction::triggered, receiver, [handler = std::move(handler)] {
        // Calling an empty std::function throws, so a missing handler is skipped while the echo
        // and reset around it still take place.
        if (handler)
            handler();
    });
    QObject::connect(action, &QAction::triggered, receiver, [action] { ConsoleOnActionPerformed(action); });
}
