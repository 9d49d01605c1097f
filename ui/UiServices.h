#pragma once
// What the window framework and the shared widgets ask of the views built
// on them: the trace store's item addresses (for the backtrace selection)
// and the code profile (the side bars' counts and coverage colours). The
// program installs one implementation at set-up; until then, and for each
// question an implementation does not override, the answers below are the
// framework's own: no trace item is selectable and there is no profile.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

class CodeProfileQueries;

class UiServices {
public:
    // The trace store's item address by index; false past the last item.
    virtual bool ReadTraceItemAddress(U64 index, U64* address);
    // The code profile's queries while a code profile is shown; null while
    // there is none.
    virtual CodeProfileQueries* CodeProfile();

protected:
    ~UiServices() = default;
};

// Installed once at set-up; null returns the framework to its own answers.
inline void SetUiServices(UiServices* s) { InstalledServices<UiServices>::Set(s); }
// The installed services, or the framework's own answers: never null.
inline UiServices& UiLayer() { return InstalledServices<UiServices>::Get(); }
inline bool UiServicesInstalled() { return InstalledServices<UiServices>::Installed(); }
