#pragma once
// The crash hook. On SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or an
// unhandled C++ exception it writes a text report "<uuid>.dmp" with a
// backtrace into the dump folder, hands folder and id to the callback, and
// ends the process with the signal's default action.

// Runs inside the signal handler: async-signal-safe calls only. Returns true
// when it handled the crash itself (the process then exits with status 1
// instead of re-raising the signal). It is called only once the report has
// been written.
using CrashDumpCallback = bool (*)(const char* dumpFolder, const char* dumpId);

// One hook per process: a second one constructed while the first is alive
// stays uninstalled. Destruction restores the previous handlers.
class CCrashHook {
public:
    // dumpFolder: UTF-8, must exist; at most 3,000 bytes.
    CCrashHook(const char* dumpFolder, CrashDumpCallback callback);
    ~CCrashHook();
    CCrashHook(const CCrashHook&) = delete;
    CCrashHook& operator=(const CCrashHook&) = delete;

    bool IsInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
