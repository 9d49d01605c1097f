// The Cortex-M core registers a session on QEMU's board is compared with
// gdb by: R0-R12, SP, LR, PC and xPSR, by the names gdb prints them with,
// and as the device reads them.
#pragma once

#include "target/CDevice.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace session_test {

inline constexpr const char* kQemuCoreRegisterNames[] = {"r0", "r1", "r2",  "r3",  "r4", "r5", "r6", "r7",  "r8",
                                                         "r9", "r10", "r11", "r12", "sp", "lr", "pc", "xpsr"};
inline constexpr U32 kQemuCoreRegisterCount = sizeof kQemuCoreRegisterNames / sizeof kQemuCoreRegisterNames[0];

inline std::vector<U32> ReadQemuCoreRegisters(CDevice& device)
{
    U32 indexes[kQemuCoreRegisterCount];
    U64 values[kQemuCoreRegisterCount] = {};
    U8 states[kQemuCoreRegisterCount] = {};
    for (U32 i = 0; i < kQemuCoreRegisterCount; ++i)
        indexes[i] = i; // R0..R15, then xPSR as the probe library numbers them
    std::lock_guard<std::recursive_mutex> lock(device.DeviceThreadLock());
    EXPECT_EQ(device.ReadRegs(kQemuCoreRegisterCount, indexes, values, states), 0);
    return std::vector<U32>(values, values + kQemuCoreRegisterCount);
}

} // namespace session_test
