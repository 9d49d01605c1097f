/*
 * Builds the help table as plain text lines by walking the catalogue ids from 0 to the last and
 * keeping the echoed rows that have an action and a name. The header goes through the same column
 * layout as the rows, so both stay aligned in a fixed-pitch font.
 */
#include "commands/CommandHelp.h"

#include "commands/CommandCatalogue.h"

#include <QMap>

namespace {

// Only ever adds spaces. A name of 31 characters pushes its arguments from column 29 to 31, while
// the hot key still starts at 56 as long as the arguments end before it.
void PadTo(QString& line, int column)
{
    while (line.size() < column)
        line.append(QLatin1Char(' '));
}

QString HelpLine(const QString& name, const QString& arguments, const QString& hotKey, const QString& description)
{
    QString line = name;
    PadTo(line, COMMAND_HELP_ARGUMENTS_COLUMN);
    line += arguments;
    PadTo(line, COMMAND_HELP_HOTKEY_COLUMN);
    line += hotKey;
    PadTo(line, COMMAND_HELP_DESCRIPTION_COLUMN);
    line += description;
    return line;
}

} // namespace

QStringList PrintCommandHelp()
{
    // Keyed by name: a later row of the same name replaces an earlier one,
    // and QMap orders by character code (upper case first).
    QMap<QString, QString> lines;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const CommandDefinition row = GetCommandDefinition(id);
        if (!row.action || !row.echoInConsole)
            continue;
        const QString name = ExtractCommandName(row.signature);
        if (name.isEmpty())
            continue;
        lines.insert(name, HelpLine(name, row.argumentNames, row.hotKey.trimmed(), row.description.trimmed()));
    }
    const QString rule(COMMAND_HELP_RULE_LENGTH, QLatin1Char('-'));
    QStringList result{rule, QString(),
                       HelpLine(QStringLiteral("Command"), QStringLiteral("Arguments"), QStringLiteral("Hotkey"),
                                QStringLiteral("Description")),
                       rule};
    result.append(lines.values());
    return result;
}
