// The main window's part of the command handler table: the rows it serves
// (its form's commands and the Start and Reset menus), the handlers it has
// itself, and the typed connections that run a row's handler when its action
// is triggered, announced before and after to the console.
#include "mainwindow/CMainWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "commands/CommandDispatch.h"
#include "mainwindow/FindCommands.h"
#include "mainwindow/TraceCommands.h"
#include "mainwindow/WatchCommands.h"
#include "views/trace/profile/CCodeProfileWindow.h"
#include "views/breakpoints/CBreakpointCommands.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

// Builds the rows afresh on each call. Many of them capture this window, so they must not be run
// after it is gone. The View rows come from m_viewActions, which has to be filled before the call.
QList<CommandHandlerRow> CMainWindow::CommandHandlerRows()
{
    using namespace CommandId;
    // Turns a member function pointer into a callable row handler. The inner lambda copies both
    // the window pointer and the handler, since it outlives this function.
    const auto of = [this](void (CMainWindow::*handler)()) { return [this, handler] { (this->*handler)(); }; };
    QList<CommandHandlerRow> rows{
        {FileNewProjectWizard, of(&CMainWindow::OnActionFileNewProjectWizardTriggered)},
        {FileExit, of(&CMainWindow::OnActionFileExitTriggered)},
        {HelpCommands, of(&CMainWindow::OnActionHelpCommandsTriggered)},
        {WindowShow, of(&CMainWindow::OnActionWindowShowTriggered)},
        {WindowShowFullScreen, of(&CMainWindow::OnActionWindowShowFullScreenTriggered)},
        {WindowNewMemoryWindow, of(&CMainWindow::OnActionNewMemoryWindowTriggered)},
        {WindowNewRegistersWindow, of(&CMainWindow::OnActionNewRegisterWindowTriggered)},
        {ToolbarShowFile, of(&CMainWindow::OnActionToolbarShowFileTriggered)},
        {ToolbarShowDebug, of(&CMainWindow::OnActionToolbarShowDebugTriggered)},
        {ToolbarShowViews, of(&CMainWindow::OnActionToolbarShowViewsTriggered)},
        {ToolbarShowBreakpoints, of(&CMainWindow::OnActionToolbarShowBreakpointsTriggered)},
        {ShowSource, of(&CMainWindow::OnActionShowSourceTriggered)},
        {ShowDisassembly, of(&CMainWindow::OnActionShowDisassemblyTriggered)},
        {ShowMemory, of(&CMainWindow::OnActionShowMemoryTriggered)},
        {ShowLine, of(&CMainWindow::OnActionShowLineTriggered)},
        {ShowData, of(&CMainWindow::OnActionShowDataTriggered)},
        {ShowMemoryMap, of(&CMainWindow::OnActionShowMemoryMapTriggered)},
        {ShowDefinition, of(&CMainWindow::OnActionShowDefinitionTriggered)},
        {ShowDeclaration, of(&CMainWindow::OnActionShowDeclarationTriggered)},
        {ShowPC, of(&CMainWindow::OnActionShowPCTriggered)},
        {ShowPCLine, of(&CMainWindow::OnActionShowPCLineTriggered)},
        {EditColor, of(&CMainWindow::OnActionEditColorTriggered)},
        {EditFont, of(&CMainWindow::OnActionEditFontTriggered)},
        {FileExportCodeProfile, [] { CCodeProfileWindow::Instance()->OnActionExportDialogTriggered(); }},
    };
    rows.append(WatchCommandRows(this));
    rows.append(TraceCommandRows(this));
    rows.append(FindCommandRows(this));
    // The View entries that are commands (Window.ShowCallStack and the
    // like) show their window.
    const QList<QAction*> commandActions = CommandActions();
    for (QAction* action : m_viewActions.keys()) {
        const int id = GetCommandIdOfAction(action);
        // A negative id means the action belongs to no command. The second test drops view actions
        // that are not among the actions ServeCommands connects.
        if (id >= 0 && commandActions.contains(action))
            rows.append({id, [this, action] { ShowWindowOfViewAction(action); }});
    }
    return rows;
}

// Used both to connect the actions and to pick the View rows, so the two agree on what counts as a
// command.
QList<QAction*> CMainWindow::CommandActions() const
{
    QList<QAction*> actions = ui.Actions();
    // The Start and Reset menus' own entries are the rows' actions.
    actions << ui.menuConnect->menuAction() << ui.menuReset->menuAction();
    return actions;
}

// A command without a handler is reported and goes no further, so listeners hear of neither a
// start nor an end. Otherwise the order is ActionTriggered, the handler, ActionPerformed.
void CMainWindow::RunCommandOfAction(int id, QAction* action)
{
    if (!HasCommandHandler(id)) {
        ReportCommandNotSupported(id);
        return;
    }
    // Logging commands write no announcements around their own line.
    const bool announce = id != CommandId::UtilLog && id != CommandId::UtilLogHex;
    // The handler may destroy the window or the action, for example by closing the program. These
    // guarded pointers turn null in that case, and the closing announcement is skipped instead of
    // touching a deleted object.
    const QPointer<CMainWindow> self(this);
    const QPointer<QAction> guard(action);
    if (announce)
        emit ActionTriggered(action);
    RunCommandHandler(id, action);
    if (announce && self && guard)
        emit ActionPerformed(action);
}

// Meant to run once per window: it connects each action without looking for an earlier connection,
// so a second call would run a command twice per trigger.
void CMainWindow::ServeCommands()
{
    QList<int> served;
    for (QAction* action : CommandActions()) {
        const int id = GetCommandIdOfAction(action);
        // When two actions carry the same id, only the one registered for it is served. If both
        // give 7 and GetCommandAction(7) returns the first, the second is skipped and 7 is listed
        // once.
        if (id < 0 || GetCommandAction(id) != action)
            continue;
        served.append(id);
        // The id and action are captured by value because the loop variables are gone when the
        // signal comes. With this window as context, the connection ends with it.
        connect(action, &QAction::triggered, this, [this, id, action] { RunCommandOfAction(id, action); });
    }
    ServeCommandRows(this, served);
    AddCommandHandlers(this, CommandHandlerRows());
    // The breakpoint commands object has to live as long as its rows can run; it is handed this
    // window and no pointer to it is kept here.
    AddCommandHandlers(this, (new CBreakpointCommands(this))->CommandHandlerRows());
    // The panels' buttons run the Start and Reset commands unannounced.
    connect(resetPanel.buttonReset, &QAbstractButton::pressed, this,
            [this] { RunCommandHandler(CommandId::DebugReset, resetPanel.buttonReset); });
    // Uses pressed, not clicked, so the command starts when the button goes down. The button, not
    // a menu action, is passed as the source.
    connect(connectPanel.buttonConnect, &QAbstractButton::pressed, this,
            [this] { RunCommandHandler(CommandId::DebugStart, connectPanel.buttonConnect); });
}
