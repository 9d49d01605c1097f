#pragma once
// Every hook through which a lower layer reaches a later one is installed
// here, in one place, at start-up. Where the later layer does not exist yet
// (the scripts, the console, the register and source views)
// a stand-in with that layer's least answer is installed, so that the list
// below names every hook and what fills it.
class CDevice;

// Installs them all; device is the program's device, whose settings the
// target-interface system variables are connected to.
void InstallProgramHooks(CDevice& device);
