#pragma once
// The command handler table: catalogue id to the function that runs the
// command. The main window declares the rows it serves (its own form's
// commands); it and the debug session add their handlers by id, and a
// trigger of a row's action runs the row's handler. A served row that no
// handler fills is refused as not supported, so a console line, a script or
// a run by id never reports success for a command that did nothing. Rows of
// actions that other windows build are served by those windows.
// User-interface thread only.
#include <QList>
#include <QString>

#include <functional>

class QObject;

using CommandHandler = std::function<void()>;

struct CommandHandlerRow {
    int id = -1;
    CommandHandler run;
};

// The rows the table serves, while the owner lives; replaces the earlier
// list.
void ServeCommandRows(QObject* owner, const QList<int>& ids);
QList<int> ServedCommandRows();
// Adds the owner's handlers; each stays until the owner is destroyed. A row
// the table does not serve, or one that already has a handler, is refused:
// its id is returned and remembered for RefusedCommandHandlerIds.
QList<int> AddCommandHandlers(QObject* owner, const QList<CommandHandlerRow>& rows);
bool HasCommandHandler(int id);
// Runs the row's handler with `from` as the object that triggered it (a
// menu entry, a button, the row's own action); false when it has none.
bool RunCommandHandler(int id, QObject* from);
// While a handler runs, the object that triggered it; null otherwise.
QObject* CommandTriggerSource();
// False for a served row without handler; true for every other row.
bool IsCommandSupported(int id);
// "Command not supported: <name>".
QString CommandNotSupportedText(int id);
// Every id refused by AddCommandHandlers since the start (or the last
// clear).
QList<int> RefusedCommandHandlerIds();
void ClearRefusedCommandHandlerIds();
// The served rows without handler, in id order.
QList<int> CommandIdsWithoutHandler();
