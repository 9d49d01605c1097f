#pragma once
// The program's crash handler: installed first at start-up so that every
// later failure leaves a crash report in the application data folder.

// Creates the application data folder and installs the crash hook with it.
void InstallCrashHandler();
// Removes the hook again (end of the program entry). Safe without one.
void ReleaseCrashHandler();
bool IsCrashHandlerInstalled();

// The hook's callback: tells the user where the report is, on standard
// error, and lets the process end (returns false). Async-signal-safe.
bool OnCrashDumpWritten(const char* dumpFolder, const char* dumpId);
