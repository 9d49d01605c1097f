#pragma once
// Binding the QActions that windows and dialogs build to catalogue rows, and
// the script-enabled mark of each command. User-interface thread only.
#include <QString>
#include <QStringList>

class QAction;
class QObject;

// The dynamic property of a linked action that holds its script-enabled
// mark: whether the command may run from scripts, the console and by id,
// kept apart from the enabled state, which governs menus and shortcuts.
inline constexpr const char* SCRIPT_ENABLED_PROPERTY = "scriptEnabled";

// Binds every QAction among the widget's descendants whose object name is a
// row's action name (any case) to that row, unless the row is taken; names
// matching no row are remembered for ReportUnlinkedActions. Any object tree
// will do: the actions are found as children, without the widget classes.
void LinkWidgetActions(QObject* widget);
void UnlinkWidgetActions(QObject* widget);
// Binds one action to a row: shortcut, status tip, tool tip, mark.
void LinkCommandAction(int id, QAction* action);

// The id bound to the action; -1 when it is not linked.
int GetCommandIdOfAction(const QAction* action);
// The command has a linked action whose script-enabled mark is set.
bool IsCommandEnabled(int id);
// Sets the script-enabled mark of a command's linked action.
void SetCommandScriptEnabled(int id, bool enabled);

QStringList GetUnlinkedActionNames();
// One warning per unlinked name, in sorted order.
void ReportUnlinkedActions();
