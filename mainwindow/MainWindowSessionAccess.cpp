// The main window's answers to the debug session.
#include "mainwindow/CMainWindow.h"

#include "ui/CTimer.h"

#include <QMenu>

// Hands out the window's own timer, not a new one; null for a value that matches no case.
CTimer* CMainWindow::SessionTimer(Timer which)
{
    switch (which) {
    case Timer::PeriodicUpdate:
        return periodicUpdateTimer;
    case Timer::TargetHalted:
        return targetHaltedTimer;
    case Timer::MessageBox:
        return messageBoxTimer;
    }
    return nullptr;
}

QList<CToolBar*> CMainWindow::MainToolBars() const
{
    return {ui.toolBarFile, ui.toolBarView, ui.toolBarDebug, ui.toolBarBreakpoints};
}

// Null can also mean that the window itself does not exist, so the result needs a test before use.
CWindow* CMainWindow::DebugWindow(Window which)
{
    switch (which) {
    case Window::Source:
        return sourceWindow;
    case Window::SourceFiles:
        return sourceFilesWindow;
    case Window::Console:
        return consoleWindow;
    case Window::Rtos:
        return rtosWindow;
    }
    return nullptr;
}

// The menu's action is null when there is no menu. The listed actions are passed on as they are.
SessionMainWindow::ModeControls CMainWindow::StartControls()
{
    return {connectPanel.buttonConnect,
            ui.menuConnect ? ui.menuConnect->menuAction() : nullptr,
            {ui.actionDebugDownloadReset, ui.actionDebugAttach, ui.actionDebugAttachHalt}};
}

// Built in the same order as StartControls(): button, menu action, then the single actions.
SessionMainWindow::ModeControls CMainWindow::ResetControls()
{
    return {resetPanel.buttonReset,
            ui.menuReset ? ui.menuReset->menuAction() : nullptr,
            {ui.actionDebugResetHalt, ui.actionDebugResetBreakAtSymbol, ui.actionDebugResetRun}};
}

void CMainWindow::AnnounceProgramFile(ProgramEvent event, const QString& path)
{
    // Each event maps to one signal carrying the path; an unmatched value emits nothing.
    switch (event) {
    case ProgramEvent::Opened:
        emit ProgramFileOpened(path);
        break;
    case ProgramEvent::AboutToDownload:
        emit ProgramFileAboutToDownload(path);
        break;
    case ProgramEvent::Downloaded:
        emit ProgramFileDownloaded(path);
        break;
    }
}

void CMainWindow::FollowEdits(QObject* context, std::function<void(int, I64)> sysVarEdited,
                              std::function<void(int, I64)> userPreferenceEdited)
{
    // The context bounds the connection: Qt drops it when that object is destroyed, so the
    // callbacks may use the context's data. Each call adds further connections, so following twice
    // runs the callbacks twice.
    connect(this, &CMainWindow::SysVarEdited, context, std::move(sysVarEdited));
    connect(this, &CMainWindow::UserPreferenceEdited, context, std::move(userPreferenceEdited));
}

void CMainWindow::FollowProjectWizard(QObject* context, std::function<void(const QStringList&)> finished)
{
    connect(this, &CMainWindow::ProjectWizardFinished, context, std::move(finished));
}

void CMainWindow::FollowDestruction(QObject* context, std::function<void()> destroyed)
{
    // Uses the window's own signal because QObject::destroyed comes only once the CMainWindow part
    // is already gone.
    connect(this, &CMainWindow::Destroying, context, std::move(destroyed));
}
