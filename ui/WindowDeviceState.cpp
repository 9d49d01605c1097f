/*
 * Takes a snapshot of the device for windows to work on, or returns the override while one is set.
 * DebugStateOf and IsHaltPCCurrent use only the snapshot passed in, so one snapshot gives
 * consistent answers.
 */
#include "ui/WindowDeviceState.h"

#include "foundation/AllOnes.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"

#include <optional>

namespace {
std::optional<WindowDeviceState> g_override;
}

void SetWindowDeviceStateOverride(const WindowDeviceState* state)
{
    if (state)
        g_override = *state;
    else
        g_override.reset();
}

WindowDeviceState ReadWindowDeviceState()
{
    if (g_override)
        return *g_override;
    WindowDeviceState s;
    if (CDevice* device = CDevice::Current()) {
        s.connected = device->IsConnected();
        s.halted = device->IsTargetHaltedCopy();
        s.running = device->IsMarkedRunning();
        s.backgroundAccess = device->HasBMACapability();
        const I64 pc = device->GetCurrentPC();
        // A negative PC means none and becomes all ones, the mark IsHaltPCCurrent tests for.
        s.haltPc = pc < 0 ? ~U64(0) : U64(pc);
    }
    s.instAlignment = Core::IsInitialized() ? Core::GetInstAlignment() : 2;
    return s;
}

DEBUG_STATES DebugStateOf(const WindowDeviceState& state)
{
    if (!state.connected)
        return DEBUG_STATE_NO_CONNECTION;
    return state.halted ? DEBUG_STATE_HALTED : DEBUG_STATE_RUNNING;
}

bool IsHaltPCCurrent(U64 pc, const WindowDeviceState& state)
{
    U64 halt = state.running ? U64_ALL_ONES : state.haltPc;
    // An alignment of 0 would divide by zero. With 2, an event PC of 0x1001 becomes 0x1000 and
    // matches a halt PC of 0x1000.
    const U64 a = state.instAlignment ? state.instAlignment : 1;
    if (halt != U64_ALL_ONES)
        halt -= halt % a;
    if (pc != U64_ALL_ONES)
        pc -= pc % a;
    return halt == pc;
}
