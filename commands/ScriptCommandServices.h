#pragma once
// The checks of target access that the memory and register commands make
// before they run. User-interface thread only.

// Whether the main window is closing (the command layer's services).
bool IsMainWindowClosing();

// False while the main window closes or the device thread is not running;
// true while the target is not connected or halted; while it runs, true
// when memory can be accessed in the background, else false with the
// warning "Invalid command usage: cannot access target memory: ...".
bool CheckTargetMemoryAccess();
// The same for registers: while the target runs, false with the warning
// "Invalid command usage: cannot access target register(s): target not halted".
bool CheckTargetRegisterAccess();
