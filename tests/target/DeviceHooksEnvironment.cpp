// The program's set-up hands the core module's plug-in host the device
// session's memory and thread; the device tests do the same for the devices
// they create.
#include "tests/support/CoreModuleOverrides.h"

#include <gtest/gtest.h>

namespace {
class DeviceHooksEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetCoreDeviceAccess(DeviceCoreAccess()); }
    void TearDown() override { SetCoreDeviceAccess({}); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DeviceHooksEnvironment);
} // namespace
