#pragma once
// What the script command functions ask of the layers above the command
// catalogue (the main window, the breakpoint window), and the check of
// target memory access that the memory commands make before they run.
// Installed once at start-up; an unset service answers "no" (not closing,
// not updating). User-interface thread only.
#include <functional>

struct ScriptCommandServices {
    // The main window is closing: waits end, memory commands do not run.
    std::function<bool()> mainWindowClosing;
    // The breakpoint window (created on first use) is still updating.
    std::function<bool()> breakpointWindowUpdating;
};

void SetScriptCommandServices(const ScriptCommandServices& services);
const ScriptCommandServices& GetScriptCommandServices();
bool IsMainWindowClosing();

// False while the main window closes or the device thread is not running;
// true while the target is not connected or halted; while it runs, true
// when memory can be accessed in the background, else false with the
// warning "Invalid command usage: cannot access target memory: ...".
bool CheckTargetMemoryAccess();
// The same for registers: while the target runs, false with the warning
// "Invalid command usage: cannot access target register(s): target not halted".
bool CheckTargetRegisterAccess();
