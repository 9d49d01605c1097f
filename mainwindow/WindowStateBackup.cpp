// The windows' states around a program file open: what a window showed for
// a program (expanded items, the current item, scroll positions, column
// widths, sort order) comes back when that program is opened again, and the
// windows built from the old program are emptied before the new one loads.
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowViewServices.h"

#include "foundation/TextHelpers.h"
#include "ui/CModelViewWindow.h"

namespace {

CModelViewWindow* ModelView(CWindow* window)
{
    return qobject_cast<CModelViewWindow*>(window);
}

} // namespace

int CMainWindow::WindowStateKey(const QString& programPath)
{
    return int(StringHash(programPath.toLower()));
}

void CMainWindow::BackupWindowStates(const QString& oldProgramPath)
{
    const int key = WindowStateKey(oldProgramPath);
    // The source files window is rebuilt and restored after the open like
    // the others, so it saves its state too (its rows are the program's
    // files: the current file and the sort order are worth keeping).
    const QList<CWindow*> saved = {watchWindow,     codeProfileWindow, callGraphWindow,   functionsWindow,
                                   globalsWindow,   localsWindow,      dataSamplingWindow, sourceFilesWindow};
    for (CWindow* window : saved) {
        if (window)
            window->BackupState(key);
    }
    for (CWindow* window : saved) {
        if (window)
            window->Clear();
    }
    for (CWindow* window : {callStackWindow, instTraceWindow}) {
        if (window)
            window->Clear();
    }
}

void CMainWindow::RestoreWindowStates(const QString& newProgramPath)
{
    const int key = WindowStateKey(newProgramPath);
    for (CWindow* window : {functionsWindow, codeProfileWindow, callGraphWindow, sourceFilesWindow, globalsWindow}) {
        if (CModelViewWindow* view = ModelView(window))
            view->Init();
        if (window)
            window->RestoreState(key, 0);
    }
    // The data sampling window evaluates its expressions anew against the
    // new program; it keeps its own list of them.
    if (dataSamplingWindow) {
        dataSamplingWindow->Clear();
        MainWindowViews().ResampleExpressions(dataSamplingWindow);
        dataSamplingWindow->RestoreState(0, 0);
    }
    if (CModelViewWindow* usage = ModelView(memoryUsageWindow))
        usage->Init();
    if (watchWindow)
        watchWindow->RestoreState(key, 0);
}
