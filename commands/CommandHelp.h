#pragma once
// The command help table the console prints for Help.Commands, "help" and
// "?": every script command echoed in the console whose action is linked,
// with its argument names, hot key and description in aligned columns.
#include <QStringList>

constexpr int COMMAND_HELP_ARGUMENTS_COLUMN = 29;
constexpr int COMMAND_HELP_HOTKEY_COLUMN = 56;
constexpr int COMMAND_HELP_DESCRIPTION_COLUMN = 76;
constexpr int COMMAND_HELP_RULE_LENGTH = 150;

// The lines of the table in print order: a rule, an empty line, the
// header, a rule, then one line per command name in character-code order.
QStringList PrintCommandHelp();
