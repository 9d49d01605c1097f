#include "mainwindow/ActionStates.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "scripting/OsPluginHost.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"

#include <QAction>

#include <iterator>
#include <memory>
#include <optional>

namespace {

std::optional<ActionStateInputs>& Override()
{
    static std::optional<ActionStateInputs> inputs;
    return inputs;
}

const int kAlwaysOn[] = {
    0,   1,   6,   7,   8,   9,   10,  11,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  29,
    30,  31,  32,  33,  34,  35,  36,  37,  38,  53,  54,  57,  71,  73,  74,  75,  76,  77,  78,  80,  81,
    82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 102, 103,
    104, 105, 106, 107, 108, 110, 111, 114, 115, 116, 117, 118, 119, 120, 121, 122, 127, 130, 132, 133, 134,
    135, 136, 137, 138, 139, 140, 141, 142, 145, 146, 147, 148, 149, 150, 151, 152, 153, 155, 156, 157, 160,
    162, 163, 164, 167, 168, 169, 170, 171, 172, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187,
    188, 189, 190, 191, 192, 193, 203, 204, 206, 207, 208, 210, 211, 212, 214, 215, 216, 217, 219, 220, 225,
    226, 247, 248, 249, 250, 278, 279, 317,
};

// The command's own action carries arguments stored for it.
bool HoldsData(int id)
{
    const QAction* action = GetCommandAction(id);
    return action && action->data().isValid();
}

// A property left as it is.
constexpr int kKeep = -1;

void Apply(int id, int scriptEnabled, int enabled, int visible)
{
    QAction* action = GetCommandAction(id);
    if (!action)
        return;
    if (scriptEnabled != kKeep)
        SetCommandScriptEnabled(id, scriptEnabled != 0);
    if (enabled != kKeep)
        action->setEnabled(enabled != 0);
    if (visible != kKeep)
        action->setVisible(visible != 0);
}

void Apply(int id, bool scriptEnabled, bool enabled, bool visible)
{
    Apply(id, int(scriptEnabled), int(enabled), int(visible));
}

} // namespace

ActionStateInputs ReadActionStateInputs()
{
    if (Override())
        return *Override();
    ActionStateInputs in;
    in.plugin = IsCorePluginLoaded();
    in.rtos = IsRtosPluginActive();
    // Without a device nothing is connected and no breakpoint exists.
    if (CDevice* device = CDevice::Current()) {
        in.connected = device->IsConnected();
        // Halted as the windows were told: a run to an address (the run to
        // the break symbol after a reset) that has not yet ended is a run,
        // while the target still stands where it starts, and so is a run
        // whose halt is not yet reported. No Continue or step then that
        // would resume the target from a stop the user has not seen.
        in.halted = device->IsTargetHaltedCopy() && !device->IsRunToUnderway() && !device->IsHaltReportQueued();
        // The tables are copied under the device thread's lock.
        auto records = std::make_unique<BP[]>(BP_LIST_SIZE);
        in.nBP = device->BpListCopyUsed(records.get());
        auto wps = std::make_unique<WP[]>(BP_LIST_SIZE);
        in.nWP = device->WpListCopyUsed(wps.get());
        auto tps = std::make_unique<TP[]>(BP_LIST_SIZE);
        in.nTP = device->TpListCopyUsed(tps.get());
    }
    CProject* project = CProject::Instance();
    in.path = !project->GetProjectFilePath().isEmpty();
    in.project = in.path || project->IsLoadOk();
    in.modified = project->IsModified();
    return in;
}

void SetActionStateInputsOverride(const ActionStateInputs* inputs)
{
    if (inputs)
        Override() = *inputs;
    else
        Override().reset();
}

const int* AlwaysOnCommandIds(int* count)
{
    *count = int(std::size(kAlwaysOn));
    return kAlwaysOn;
}

void ApplyCommandActionStates(const ActionStateInputs& in)
{
    for (int id : kAlwaysOn)
        Apply(id, true, true, true);

    const bool plugin = in.plugin;
    const bool connected = in.connected;
    const bool halted = in.halted;
    const bool save = in.documents && in.activeChanged;
    const bool saveAll = (in.project && in.modified) || (in.documents && in.anyChanged);
    const bool stepping = plugin && connected && halted;

    Apply(3, in.path, in.path, true);
    Apply(4, true, true, false);
    Apply(12, save, save, true);
    Apply(13, in.project, in.project, true);
    Apply(14, saveAll, saveAll, true);
    Apply(40, plugin, plugin && connected, connected);
    Apply(41, plugin, plugin, true);
    Apply(42, plugin, plugin, true);
    Apply(43, plugin, plugin, true);
    Apply(44, plugin, stepping, halted);
    Apply(45, plugin, plugin && connected && !halted, !halted);
    Apply(47, plugin, stepping, true);
    Apply(48, plugin, stepping, true);
    Apply(49, plugin, stepping, true);
    Apply(50, plugin, plugin && HoldsData(50), true);
    Apply(51, plugin, plugin && HoldsData(51), true);
    Apply(52, plugin, plugin && HoldsData(52), true);
    Apply(55, plugin, plugin, true);
    Apply(58, connected, connected, true);
    Apply(59, int(plugin), int(plugin), kKeep);
    Apply(101, true, true, in.rtos);
    for (int id : {124, 125, 128, 129, 131, 143})
        Apply(id, !connected, !connected, true);
    Apply(158, 1, kKeep, kKeep);
    Apply(159, 1, kKeep, kKeep);
    Apply(161, true, true, HoldsData(161));
    Apply(165, true, true, in.pcAddressKnown);
    Apply(166, true, true, in.pcLineKnown);
    Apply(173, in.nTP > 0, in.nTP > 0, true);
    Apply(194, in.nBP > 0, in.nBP > 0, true);
    Apply(195, in.nWP > 0, in.nWP > 0, true);
}
