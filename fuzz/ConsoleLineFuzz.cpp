// Feeds arbitrary bytes to the console as one typed line, with every
// catalogue command linked to a handler that reads its arguments the way
// handlers do, so that parsing, argument storage, the handlers' readers, the
// echo and the error line all see the line.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHelp.h"
#include "commands/ConsoleInterpreter.h"
#include "commands/ScriptConstants.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/FoundationOverrides.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <cstddef>
#include <cstdint>

namespace {

int g_printed = 0;

void HandleCommand(int id)
{
    if (!CheckCommandArgumentCount(id, 0))
        return;
    const QStringList arguments = GetCommandArguments(id);
    for (const QString& argument : arguments)
        ParseValueText(argument);
    if (GetCommandParameterCount(id) == 1)
        GetSingleCommandArgument(id);
    if (arguments.size() > 1)
        SetCommandError(id, QStringLiteral("Invalid parameter."), arguments.last());
    else
        SetCommandResult(id, arguments.size());
}

QWidget* BuildCommandWindow()
{
    auto* window = new QWidget;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        auto* action = new QAction(window);
        action->setObjectName(GetCommandDefinition(id).actionName);
        ConnectCommandHandler(action, window, [id] { HandleCommand(id); });
    }
    LinkWidgetActions(window);
    return window;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    SetConsoleLineReceiver([](const QString&, RgbaColor, int) { ++g_printed; });
    BuildCommandWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<bool> quoted;
    ParseCommandParameters(line, &quoted);
    ExtractCommandName(line);
    QString error;
    bool ok = false;
    const CommandDefinition row = ParseConsoleCommand(line, &error, &ok);
    if (ok)
        FormatCommandCallOfRow(row);
    ExecuteConsoleLine(line);
    FindConstant(line);
    ParseValueText(line);
    return 0;
}
