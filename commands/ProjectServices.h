#pragma once
// What the project asks of the layers that stand beside or above it (the
// device's probe settings, the probe library's device table, the core
// support plug-in, the program file, the register windows, the RTOS
// awareness, the main window's boxes). Installed once at start-up; an
// unset service answers "nothing known" and does nothing.
#include "foundation/Types.h"

#include <QString>

#include <functional>

struct ProjectTargetSettings {
    QString deviceName;
    int hostInterface = 0;   // 1 USB, 2 IP
    int targetInterface = 0; // 0 JTAG, 1 SWD, 3 FINE, 7 cJTAG
    int speed = 0;           // Hz; 0 automatic, 0xFFFF adaptive
};

// How the open program fits the target, as the core support plug-in sees
// its ELF header.
struct ProjectProgramFit {
    bool programOpen = false;
    bool executable = false;  // false also when the plug-in has no check
    bool byteOrderKnown = false;
    bool dataOrderDiffers = false;
    bool instructionOrderDiffers = false;
};

struct ProjectServices {
    std::function<ProjectTargetSettings()> targetSettings;
    std::function<bool(const QString& device)> isDeviceKnown;
    // The CPU register set description file of the named device's core
    // ("$(InstallDir)" standing for the installation folder); empty when
    // none.
    std::function<QString(const QString& device)> cpuRegisterFileOfDevice;
    // The same for the connected device.
    std::function<QString()> currentCpuRegisterFile;
    // Whether the first register window has any register group loaded.
    std::function<bool()> registerGroupLoaded;
    std::function<bool()> corePluginLoaded;
    std::function<ProjectProgramFit()> programFit;
    // Whether the open program has a symbol of that name in any table.
    std::function<bool(const QString& name)> programHasSymbol;
    // Whether an RTOS awareness plug-in or script is loaded.
    std::function<bool()> rtosAwarenessLoaded;
    // Tell every register window to load its descriptions again, or to clear.
    std::function<void()> initRegisterWindows;
    std::function<void()> clearRegisterWindows;
    // "Project settings could not be saved: <reason>" in a warning box.
    std::function<void(const QString& reason)> showProjectSaveWarning;
    // A save-file dialog over the main window: the chosen path or a null text.
    std::function<QString(const QString& title, const QString& directory, const QString& filter)> askSaveFileName;
};

void SetProjectServices(const ProjectServices& services);
const ProjectServices& GetProjectServices();
