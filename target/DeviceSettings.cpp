/*
 * Builds the default settings record once and shares it read-only.
 */
#include "target/DeviceSettings.h"

#include <cstring>

namespace {

DEVICE_SETTINGS MakeDefaults()
{
    DEVICE_SETTINGS s;
    // Fields not assigned below stay zero, so the other text fields are empty strings.
    std::memset(&s, 0, sizeof s);
    s.DeviceIndex = -1;
    s.HostIF = 1;
    s.UseMaxSpeed = 1;
    s.Reserved = 6;
    s.BreakAddress = ~U64(0);
    s.VDXControlBlockAddress = ~U64(0);
    s.SemihostingBPAddress = ~U64(0);
    std::strcpy(s.HostName, "192.168.0.1");
    return s;
}

} // namespace

const DEVICE_SETTINGS& DefaultDeviceSettings()
{
    // Built on the first call; concurrent first callers wait for it.
    static const DEVICE_SETTINGS defaults = MakeDefaults();
    return defaults;
}
