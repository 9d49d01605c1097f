#pragma once
// The main window's find commands: the quick find popups (Find.Text,
// Find.Function, Find.GlobalData, Find.SourceFile), find in files
// (Find.TextInFiles) and stepping through the find results
// (Show.NextResult, Show.PrevResult).
#include "commands/CommandHandlers.h"

#include <QList>

class CMainWindow;
class CQuickFindWidget;

QList<CommandHandlerRow> FindCommandRows(CMainWindow* main);
// A popup in the mode, anchored to the source view, with the source files
// window's files; not shown yet.
CQuickFindWidget* CreateQuickFindWidget(int mode);
// The find in files dialog's project list follows the source files window.
void UpdateFindProjectFiles();
