#pragma once
// Hands the device the symbol layer's address and source-line answers it
// needs for stepping and for the source location of its execution state.
#include "target/DeviceSymbolHooks.h"

// The symbol layer's answers as a hook set (tests wrap single members).
DeviceSymbolHooks SymbolLayerDeviceHooks();
// Installs them into the device; the program does this once at start-up.
void InstallDeviceSymbolHooks();
