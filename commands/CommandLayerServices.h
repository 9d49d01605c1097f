#pragma once
// What the command catalogue, the project and the script command functions
// ask of the layers built on them: the symbol layer (source locations in
// command echoes), the device's probe settings and device table, the core
// support plug-in, the program, the register windows, the RTOS awareness,
// the main window and the breakpoint window. The program installs one
// implementation at set-up; until then, and for each question an
// implementation does not override, the answers below are the command
// layer's own: nothing is known, nothing is shown, nothing is closing.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

#include <QString>

#include <optional>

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

class CommandLayerServices {
public:
    // How a source-location argument of a text parameter is written in a
    // command's echo: the location's own text, or empty when the argument
    // names no location (it is then echoed as written).
    virtual QString SourceLocationArgument(const QString& text);

    // The device's probe settings, and whether the probe library knows a
    // device of that name.
    virtual ProjectTargetSettings TargetSettings();
    virtual bool IsDeviceKnown(const QString& device);
    // The CPU register set description file of the named device's core, or
    // of the connected device ("$(InstallDir)" standing for the installation
    // folder); empty when none.
    virtual QString CpuRegisterFileOfDevice(const QString& device);
    virtual QString CurrentCpuRegisterFile();
    // Whether the first register window has any register group loaded.
    virtual bool RegisterGroupLoaded();
    virtual bool CorePluginLoaded();
    virtual ProjectProgramFit ProgramFit();
    // Whether the open program has a symbol of that name in any table.
    virtual bool ProgramHasSymbol(const QString& name);
    // Whether an RTOS awareness plug-in or script is loaded.
    virtual bool RtosAwarenessLoaded();
    // The RTOS awareness window's task list, for a breakpoint's task filter.
    // RefreshedRunningTaskId refreshes the list and gives the id of the
    // running task's row; none while no such window exists (every task then
    // matches). TaskIdOfName: the id of the task of exactly that name in the
    // list as last refreshed; none when no task has it.
    virtual std::optional<U32> RefreshedRunningTaskId();
    virtual std::optional<U32> TaskIdOfName(const QString& name);
    // Every register window loads its descriptions again, or clears.
    virtual void InitRegisterWindows();
    virtual void ClearRegisterWindows();
    // "Project settings could not be saved: <reason>" in a warning box.
    virtual void ShowProjectSaveWarning(const QString& reason);
    // A save-file dialog over the main window: the chosen path or a null text.
    virtual QString AskSaveFileName(const QString& title, const QString& directory, const QString& filter);

    // The main window is closing: script waits end, memory commands do not
    // run. User-interface thread only.
    virtual bool MainWindowClosing();
    // The breakpoint window (created on first use) is still updating.
    virtual bool BreakpointWindowUpdating();

protected:
    ~CommandLayerServices() = default;
};

// Installed once at set-up; null returns the command layer to its own
// answers.
inline void SetCommandLayerServices(CommandLayerServices* s) { InstalledServices<CommandLayerServices>::Set(s); }
// The installed services, or the command layer's own answers: never null.
inline CommandLayerServices& CommandLayer() { return InstalledServices<CommandLayerServices>::Get(); }
// Whether a program's services are installed.
inline bool CommandLayerServicesInstalled() { return InstalledServices<CommandLayerServices>::Installed(); }
