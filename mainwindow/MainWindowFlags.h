#pragma once
// The main window's process-wide flags, readable without the main window.

// The process-wide closing flag: set when the main window accepted its
// close; project-script event functions are refused from then on.
bool IsMainWindowClosingFlagSet();
// Clears the start-up and closing flags: the program builds one main window,
// so a new one (tests build several) starts its own life.
void ResetMainWindowProcessFlags();
