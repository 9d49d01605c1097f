#pragma once
// Where the main window gets each of its debug windows: one function per
// window, each making (or taking the instance of) that window with the
// given parent, the dock that will hold it or, for the source window, the
// main window. A window whose class does not exist yet is an empty CWindow
// carrying the window's title; replacing the body of its function is all it
// takes to put the real window in place.
class CWindow;
class QWidget;

CWindow* CreateCallStackWindow(QWidget* parent);
CWindow* CreateRegisterWindow(QWidget* parent);
CWindow* CreateSourceFilesWindow(QWidget* parent);
CWindow* CreateDisassemblyWindow(QWidget* parent);
CWindow* CreateSourceWindow(QWidget* parent);
CWindow* CreateBreakpointWindow(QWidget* parent);
CWindow* CreateMemoryWindow(QWidget* parent);
CWindow* CreateGlobalsWindow(QWidget* parent);
CWindow* CreateLocalsWindow(QWidget* parent);
CWindow* CreateWatchWindow(QWidget* parent);
CWindow* CreateFunctionsWindow(QWidget* parent);
CWindow* CreateCallGraphWindow(QWidget* parent);
CWindow* CreateMemoryUsageWindow(QWidget* parent);
CWindow* CreateCodeProfileWindow(QWidget* parent);
CWindow* CreateInstTraceWindow(QWidget* parent);
CWindow* CreateTerminalWindow(QWidget* parent);
CWindow* CreateDataSamplingWindow(QWidget* parent);
CWindow* CreatePowerSamplingWindow(QWidget* parent);
CWindow* CreateTimelineWindow(QWidget* parent);
CWindow* CreateFindResultsWindow(QWidget* parent);
CWindow* CreateConsoleWindow(QWidget* parent);
CWindow* CreateRTOSWindow(QWidget* parent);
