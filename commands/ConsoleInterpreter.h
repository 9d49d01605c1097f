#pragma once
// The console's side of a command run: typed lines turned into catalogue
// rows with their arguments, and the receivers that run before and after
// every command's handler (result reset, echo of the call as script text,
// error line). The console window calls these; they print through the
// console output door. User-interface thread only.
#include "commands/CommandCatalogue.h"
#include "foundation/RgbaColor.h"

#include <QString>

#include <functional>

class QAction;
class QObject;

// The row a typed line names, with its arguments stored in the row's
// action, or the sentinel row with ok false. `error` receives
// "unknown command" or "wrong argument type: <argument>" for those two
// failures and is left alone otherwise. `error` and `ok` may be null.
CommandDefinition ParseConsoleCommand(const QString& line, QString* error, bool* ok);

// Runs a typed line: 1 when a command was triggered (or help asked for),
// 2 when the command is disabled, 0 when the line names nothing that runs.
int ExecuteConsoleLine(const QString& line);

// "<name>: Command disabled" for the command name of the text.
void PrintCommandDisabled(const QString& text);
// One line in the information colour.
void PrintCommandInformation(const QString& text);
// "<line without ';'>: <detail>", or the hint to type ? or help.
void PrintCommandError(const QString& line, const QString& detail);
// The call text, with " // returns 0x<result>" when asked.
void EchoCommand(const QString& text, bool showResult, I64 result);
// Prints the command help table, fixed-pitch.
void ConsolePrintCommandHelp();
// The colour of the information lines printed here; the console window
// sets its copy of the application colour when it is built. Until then the
// transparent colour stands for the default text colour.
void SetConsoleInformationColour(RgbaColor colour);

// Pre-run receiver: result 0, echo of rows echoed before their handler.
void ConsoleOnActionTriggered(QAction* action);
// Post-run receiver: echo of rows echoed after their handler, the error
// line, and the reset of the action's arguments and error.
void ConsoleOnActionPerformed(QAction* action);

// Connects the action's trigger to the pre-run receiver, the handler and
// the post-run receiver, in that order (the order one run needs).
void ConnectCommandHandler(QAction* action, QObject* context, std::function<void()> handler);
