#pragma once
// The command catalogue: one row per user command, whatever starts it (menu,
// hot key, console line, script statement, a run by id), and the lookups over
// the rows, including the reader of script prototypes that the console also
// uses for typed lines. User-interface thread only.
#include "commands/CommandListData.h"
#include "commands/ScriptContext.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAction;

constexpr int COMMAND_ID_NONE = COMMAND_COUNT; // the sentinel row's id
constexpr int LAST_COMMAND_ID = COMMAND_COUNT - 1;
constexpr U32 COMMAND_NO_SYSVAR = 91;

// A script entry function: the call's arguments as 64-bit values (text
// arguments as addresses in the script heap), the call's value as result;
// registered with the interpreter as the command's native.
using CommandScriptCallback = ScriptNativeEntry;

struct CommandDefinition {
    U32 id = COMMAND_ID_NONE;
    U8 echoInConsole = 0;
    U8 repeatable = 0;
    U8 rawArguments = 0;
    U8 resetAfterPerform = 0;
    U8 showResult = 0;
    U8 echoAfterPerform = 0;
    U8 untypedScriptArguments = 0;
    // Whether the command is a function of the project-script language; its
    // entry function is installed by the script command functions.
    bool hasScriptFunction = false;
    CommandScriptCallback scriptCallback = nullptr;
    QString hotKey;
    QString signature;
    QString argumentNames;
    QString description;
    QString shortText;
    QString actionName;
    QAction* action = nullptr;
    U32 sysVarIndex = COMMAND_NO_SYSVAR;
};

// The row with that id, or the sentinel row (id 413, empty, no action).
CommandDefinition GetCommandDefinition(int id);
QAction* GetCommandAction(int id);
// The script name of the row's prototype; empty without prototype.
QString GetCommandName(int id);
QString GetCommandSignature(int id);
// The row's hot key while an action is linked to it, else empty.
QString GetCommandHotKey(int id);
// First id whose script name equals the name exactly; -1 when none.
int FindCommandIdByName(const QString& name);
// The other name of the command in the alias table, or empty.
QString GetCommandAlias(int id);
// The prototype under the alias name; empty without alias.
QString GetCommandAliasSignature(int id);
// The command names of the lines that are command statements, in order.
QStringList FilterCommandLines(const QStringList& lines);

// The alternative form of a key text ("Alt++" gives "Alt+="), or empty.
QString NormalizeHotKeyText(const QString& keyText);
// The rows whose hot key has the given alternative form, in id order; none
// for an empty text.
QList<CommandDefinition> FindCommandsByHotKey(const QString& keyText);

int GetCommandParameterCount(int id);
// Whether parameter `index` of the prototype is a text ("char" and "*");
// true for an unknown id and for a row without linked action.
bool IsCommandParameterString(int id, int index);

// The script name of a prototype or a typed line; ok false when there is
// none. `ok` may be null.
QString ExtractCommandName(const QString& text, bool* ok = nullptr);
// The parameters of a prototype or the arguments of a typed line: inside
// the parentheses separated by commas, else after the name separated by
// blanks; double quotes keep separators and are removed, each part's mark
// tells whether it was quoted. `quoted` and `ok` may be null.
QStringList ParseCommandParameters(const QString& text, QList<bool>* quoted = nullptr, bool* ok = nullptr);

// For the script command functions: the entry function of a row that is a
// script function. False (nothing stored) for any other row.
bool SetCommandScriptCallback(int id, CommandScriptCallback callback);

// For the action registry: the action linked to a row (null unlinks).
void SetCommandActionOfRow(int id, QAction* action);
