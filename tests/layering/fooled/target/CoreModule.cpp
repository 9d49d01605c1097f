// The core module shares its folder with the device session above it.
#include "CoreModule.h"
#include "CDevice.h"
