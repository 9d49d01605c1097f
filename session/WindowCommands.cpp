// The Window commands that arrange the main window's debug windows by name:
// close, dock and undock, clear, expand and collapse, the display format
// and the wait for windows still updating.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "session/DebugWindowLookup.h"
#include "session/SessionTexts.h"
#include "ui/CDockWindow.h"
#include "ui/CWindow.h"
#include "mainwindow/SessionMainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QThread>

namespace {

constexpr int kWindowInvalidParameter = 32;
constexpr int kWindowUnknown = 49;

// Shared by the commands that look up a window by name, so a failed lookup gives the same error
// with the name quoted.
void ReportUnknownWindow(int id, const QString& name)
{
    SetCommandError(id, DiagText(kWindowUnknown), QuoteIfNeeded(name));
}

// The window a name-taking command acts on; null after reporting it.
CWindow* NamedWindow(SessionMainWindow* main, int id)
{
    if (!main || !CheckCommandArgumentCount(id, -1))
        return nullptr;
    // With no argument, value(0) gives an empty string, so the lookup still runs and a miss is
    // reported with an empty name.
    const QString name = GetCommandArguments(id).value(0);
    CWindow* window = main->FindWindowByTitle(name, false);
    if (!window)
        ReportUnknownWindow(id, name);
    return window;
}

// Closing hides the dock and keeps the window object. With moveFocus set, the focus is handed on
// first, while the window can still be asked whether it holds it.
void CloseDebugWindow(SessionMainWindow* main, CWindow* window, bool moveFocus)
{
    if (!main || !window)
        return;
    if (moveFocus && window->HasFocus()) {
        // The remembered window can be the very one being closed; the focus then goes to the next
        // dock window instead.
        CWindow* last = main->FocusWindowMember();
        if (last && last != window)
            last->setFocus();
        else
            main->FocusNextDockWindow();
    }
    if (CDockWindow* dock = window->GetDock()) {
        // A dock already hidden ends here, so closing a window twice announces it once.
        if (dock->isHidden())
            return;
        // Docked again before hiding, so the hidden dock is not left in the floating state.
        dock->setFloating(false);
        dock->hide();
        main->AnnounceWindowClosed(window);
    }
    main->UpdateTabBars();
}

} // namespace

void CSessionHandlers::OnActionWindowCloseTriggered()
{
    const int id = CommandId::WindowClose;
    SessionMainWindow* main = Main();
    if (!main)
        return;
    const QStringList arguments = GetCommandArguments(id);
    const QString name = arguments.value(0);
    // Without arguments the command acts on the focused window; a name, even an empty one, goes
    // through the title lookup.
    CWindow* window = arguments.isEmpty() ? GetFocusedDebugWindow() : main->FindWindowByTitle(name, true);
    // The main widget and the Source window stay open: the command action is reset, with no error
    // and no echo.
    if (window && (window == main->Widget() || window == main->DebugWindow(SessionMainWindow::Window::Source))) {
        ResetCommandAction(id);
        return;
    }
    if (!window) {
        ReportUnknownWindow(id, name);
        return;
    }
    // The echo takes the window's own name, so closing the focused window without an argument
    // still names it.
    FormatCommandEcho(id, window->GetName());
    CloseDebugWindow(main, window, true);
}

void CSessionHandlers::OnActionWindowCloseAllTriggered()
{
    if (SessionMainWindow* main = Main())
        main->CloseAllWindows();
}

void CSessionHandlers::OnActionWindowDockTriggered()
{
    SessionMainWindow* main = Main();
    CWindow* window = GetFocusedDebugWindow();
    if (!main || !window || !window->GetDock())
        return;
    // Only while some window floats is there anything to dock.
    for (CWindow* w : main->DebugWindows()) {
        if (w && w->IsFloating()) {
            // The focused window is docked, whichever window was found floating; one match is
            // enough, hence the return.
            window->GetDock()->setFloating(false);
            return;
        }
    }
}

void CSessionHandlers::OnActionWindowUndockTriggered()
{
    CWindow* window = GetFocusedDebugWindow();
    if (CDockWindow* dock = window ? window->GetDock() : nullptr)
        dock->setFloating(true);
}

void CSessionHandlers::OnActionWindowSetDisplayFormatTriggered()
{
    const int id = CommandId::WindowSetDisplayFormat;
    CWindow* window = NamedWindow(Main(), id);
    // NamedWindow has already reported an unknown name, so a null only ends the command.
    if (!window)
        return;
    const QString text = GetCommandArguments(id).value(1);
    const I64 format = ParseValueText(text);
    if (!IsDisplayFormatValue(format)) {
        SetCommandError(id, DiagText(kWindowInvalidParameter), QuoteIfNeeded(text));
        return;
    }
    // Narrowed only after the check: the cast alone would turn 4294967297 into 1.
    window->SetDisplayFormat(int(format));
}

void CSessionHandlers::OnActionWindowClearTriggered()
{
    const int id = CommandId::WindowClear;
    CWindow* window = NamedWindow(Main(), id);
    if (!window)
        return;
    if (!window->IsContentsModifiable()) {
        SetCommandError(id, DiagText(kWindowInvalidParameter), QuoteIfNeeded(GetCommandArguments(id).value(0)));
        return;
    }
    window->Clear();
}

void CSessionHandlers::OnActionWindowExpandAllTriggered()
{
    if (CWindow* window = NamedWindow(Main(), CommandId::WindowExpandAll))
        window->ExpandAll();
}

void CSessionHandlers::OnActionWindowCollapseAllTriggered()
{
    if (CWindow* window = NamedWindow(Main(), CommandId::WindowCollapseAll))
        window->CollapseAll();
}

void CSessionHandlers::OnActionWindowWaitForUpdateTriggered()
{
    const int id = CommandId::WindowWaitForUpdate;
    SessionMainWindow* main = Main();
    if (!main || !CheckCommandArgumentCount(id, -1))
        return;
    bool ok = false;
    // The limit is in milliseconds. Missing or unreadable text becomes 0, which waits until no
    // window is updating, however long that takes.
    I64 limit = ParseIntegerText(GetCommandArguments(id).value(0).trimmed(), 0, &ok);
    if (!ok)
        limit = 0;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const auto updating = [this] {
        // Fetched anew on each pass, since events handled in the loop may take the main window
        // away; a null then ends the wait.
        SessionMainWindow* current = Main();
        if (!current)
            return false;
        for (CWindow* w : current->DebugWindows()) {
            if (w && w->IsUpdating())
                return true;
        }
        return false;
    };
    // The event loop keeps running: the updates finish inside it.
    while (updating()) {
        // Tested before events are handled: with a limit of 500 and a start at 1000, the first
        // pass at 1500 or later stops. Running out of time raises no error.
        if (limit != 0 && QDateTime::currentMSecsSinceEpoch() - start >= limit)
            break;
        // processEvents returns at once when nothing is pending, so the loop polls; yielding gives
        // other threads a turn.
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void CSessionHandlers::OnActionWindowShowRegistersTriggered()
{
    // Goes through the general show command, with the window's name as its argument text.
    ExecuteCommand(CommandId::WindowShow, QStringLiteral("Registers"));
}

void CSessionHandlers::OnActionWindowShowMemoryTriggered()
{
    ExecuteCommand(CommandId::WindowShow, QStringLiteral("Memory"));
}
