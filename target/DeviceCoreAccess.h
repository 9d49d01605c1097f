#pragma once
// The device session's side of what the core module's plug-in host asks of
// the device: the current device's thread lock, whether the caller is on its
// thread, its direct memory read and its event queue's log messages.
#include "target/CoreHooks.h"

CoreDeviceAccess DeviceCoreAccess();
