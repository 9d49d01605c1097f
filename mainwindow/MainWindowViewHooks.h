#pragma once
// What the main window asks of views whose classes live in later folders:
// the source window and its editor, the symbol windows, the memory windows
// and the stores of recorded trace and power samples. The folder that
// builds such a view installs its part (the program entry calls the
// installers); until then each entry is empty and the main window takes
// the least answer named beside it.
#include "foundation/Types.h"

#include <QList>
#include <QString>

#include <functional>

class CSymbol;
class CUserFile;
class CWindow;
class QWidget;

// One document of the source window, as the Window menu lists it.
struct SourceDocumentInfo {
    QString path;
    int tabIndex = -1; // -1: the document has no tab
    bool modified = false;
};

struct MainWindowViewHooks {
    // Source editor: whether the address is one of the instructions it shows
    // in expanded source lines (none).
    std::function<bool(U64 address)> isExpandedSourceInstAddr;
    // Source window: whether a document has unsaved changes (none), and its
    // close-all question "Save all changes before closing?" (0).
    std::function<bool()> hasModifiedDocuments;
    std::function<int()> notifyUserCloseAll;
    // Source window: the current editor (the source window itself).
    std::function<QWidget*()> currentSourceEditor;
    // Source window: its documents in its order, the active one's path, and
    // showing the document under a key (false: no such document with a tab).
    std::function<QList<SourceDocumentInfo>()> sourceDocuments;
    std::function<QString()> activeSourceDocument;
    std::function<bool(I64 key)> showSourceDocument;
    // The Debug step commands (JT_STEP_INTO, JT_STEP_OVER, JT_STEP_OUT) as
    // the code views run them: by line in the active source window when the
    // PC has source lines, else by instruction. False when no code view
    // took the step (the device's own step serves).
    std::function<bool(int jobType)> codeViewStep;
    // Symbol windows: the symbol with the serial number in the window's
    // model; null when the window is no symbol window or does not know it.
    std::function<CSymbol*(CWindow* window, U64 id)> findSymbolById;
    // Memory windows: the hex editor drops its cached target data and
    // repaints (the window repaints).
    std::function<void(CWindow* window)> dropMemoryWindowCache;
    // The instruction-trace store and the power sample store (nothing).
    std::function<void()> clearInstTraceStore;
    std::function<void()> clearPowerSampleStore;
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
    // Script plug-ins of a kind (0 RTOS, 1 disassembly): whether the loaded
    // script defines function id (false), and calling it without arguments.
    std::function<bool(int kind, int function)> scriptDefinesFunction;
    std::function<void(int kind, int function)> callScriptFunction;
    // The RTOS window refreshes its task list when visible (nothing).
    std::function<void()> refreshRtosWindow;
    // The code profile and its run-time measurement start again (nothing).
    std::function<void()> resetCodeProfile;
    // The semihosting service, created once (nothing).
    std::function<void()> createSemihostingService;
};

// Replaces the hooks (tests and the program entry); empty entries keep the
// least answer.
void SetMainWindowViewHooks(const MainWindowViewHooks& hooks);
MainWindowViewHooks& GetMainWindowViewHooks();
