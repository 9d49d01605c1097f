#pragma once
// The RTOS window and what the rest of the main window and the session ask
// of it and of the RTOS plug-in library, wired when the window is built.
class CWindow;
class QWidget;

CWindow* CreateRtosWindowWithHooks(QWidget* parent);
// The RTOS libraries' register names are the first register window's;
// installed once by the program.
void InstallRtosRegisterNameSource();
