#pragma once
// What the main window asks of the views built on it: the sampling windows,
// the timeline and the debug snapshot dialog, whose libraries link the main
// window. The program installs one implementation at set-up; until then, and
// for each question an implementation does not override, the answers below
// are the main window's own: an empty stand-in for each window, no lines of
// the user file, nothing done.
#include "foundation/InstalledServices.h"

#include <QString>

class CUserFile;
class CWindow;
class QWidget;

class MainWindowViewServices {
public:
    // The data and power sampling windows and the timeline window, docked in
    // parent.
    virtual CWindow* CreateDataSamplingWindow(QWidget* parent);
    virtual CWindow* CreatePowerSamplingWindow(QWidget* parent);
    virtual CWindow* CreateTimelineWindow(QWidget* parent);
    // The data sampling window evaluates its own list of expressions again,
    // for a new program.
    virtual void ResampleExpressions(CWindow* dataSamplingWindow);
    // The debug snapshot dialog's lines of the project's user file, and
    // reading them back.
    virtual QString SnapshotUserConfig(const CUserFile& file);
    virtual void ConfigureSnapshotUser(const CUserFile& file);

protected:
    ~MainWindowViewServices() = default;
};

// Installed once at set-up; null returns the main window to its own answers.
inline void SetMainWindowViewServices(MainWindowViewServices* s) { InstalledServices<MainWindowViewServices>::Set(s); }
// The installed services, or the main window's own answers: never null.
inline MainWindowViewServices& MainWindowViews() { return InstalledServices<MainWindowViewServices>::Get(); }
inline bool MainWindowViewServicesInstalled() { return InstalledServices<MainWindowViewServices>::Installed(); }
