/*
 * Keeps one process-wide table from command ids to the functions that run them, limited to the ids
 * a serving owner has declared. Serving has to come first, since handlers are refused while no
 * live owner serves. Lookups share one liveness test, so a handler whose owner is destroyed counts
 * as absent even if its row is still stored. Running a handler also sets the trigger source for as
 * long as it runs.
 */
#include "commands/CommandHandlers.h"

#include "commands/CommandCatalogue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

struct HandlerEntry {
    QPointer<QObject> owner;
    CommandHandler run;
};

struct HandlerTable {
    QSet<int> served;
    QPointer<QObject> servedOwner;
    QHash<int, HandlerEntry> handlers;
    QList<int> refused;
    QPointer<QObject> source;
};

HandlerTable& Table()
{
    static HandlerTable table;
    return table;
}

// A row whose owner is gone has no handler, even before the owner's
// destroyed() has removed it.
const HandlerEntry* LiveEntry(int id)
{
    // The pointer leads into the hash, and an insert or erase can invalidate it: use it at once or
    // copy what is needed.
    const auto it = Table().handlers.constFind(id);
    return it != Table().handlers.cend() && it->owner ? &*it : nullptr;
}

} // namespace

void ServeCommandRows(QObject* owner, const QList<int>& ids)
{
    HandlerTable& t = Table();
    t.served = QSet<int>(ids.cbegin(), ids.cend());
    t.servedOwner = owner;
    if (owner) {
        QObject::connect(owner, &QObject::destroyed, [owner] {
            // The QPointer may already read null when destroyed() arrives, hence the second test.
            // If another live owner has taken over the serving, its list stays.
            if (Table().servedOwner == owner || !Table().servedOwner)
                Table().served.clear();
        });
    }
}

QList<int> ServedCommandRows()
{
    if (!Table().servedOwner)
        return {};
    QList<int> ids = Table().served.values();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<int> AddCommandHandlers(QObject* owner, const QList<CommandHandlerRow>& rows)
{
    HandlerTable& t = Table();
    QList<int> refused;
    for (const CommandHandlerRow& row : rows) {
        // A refused row does not stop the later ones. An id given twice in one list keeps its
        // first handler and has the second refused.
        if (!owner || !row.run || !t.servedOwner || !t.served.contains(row.id) || LiveEntry(row.id)) {
            refused.append(row.id);
            continue;
        }
        t.handlers.insert(row.id, {owner, row.run});
    }
    if (owner) {
        QObject::connect(owner, &QObject::destroyed, [owner] {
            HandlerTable& table = Table();
            for (auto it = table.handlers.begin(); it != table.handlers.end();) {
                if (!it->owner || it->owner == owner)
                    it = table.handlers.erase(it);
                else
                    ++it;
            }
        });
    }
    t.refused += refused;
    return refused;
}

bool HasCommandHandler(int id)
{
    return LiveEntry(id) != nullptr;
}

bool RunCommandHandler(int id, QObject* from)
{
    const HandlerEntry* entry = LiveEntry(id);
    if (!entry)
        return false;
    // A copy: the handler may replace the table's rows (a window built or
    // deleted on the way).
    const CommandHandler run = entry->run;
    QPointer<QObject>& source = Table().source;
    const QPointer<QObject> outer = source;
    // Runs can nest: if a button's handler runs another command from a menu entry, the source is
    // the menu entry during the inner run and the button again after it.
    source = from;
    run();
    Table().source = outer;
    return true;
}

QObject* CommandTriggerSource()
{
    return Table().source.data();
}

bool IsCommandSupported(int id)
{
    return !Table().servedOwner || !Table().served.contains(id) || HasCommandHandler(id);
}

QString CommandNotSupportedText(int id)
{
    QString name = GetCommandName(id);
    if (name.isEmpty())
        name = GetCommandDefinition(id).actionName;
    return QStringLiteral("Command not supported: ") + name;
}

QList<int> RefusedCommandHandlerIds()
{
    return Table().refused;
}

void ClearRefusedCommandHandlerIds()
{
    Table().refused.clear();
}

QList<int> CommandIdsWithoutHandler()
{
    QList<int> ids;
    for (const int id : ServedCommandRows()) {
        if (!HasCommandHandler(id))
            ids.append(id);
    }
    return ids;
}
