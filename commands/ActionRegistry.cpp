/*
 * Ties QActions to command rows in both directions: the catalogue gives the action of a row, and a
 * static hash here gives the id of an action. LinkWidgetActions looks up rows by object name and
 * hands free ones to LinkCommandAction, which fills the action from its row and stores both
 * directions. Unlink undoes both, on request or when the action is destroyed. The script-enabled
 * mark lives on the action itself, so a command without a linked action counts as disabled.
 */
#include "commands/ActionRegistry.h"

#include "commands/CommandCatalogue.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QObject>

namespace {

QHash<const QAction*, int>& ActionIds()
{
    static QHash<const QAction*, int> ids;
    return ids;
}

QStringList& UnlinkedNames()
{
    static QStringList names;
    return names;
}

int RowOfActionName(const QString& name)
{
    if (name.isEmpty())
        return -1;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        const QString actionName = GetCommandDefinition(id).actionName;
        if (!actionName.isEmpty() && actionName.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return -1;
}

// Also runs from the destroyed signal, when the QAction part is already gone, so the pointer may
// only be compared and used as a key here, not dereferenced.
void Unlink(int id, QAction* action)
{
    // A second action of the same name may never have got the row; removing it must not unbind the
    // action that holds it.
    if (GetCommandAction(id) == action)
        SetCommandActionOfRow(id, nullptr);
    ActionIds().remove(action);
}

} // namespace

void LinkWidgetActions(QObject* widget)
{
    if (!widget)
        return;
    for (QAction* action : widget->findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name.isEmpty())
            continue;
        const int id = RowOfActionName(name);
        if (id < 0) {
            // Names are kept once, so building a dialog again does not repeat its warnings.
            if (!UnlinkedNames().contains(name))
                UnlinkedNames().append(name);
            continue;
        }
        // The first action built under a name owns the row for good.
        if (GetCommandAction(id))
            continue;
        LinkCommandAction(id, action);
    }
}

void UnlinkWidgetActions(QObject* widget)
{
    if (!widget)
        return;
    for (QAction* action : widget->findChildren<QAction*>()) {
        const int id = RowOfActionName(action->objectName());
        if (id >= 0)
            Unlink(id, action);
        else
            ActionIds().remove(action);
    }
}

void LinkCommandAction(int id, QAction* action)
{
    if (id < 0 || id > LAST_COMMAND_ID || !action)
        return;
    const CommandDefinition row = GetCommandDefinition(id);
    action->setShortcut(QKeySequence(row.hotKey, QKeySequence::PortableText));
    action->setStatusTip(row.description);
    QString toolTip = row.shortText;
    if (!action->shortcut().isEmpty())
        toolTip += QLatin1String(" (") + action->shortcut().toString(QKeySequence::PortableText) + QLatin1Char(')');
    action->setToolTip(toolTip);
    SetCommandActionOfRow(id, action);
    ActionIds().insert(action, id);
    // A destroyed action must not stay bound: its row would point at freed
    // memory and a later run would trigger it.
    QObject::connect(action, &QObject::destroyed, [id, action] { Unlink(id, action); });
    // The mark starts out equal to the enabled state; SetCommandScriptEnabled later changes the
    // mark alone.
    const bool enabled = action->isEnabled();
    action->setProperty(SCRIPT_ENABLED_PROPERTY, enabled);
    action->setEnabled(enabled);
}

int GetCommandIdOfAction(const QAction* action)
{
    return ActionIds().value(action, -1);
}

bool IsCommandEnabled(int id)
{
    const QAction* action = GetCommandAction(id);
    return action && action->property(SCRIPT_ENABLED_PROPERTY).toBool();
}

void SetCommandScriptEnabled(int id, bool enabled)
{
    if (QAction* action = GetCommandAction(id))
        action->setProperty(SCRIPT_ENABLED_PROPERTY, enabled);
}

QStringList GetUnlinkedActionNames()
{
    return UnlinkedNames();
}

void ReportUnlinkedActions()
{
    QStringList names = UnlinkedNames();
    names.sort();
    for (const QString& name : names)
        qWarning("Unknown GUI action could not be linked: %s", qPrintable(name));
}
