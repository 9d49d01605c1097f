// The program's set-up hands the core module's plug-in host the device
// session's memory and thread, and the foundation the loaded core's base-type
// sizes; the device tests do the same for the devices and cores they create.
#include "target/CoreModule.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

namespace {
class DeviceHooksEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SetCoreDeviceAccess(DeviceCoreAccess());
        SetTypedValueTypeAnswer(&Core::TypedValueTypeOfCore);
    }
    void TearDown() override
    {
        SetCoreDeviceAccess({});
        SetTypedValueTypeAnswer(nullptr);
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DeviceHooksEnvironment);
} // namespace
