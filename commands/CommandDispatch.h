#pragma once
// Running a command by id: its arguments, error text and the run's
// data live in the command's linked QAction, its result in one process-wide
// table. A trigger runs synchronously on the user-interface thread: the
// console's pre-run receiver, the command's handler, the console's post-run
// receiver. User-interface thread only.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct CommandDefinition;

// Runs the command with the valid ones of up to eight argument values (as
// texts) and returns its result; -1 when it could not run.
I64 ExecuteCommand(int id, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
                   const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(),
                   const QVariant& a5 = QVariant(), const QVariant& a6 = QVariant(),
                   const QVariant& a7 = QVariant(), const QVariant& a8 = QVariant());
// The same over a list of argument values.
I64 ExecuteCommandWithValues(int id, const QVariantList& values);
// Stores the arguments (an empty list too) and triggers: 0 when triggered,
// -1 otherwise; not the command's result.
I64 ExecuteCommandWithList(int id, const QStringList& arguments);
// Triggers with the arguments stored: 0 when triggered, -1 otherwise (a
// command that is not script-enabled prints "Command disabled"; one whose
// handler is missing records and prints "Command not supported: <name>").
I64 TriggerCommandAction(int id);
// A command whose handler is missing: its error text and result -1, and the
// text in the console.
void ReportCommandNotSupported(int id);
// Runs each listed command that is script-enabled, without arguments;
// returns the results of those that ran.
QList<I64> ExecuteEnabledCommands(const QList<int>& ids);
void StoreCommandArguments(int id, const QStringList& arguments);

// Helpers for handlers, each given the handler's own id.
bool CheckCommandArgumentCount(int id, int minimum);
QStringList GetCommandArguments(int id);
QString GetSingleCommandArgument(int id);
void SetCommandResult(int id, I64 value);
I64 GetCommandResult(int id);
// Records a failure: the error text (the message, or the message, ": " and
// the detail when two or more arguments are stored and the detail is not
// empty) and the result -1.
void SetCommandError(int id, const QString& message, const QString& detail);
QString GetCommandErrorText(int id);
// Arguments gone (invalid data) and error text empty.
void ResetCommandAction(int id);
// The silent marker: the console prints nothing more for this run.
void ClearCommandArguments(int id);
bool AreCommandArgumentsCleared(int id);
// A handler that obtained its arguments itself records them for the echo.
void FormatCommandEcho(int id, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
                       const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(),
                       const QVariant& a5 = QVariant(), const QVariant& a6 = QVariant(),
                       const QVariant& a7 = QVariant(), const QVariant& a8 = QVariant());
// The script text of the call with the arguments now stored, "Name (a, b);"
// or "Name();"; empty for a command without script name.
QString FormatCommandCall(int id);
QString FormatCommandCallOfRow(const CommandDefinition& row);
// The script text of a call with these arguments, for a command line to run
// or save later; the arguments stored before are put back.
QString FormatCommandCallWith(int id, const QStringList& arguments);
// The call text of a command with these arguments, cleaned as an echo is;
// the command's own last arguments and error text are left as they were.
QString FormatCommandCallOf(int id, const QVariantList& arguments);

// Results that are not one number (the bytes Target.ReadMemory read).
void SetCommandDataResult(int id, const QByteArray& data);
QByteArray GetReadMemoryResult();

// The breakpoint state (BP_STATE_ value) a Break. command produces;
// BP_STATE_UNKNOWN (6) for any other id.
int BreakCommandTargetState(int id);

constexpr int COMMAND_ID_HELP_COMMANDS = 73;
constexpr int COMMAND_ID_TARGET_READ_MEMORY = 213;
