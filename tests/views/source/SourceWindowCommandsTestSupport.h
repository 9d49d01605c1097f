#pragma once
// The catalogue actions that the main window would own, made for a test so
// that the source window can show, enable and arm them, and counters of
// their triggers.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"

#include <QAction>
#include <QHash>
#include <QList>
#include <QWidget>

#include <memory>

namespace source_view_test {

class CatalogueActionsScope {
public:
    explicit CatalogueActionsScope(const QList<int>& ids)
        : holder(std::make_unique<QWidget>())
    {
        for (int id : ids) {
            auto* action = new QAction(holder.get());
            action->setObjectName(GetCommandDefinition(id).actionName);
            action->setText(GetCommandDefinition(id).shortText);
            QObject::connect(action, &QAction::triggered, [this, id] { ++triggered[id]; });
            holder->addAction(action);
        }
        LinkWidgetActions(holder.get());
    }
    ~CatalogueActionsScope() { UnlinkWidgetActions(holder.get()); }
    CatalogueActionsScope(const CatalogueActionsScope&) = delete;
    CatalogueActionsScope& operator=(const CatalogueActionsScope&) = delete;

    std::unique_ptr<QWidget> holder;
    QHash<int, int> triggered;
};

// Every catalogue row the source window's menus and rules use.
inline QList<int> SourceWindowCatalogueRows()
{
    return {3,   6,   8,   9,   10,  11,  21,  29,  50,  51,  52,  155, 156, 158, 159, 160,
            161, 164, 166, 185, 247, 248, 317, 348, 349, 352, 362, 363, 366, 367};
}

} // namespace source_view_test
