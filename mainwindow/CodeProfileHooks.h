#pragma once
// The code views' "Reset Execution Counters", wired when the code views are
// built.
class CDisassemblyWindow;
class CSourceWindow;

void ConnectCodeProfileResets(CSourceWindow* window);
void ConnectCodeProfileResets(CDisassemblyWindow* window);
