#pragma once
// What the new-project wizard asks of the windows above it: the device
// selection dialog, setting up the core support plug-in the way the main
// window does, and the open-file dialog. The main window's answers are
// installed at set-up; until then, and for each question an implementation
// does not override, the wizard's own answers stand: a choice among the
// probe library's devices, the plug-in host itself and the shared file
// dialog. User-interface thread only.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

#include <QString>

class QWidget;

struct DeviceChoice {
    bool accepted = false;
    bool bigEndian = false;
    int coreIndex = -1;
    U32 core = 0;
    int deviceRow = -1;
    QString name;
};

class WizardServices {
public:
    // (stored settings text, preset flag, device to preselect).
    virtual DeviceChoice ChooseDevice(const QString& settings, bool preset, const QString& preselect);
    // Loads, reloads or reconfigures the plug-in of the core; with the
    // interactive flag a missing plug-in file makes the user locate it.
    virtual int ReloadCorePlugin(U32 core, bool interactive);
    // The chosen path, empty when cancelled.
    virtual QString AskOpenFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
                                    const QString& filter);

protected:
    ~WizardServices() = default;
};

// Installed once at set-up; null returns the wizard to its own answers.
inline void SetWizardServices(WizardServices* s) { InstalledServices<WizardServices>::Set(s); }
// The installed services, or the wizard's own answers: never null.
inline WizardServices& Wizard() { return InstalledServices<WizardServices>::Get(); }
inline bool WizardServicesInstalled() { return InstalledServices<WizardServices>::Installed(); }

// The wizard's own device choice: the probe library's device names in a
// combo box; the core number from the device table.
DeviceChoice ChooseDeviceFromProbeTable(const QString& preselect);
