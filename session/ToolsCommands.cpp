// The Tools menu's dialogs: probe connection settings, preferences and the
// project's system variables. Each runs modally over the main window and is
// deleted afterwards.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CPreferencesDialog.h"
#include "dialogs/CSysVarsDialog.h"
#include "dialogs/CTraxoSettingsDialog.h"
#include "mainwindow/CMainWindow.h"

#include <memory>

void CSessionHandlers::OnActionToolsTraxoSettingsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsTraxoSettings, -1))
        return;
    auto dialog = std::make_unique<CTraxoSettingsDialog>(CMainWindow::Current());
    dialog->RunModal();
    if (dialog->GetResult() == 0)
        SetCommandResult(CommandId::ToolsTraxoSettings, 0);
}

void CSessionHandlers::OnActionToolsPreferencesTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsPreferences, -1))
        return;
    RunPreferencesDialog(CMainWindow::Current());
}

void CSessionHandlers::OnActionToolsSysVarsTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ToolsSysVars, -1))
        return;
    CSysVarsDialog dialog(CMainWindow::Current());
    dialog.RunModal();
}
