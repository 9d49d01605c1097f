#pragma once
// The main window's answers to what the windows and dialogs below it tell it
// through the window framework's services (ui/UiServices.h): its status bar,
// the instruction trace's reset, a loaded debug snapshot and the core support
// plug-in's reload, each while a main window exists. The program's services
// derive from it; a test that builds a main window without the program's
// set-up installs it as it is.
#include "ui/UiServices.h"

class MainWindowUiServices : public UiServices {
public:
    CStatusBar* MainStatusBar() override;
    void ResetInstTraceData() override;
    void AnnounceDebugSnapshotLoaded() override;
    int ReloadCorePlugin(U32 core, bool interactive) override;

protected:
    ~MainWindowUiServices() = default;
};
