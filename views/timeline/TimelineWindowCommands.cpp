// The catalogue's timeline commands (zoom, fit, navigation, time
// references): one hidden action each, named after its catalogue row, that
// runs what the window's own control or form action does. They are not
// added to any widget, so their key sequences do not compete with the form
// actions' shortcuts.
#include "views/timeline/CTimelineWindow.h"

#include "commands/ActionRegistry.h"

#include <QAction>

#include <functional>

void CTimelineWindow::BuildCommandActions()
{
    struct CommandAction {
        const char* name;
        std::function<void()> run;
    };
    const auto triggering = [](QAction* action) { return [action] { action->trigger(); }; };
    const CommandAction rows[] = {
        {"actionTimelineZoomIn", [this] { OnButtonZoomInClicked(); }},
        {"actionTimelineZoomOut", [this] { OnButtonZoomOutClicked(); }},
        {"actionTimelineFitWidth", triggering(ui.actionGraphWindowFitWidth)},
        {"actionTimelineFitSelection", triggering(ui.actionGraphWindowFitHeight)},
        {"actionTimelineGotoFuncStart", triggering(ui.actionGraphWindowGotoFuncStart)},
        {"actionTimelineGotoFuncEnd", triggering(ui.actionGraphWindowGotoFuncEnd)},
        {"actionTimelineGotoNextFunc", triggering(ui.actionGraphWindowGotoNextFunc)},
        {"actionTimelineGotoPrevFunc", triggering(ui.actionGraphWindowGotoPrevFunc)},
        {"actionTimelineGotoNextExec", triggering(ui.actionGraphWindowGotoNextExec)},
        {"actionTimelineGotoPrevExec", triggering(ui.actionGraphWindowGotoPrevExec)},
        {"actionTimelineToggleTimeRef", triggering(ui.actionGraphWindowToggleTimeRef)},
        {"actionTimelineClearTimeRefs", triggering(ui.actionGraphWindowClearTimeRefs)},
        {"actionTimelineGotoTimeRef", triggering(ui.actionGraphWindowGotoTimeRef)},
        {"actionTimelineGotoCursor", triggering(ui.actionGraphWindowGoToCursor)},
    };
    for (const CommandAction& row : rows) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(row.name));
        connect(action, &QAction::triggered, this, row.run);
        m_commandActions << action;
    }
    LinkWidgetActions(this);
}
