#pragma once
// What a window reads of the device when it follows target events and
// paints its empty page: connection, halt and run state, background memory
// access, the current halt PC and the core's instruction alignment.
#include "foundation/Types.h"

enum DEBUG_STATES : int {
    DEBUG_STATE_RUNNING = 1,
    DEBUG_STATE_HALTED = 2,
    DEBUG_STATE_NO_CONNECTION = 3,
};

struct WindowDeviceState {
    bool connected = false;
    bool halted = false;
    bool running = false;
    // Memory can be read while the target runs.
    bool backgroundAccess = false;
    U64 haltPc = ~U64(0); // all ones while there is no valid halt PC
    U32 instAlignment = 2;
};

// The device's state now; without a device: not connected, no halt PC.
WindowDeviceState ReadWindowDeviceState();
// Tests put a fixed state in place of the device's; null gives the device
// back.
void SetWindowDeviceStateOverride(const WindowDeviceState* state);

DEBUG_STATES DebugStateOf(const WindowDeviceState& state);
// Whether an event's PC is still the current halt PC: while running the halt
// PC counts as all ones; both are aligned down to the instruction alignment
// unless they are all ones.
bool IsHaltPCCurrent(U64 pc, const WindowDeviceState& state);
