#pragma once
// Every hook through which a lower layer reaches a later one is installed
// here, in one place, at start-up: each layer's services interface gets the
// program's implementation, which answers from the layers above it.
class CDevice;

// Installs them all; device is the program's device, whose settings the
// target-interface system variables are connected to.
void InstallProgramHooks(CDevice& device);
