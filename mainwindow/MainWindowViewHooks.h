#pragma once
// What the main window asks of views it does not build yet: the symbol
// windows, the memory windows, the stores of recorded trace and power
// samples, the RTOS window and plug-in, the debug snapshot dialog. Each entry
// is empty until such a view exists, and the main window takes the least
// answer named beside it; a view the main window builds is called directly.
#include "foundation/Types.h"

#include <QList>
#include <QString>

#include <functional>

class CSymbol;
class CUserFile;
class CWindow;
class QWidget;

struct MainWindowViewHooks {
    // Symbol windows: the symbol with the serial number in the window's
    // model; null when the window is no symbol window or does not know it.
    // Empty: the main window asks the symbol windows' models itself.
    std::function<CSymbol*(CWindow* window, U64 id)> findSymbolById;
    // Memory windows: the hex editor drops its cached target data and
    // repaints (the window repaints).
    std::function<void(CWindow* window)> dropMemoryWindowCache;
    // The instruction-trace store (nothing).
    std::function<void()> clearInstTraceStore;
    // The debug-snapshot host's callback table (nothing).
    std::function<void()> clearDebugSnapshotCallbacks;
    // The debug snapshot dialog's lines of the user file, and reading them.
    std::function<QString(const CUserFile& file)> snapshotUserConfig;
    std::function<void(const CUserFile& file)> configureSnapshotUser;
    // The RTOS window: back to the running task's context (nothing).
    std::function<void()> activateRunningTask;
    // The RTOS plug-in library: its OnInit when it exports one (false when
    // it does not; the result through *result), its debug-end and
    // debug-start hooks (nothing).
    std::function<bool(int* result)> osPluginOnInit;
    std::function<void()> osPluginOnDebugEnd;
    std::function<void()> osPluginOnDebugStart;
    // The RTOS window refreshes its task list when visible (nothing).
    std::function<void()> refreshRtosWindow;
    // The code profile and its run-time measurement start again (nothing).
    std::function<void()> resetCodeProfile;
    // The semihosting service, created once (nothing).
    std::function<void()> createSemihostingService;
    // The sampling windows (an empty stand-in), and the data sampling
    // window's own list of expressions evaluated again for a new program.
    std::function<CWindow*(QWidget* parent)> createDataSamplingWindow;
    std::function<CWindow*(QWidget* parent)> createPowerSamplingWindow;
    std::function<void(CWindow* window)> resampleExpressions;
    // The timeline window (an empty stand-in).
    std::function<CWindow*(QWidget* parent)> createTimelineWindow;
};

// Replaces the hooks (tests and the program entry); empty entries keep the
// least answer.
void SetMainWindowViewHooks(const MainWindowViewHooks& hooks);
MainWindowViewHooks& GetMainWindowViewHooks();
