#pragma once
// Every hook through which a lower layer reaches a later one is installed
// here, in one place, at start-up: each layer's services interface gets the
// program's implementation, which answers from the layers above it.
class CDevice;
class CommandLayerServices;
class CoreModuleServices;

// Installs them all; device is the program's device, whose settings the
// target-interface system variables are connected to.
void InstallProgramHooks(CDevice& device);

// The core module's answers as the program gives them (the device's thread
// and memory, the call stack's selected frame): for a set-up that installs
// the program's answers to the core module but not every hook. Makes the
// call stack, so the first call belongs on the user-interface thread.
CoreModuleServices& ProgramCoreModuleAnswers();
// The command layer's answers as the program gives them, likewise; its
// device is the one the last InstallProgramHooks was given.
CommandLayerServices& ProgramCommandLayerAnswers();
