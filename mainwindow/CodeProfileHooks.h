#pragma once
// The code views' "Reset Execution Counters" and the main window's reset of
// the code profile after a core reconfiguration, wired when the code views
// are built.
class CDisassemblyWindow;
class CSourceWindow;

void ConnectCodeProfileResets(CSourceWindow* window);
void ConnectCodeProfileResets(CDisassemblyWindow* window);
