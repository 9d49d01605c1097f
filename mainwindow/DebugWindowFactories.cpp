/*
 * Hands the main window its debug windows as plain CWindow pointers, so the caller needs none of
 * the concrete classes. Some are built with new on each call, others come from their class's
 * Instance, and the sampling and timeline windows are asked of the MainWindowViews services. The
 * source and disassembly windows are also wired to the code profile reset before they are
 * returned.
 */
#include "mainwindow/DebugWindowFactories.h"

#include "mainwindow/CodeProfileHooks.h"
#include "mainwindow/MainWindowViewServices.h"

#include "views/console/CConsoleWindow.h"
#include "views/rtos/CRTOSWindow.h"
#include "views/callstack/CCallStackWindow.h"
#include "views/breakpoints/CBreakpointWindow.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/CSourceWindow.h"
#include "views/trace/callgraph/CCallGraphWindow.h"
#include "views/trace/itrace/CInstTraceWindow.h"
#include "views/trace/profile/CCodeProfileWindow.h"
#include "ui/CWindow.h"
#include "views/data/CFindResultsWindow.h"
#include "views/data/CFunctionsWindow.h"
#include "views/data/SourceFindSteps.h"
#include "views/data/CGlobalsWindow.h"
#include "views/data/CLocalsWindow.h"
#include "views/memory/hexedit/CMemoryWindow.h"
#include "views/data/CWatchWindow.h"
#include "views/terminal/CTerminalWindow.h"

CWindow* CreateCallStackWindow(QWidget* parent)
{
    return new CCallStackWindow(parent);
}

// The main window names the register and memory windows by their dock.
CWindow* CreateRegisterWindow(QWidget* parent)
{
    // A new window on each call, since the main window can hold several register windows.
    return new CRegisterWindow(parent);
}

CWindow* CreateSourceFilesWindow(QWidget* parent)
{
    return CSourceFilesWindow::Instance(parent);
}

CWindow* CreateDisassemblyWindow(QWidget* parent)
{
    // The concrete type is kept because ConnectCodeProfileResets is overloaded on the window's
    // class.
    CDisassemblyWindow* window = CDisassemblyWindow::Instance(parent);
    // Each call adds a connection without looking for an earlier one, so this should run once per
    // window; connected twice, one reset signal would ask the user twice.
    ConnectCodeProfileResets(window);
    window->SetWindowTitle(QStringLiteral("Disassembly"));
    // Not a repeat of the line above: this one is QWidget's own function, and the two names differ
    // only in the case of their first letter.
    window->setWindowTitle(QStringLiteral("Disassembly"));
    return window;
}

CWindow* CreateSourceWindow(QWidget* parent)
{
    CSourceWindow* window = CSourceWindow::Instance(parent);
    ConnectSourceWindowFindSteps(window);
    ConnectCodeProfileResets(window);
    return window;
}

CWindow* CreateBreakpointWindow(QWidget* parent)
{
    return new CBreakpointWindow(parent);
}

CWindow* CreateMemoryWindow(QWidget* parent)
{
    // New on each call, as for the register windows: the main window keeps a list of these too.
    return new CMemoryWindow(parent);
}

CWindow* CreateGlobalsWindow(QWidget* parent)
{
    return new CGlobalsWindow(parent);
}

CWindow* CreateLocalsWindow(QWidget* parent)
{
    return new CLocalsWindow(parent);
}

CWindow* CreateWatchWindow(QWidget* parent)
{
    return new CWatchWindow(parent);
}

CWindow* CreateFunctionsWindow(QWidget* parent)
{
    return new CFunctionsWindow(parent);
}

CWindow* CreateCallGraphWindow(QWidget* parent)
{
    return CCallGraphWindow::Instance(parent);
}

CWindow* CreateMemoryUsageWindow(QWidget* parent)
{
    return CMemoryUsageWindow::Instance(parent);
}

CWindow* CreateCodeProfileWindow(QWidget* parent)
{
    return CCodeProfileWindow::Instance(parent);
}

CWindow* CreateInstTraceWindow(QWidget* parent)
{
    return CInstTraceWindow::Instance(parent, Qt::WindowFlags());
}

CWindow* CreateTerminalWindow(QWidget* parent)
{
    return CTerminalWindow::Instance(parent);
}

CWindow* CreateDataSamplingWindow(QWidget* parent)
{
    // The window is made behind the services object, so its class is not included here.
    return MainWindowViews().CreateDataSamplingWindow(parent);
}

CWindow* CreatePowerSamplingWindow(QWidget* parent)
{
    return MainWindowViews().CreatePowerSamplingWindow(parent);
}

CWindow* CreateTimelineWindow(QWidget* parent)
{
    return MainWindowViews().CreateTimelineWindow(parent);
}

CWindow* CreateFindResultsWindow(QWidget* parent)
{
    // The find commands reach the results through Instance as well, there without a parent.
    return CFindResultsWindow::Instance(parent);
}

CWindow* CreateConsoleWindow(QWidget* parent)
{
    return CConsoleWindow::Instance(parent);
}

CWindow* CreateRTOSWindow(QWidget* parent)
{
    // Create, not Instance: the main window treats a null from this class's Instance as possible.
    return CRTOSWindow::Create(parent);
}
