// The main window's ties between its windows and the project: document and
// call-stack changes reach the action states and the code views, the
// project's per-user file follows the project's opening and closing, and
// the application fonts and user preferences reach every debug window.
#include "mainwindow/CMainWindow.h"
#include "mainwindow/FindCommands.h"

#include "commands/CProject.h"
#include "commands/ScriptHost.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/CDockWindow.h"
#include "views/source/CSourceFilesWindow.h"

namespace {

// The preferences every debug window is told about.
constexpr int kFirstUserPreference = 33;
constexpr int kLastUserPreference = 90;

} // namespace

void CMainWindow::SetCommandLineProjectCreator(std::function<bool()> creator)
{
    m_commandLineProjectCreator = std::move(creator);
}

bool CMainWindow::CreateProjectFromCmdLine()
{
    // The debug session owns the project a command line describes.
    return m_commandLineProjectCreator && m_commandLineProjectCreator();
}

void CMainWindow::OnDocStateChanged(U32, bool)
{
    UpdateActions();
}

void CMainWindow::OnCallStackChanged()
{
    // The call sites and the selected frame's marks move with the stack.
    if (sourceWindow)
        sourceWindow->Repaint();
    if (disassemblyWindow)
        disassemblyWindow->Repaint();
}

void CMainWindow::OnProjectAboutToClose(QString path)
{
    ResetInstTraceData();
    SaveSessionUserFile(path);
    // The next project's file is not read yet.
    m_userFileHeld = true;
}

void CMainWindow::OnProjectFileOpened(QString path)
{
    // A project whose script failed has run none of its functions; its
    // windows stay as they are.
    if (path.isEmpty() || GetScriptHostState().failed)
        return;
    // Its OnProjectLoad closed it again (another project opens): the file
    // belongs to no session now.
    if (CProject::Instance()->GetProjectFilePath() != path)
        return;
    LoadProjectUserFile(CProject::MakeUserFilePath(path));
}

void CMainWindow::OnProgramFileOpened(QString)
{
    // The source files window lists the new program's files.
    if (auto* files = qobject_cast<CSourceFilesWindow*>(sourceFilesWindow))
        files->Init();
    UpdateFindProjectFiles();
}

void CMainWindow::OnUserPreferenceChanged(int index, I64 value)
{
    // The session's reaction to the timestamp format may have changed it
    // again: the windows take the value it has now.
    if (index == PREF_TIMESTAMP_FORMAT)
        value = I64(SysVarValue(SysVarAt(index)));
    ApplyUserPreference(index, value);
}

void CMainWindow::ApplyUserPreference(int id, I64 value)
{
    SetPreference(id, value);
    for (CWindow* w : std::as_const(m_windows)) {
        if (!w || w == this)
            continue;
        w->SetPreference(id, value);
        w->Repaint();
    }
}

void CMainWindow::ApplyUserPreferencesToDebugWindows()
{
    for (int id = kFirstUserPreference; id <= kLastUserPreference; ++id) {
        const SysVarEntry* entry = SysVarAt(id);
        ApplyUserPreference(id, entry ? I64(SysVarValue(entry)) : 0);
    }
}

void CMainWindow::ApplyGUIFontsToDebugWindow(CWindow* window)
{
    if (!window)
        return;
    for (int id = 0; id < FONT_COUNT; ++id) {
        QFont font = GetApplicationFont(id);
        window->SetFont(id, font);
    }
    if (window == this)
        return;
    if (CDockWindow* dock = window->GetDock()) {
        dock->setFont(GetApplicationFont(FONT_APP));
        dock->setMinimumSize(CDockWindow::GetTitleSizeHint(dock));
    }
}

void CMainWindow::ApplyGUIFontsToDebugWindows()
{
    ApplyGUIFontsToDebugWindow(this);
    for (CWindow* w : std::as_const(m_windows)) {
        if (w != this)
            ApplyGUIFontsToDebugWindow(w);
    }
}
