#pragma once
// What the file readers ask of the layers above them: a progress indicator
// for a long read (the main window's status bar). The program installs one
// implementation at set-up; until then, and for each question an
// implementation does not override, the progress goes nowhere.
#include "foundation/InstalledServices.h"

#include <QString>

class DebugInfoServices {
public:
    // A read of minimum..maximum units starts (shown after a short delay when
    // delayed), has reached value, says what it reads, and ends.
    virtual void StartProgress(qint64 minimum, qint64 maximum, bool delayed);
    virtual void SetProgressValue(qint64 value);
    virtual void SetProgressMessage(const QString& text);
    virtual void EndProgress();

protected:
    ~DebugInfoServices() = default;
};

// Installed once at set-up, read from any thread; null returns the readers to
// their own answers.
inline void SetDebugInfoServices(DebugInfoServices* s) { InstalledServices<DebugInfoServices>::Set(s); }
// The installed services, or the readers' own answers: never null.
inline DebugInfoServices& DebugInfo() { return InstalledServices<DebugInfoServices>::Get(); }
inline bool DebugInfoServicesInstalled() { return InstalledServices<DebugInfoServices>::Installed(); }
