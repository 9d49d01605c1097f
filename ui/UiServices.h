#pragma once
// What the window framework and the shared widgets ask of the views built
// on them: the trace store's item addresses (for the backtrace selection)
// and the code profile (the side bars' counts and coverage colours); and
// what the windows and dialogs built on the framework tell the main window
// above them. The program installs one implementation at set-up; until
// then, and for each question an implementation does not override, the
// answers below are the framework's own: no trace item is selectable, there
// is no profile and no main window to tell anything.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

class CStatusBar;
class CodeProfileQueries;

class UiServices {
public:
    // The trace store's item address by index; false past the last item.
    virtual bool ReadTraceItemAddress(U64 index, U64* address);
    // The code profile's queries while a code profile is shown; null while
    // there is none.
    virtual CodeProfileQueries* CodeProfile();

    // The main window's status bar; null while there is no main window.
    virtual CStatusBar* MainStatusBar();
    // The instruction trace is dropped: the probe's buffer, the store and
    // the trace window.
    virtual void ResetInstTraceData();
    // A debug snapshot was loaded: the windows show its state.
    virtual void AnnounceDebugSnapshotLoaded();
    // Loads, reloads or reconfigures the core support plug-in of the core as
    // the main window does, telling its windows; with the interactive flag a
    // missing plug-in file makes the user locate it. The plug-in host's
    // result; -1 when there is no main window.
    virtual int ReloadCorePlugin(U32 core, bool interactive);

protected:
    ~UiServices() = default;
};

// Installed once at set-up; null returns the framework to its own answers.
inline void SetUiServices(UiServices* s) { InstalledServices<UiServices>::Set(s); }
// The installed services, or the framework's own answers: never null.
inline UiServices& UiLayer() { return InstalledServices<UiServices>::Get(); }
inline bool UiServicesInstalled() { return InstalledServices<UiServices>::Installed(); }
