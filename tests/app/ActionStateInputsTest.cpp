// The session inputs of the main window's action states, read from a live
// device on the simulated target: connection and halt state from the
// device's own flags, breakpoint counts from table copies taken under its
// lock while the device thread runs.
#include "mainwindow/ActionStates.h"
#include "tests/target/SimDeviceFixture.h"

#include <gtest/gtest.h>

namespace {

class ActionStateInputsOfDevice : public target_test::SimDevice {};

} // namespace

TEST_F(ActionStateInputsOfDevice, FollowConnectionHaltAndBreakpointTables)
{
    // The fixture's device is connected.
    ActionStateInputs in = ReadActionStateInputs();
    EXPECT_TRUE(in.connected);
    EXPECT_EQ(in.nBP, 0);

    Locked([&] {
        for (U64 i = 0; i < 3; ++i)
            EXPECT_EQ(device->SetBreakpoint(0x100 + 4 * i, BP_STATE_ON, BP_TYPE_ANY), 0);
        return 0;
    });
    in = ReadActionStateInputs();
    EXPECT_TRUE(in.connected);
    EXPECT_EQ(in.halted, device->IsTargetHaltedCopy());
    EXPECT_EQ(in.nBP, 3);
    EXPECT_EQ(in.nWP, 0);
    EXPECT_EQ(in.nTP, 0);
}
