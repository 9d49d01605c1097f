// The Tools menu's dialogs: probe connection settings, trace settings,
// preferences and the project's system variables. Each runs modally over the
// main window and is deleted afterwards.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CPreferencesDialog.h"
#include "dialogs/CSysVarsDialog.h"
#include "dialogs/CTraceSettingsDialog.h"
#include "dialogs/CTraxoSettingsDialog.h"
#include "mainwindow/SessionMainWindow.h"

#include <memory>

// The command's result is set only when the dialog reports 0; any other outcome leaves it as it
// was.
void CSessionHandlers::OnActionToolsTraxoSettingsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsTraxoSettings, -1))
        return;
    // Without a main window the dialog gets no parent and still opens, as a window of its own.
    auto dialog = std::make_unique<CTraxoSettingsDialog>(Main() ? Main()->Widget() : nullptr);
    dialog->RunModal();
    if (dialog->GetResult() == 0)
        SetCommandResult(CommandId::ToolsTraxoSettings, 0);
}

void CSessionHandlers::OnActionToolsPreferencesTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsPreferences, -1))
        return;
    // Creating and running the dialog is left to RunPreferencesDialog, which gets only the parent.
    RunPreferencesDialog(Main() ? Main()->Widget() : nullptr);
}

void CSessionHandlers::OnActionToolsSysVarsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsSysVars, -1))
        return;
    // A local object may have a parent here: it is destroyed at the end of the handler, and Qt
    // then removes it from the parent's children, so it is not deleted twice.
    CSysVarsDialog dialog(Main() ? Main()->Widget() : nullptr);
    dialog.RunModal();
}

void CSessionHandlers::OnActionToolsTraceSettingsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsTraceSettings, -1))
        return;
    // The dialog lives until the handler returns, after RunModal has ended.
    auto dialog = std::make_unique<CTraceSettingsDialog>(Main() ? Main()->Widget() : nullptr);
    dialog->RunModal();
}
