#pragma once
// What the new-project wizard asks of the windows above it: the device
// selection dialog, setting up the core support plug-in the way the main
// window does, and the open-file dialog. The main window installs its own;
// until then (and for any member left empty) plain stand-ins answer: a
// choice among the probe library's devices, the plug-in host itself and the
// shared file dialog. User-interface thread only.
#include "foundation/Types.h"

#include <QString>

#include <functional>

class QWidget;

struct DeviceChoice {
    bool accepted = false;
    bool bigEndian = false;
    int coreIndex = -1;
    U32 core = 0;
    int deviceRow = -1;
    QString name;
};

struct ProjectWizardServices {
    // (stored settings text, preset flag, device to preselect).
    std::function<DeviceChoice(const QString& settings, bool preset, const QString& preselect)> chooseDevice;
    // Loads, reloads or reconfigures the plug-in of the core; with the
    // interactive flag a missing plug-in file makes the user locate it.
    std::function<int(U32 core, bool interactive)> reloadCorePlugin;
    // The chosen path, empty when cancelled.
    std::function<QString(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
                          const QString& filter)>
        askOpenFileName;
};

void SetProjectWizardServices(const ProjectWizardServices& services);
// The installed services with every empty member replaced by its stand-in.
ProjectWizardServices GetProjectWizardServices();

// The stand-in device choice: the probe library's device names in a combo
// box; the core number from the device table.
DeviceChoice ChooseDeviceFromProbeTable(const QString& preselect);
