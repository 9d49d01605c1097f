// The breakpoint manager waits only for the jobs of the device they went
// to: a device destroyed with its reports still queued (they are then
// never delivered) leaves nothing pending for the next one.
#include "target/CDevice.h"
#include "views/breakpoints/CBreakpointManager.h"

#include <gtest/gtest.h>

#include <memory>

TEST(BreakpointManagerJobs, ADestroyedDeviceLeavesNoJobsPending)
{
    CBreakpointManager* manager = CBreakpointManager::Instance();
    auto first = std::make_unique<CDevice>();
    // No event is delivered here: the job's report stays queued.
    manager->SetBreakpoint(0x100, BP_STATE_ON, BP_TYPE_ANY);
    EXPECT_TRUE(manager->IsUpdating());
    first.reset();
    EXPECT_FALSE(manager->IsUpdating());

    auto second = std::make_unique<CDevice>();
    EXPECT_FALSE(manager->IsUpdating());
    manager->SetBreakpoint(0x100, BP_STATE_ON, BP_TYPE_ANY);
    EXPECT_TRUE(manager->IsUpdating());
    EXPECT_EQ(manager->PendingJobCount(), 1);
}
