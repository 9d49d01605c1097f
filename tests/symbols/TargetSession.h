/*
 * Brings up a device on the probe library, loads the ELF opened by the program fixture and lets a
 * test run it from halt to halt. StartTarget attaches, halts, writes the segments and resets;
 * RunTo then goes to an address, and StopTarget takes it all down. Requests are asynchronous:
 * after each one the code polls device events until the device or the listener's record shows the
 * result. Device calls outside those requests are mostly made under the device thread's lock.
 */
#pragma once
// The firmware running on the simulated Cortex-M3 through the probe
// library, for tests that read values at a halt.
#include "debuginfo/ElfReader.h"
#include "foundation/StartupOptions.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceJobRing.h"
#include "target/TraxoApi.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/support/TestSymbolLayerServices.h"
#include "tests/support/PollDeviceEvents.h"

#include <climits>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace symbols_test {

struct HaltListener : CDeviceEventListener {
    std::vector<U64> halts;
    // An instruction step ends in a step event, not a halt.
    std::vector<U64> steps;
    bool connected = false;
    void OnDeviceConnectDone(CONNECT_MODES) override { connected = true; }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { halts.push_back(pc); }
    void OnDeviceStepped(U64 pc) override { steps.push_back(pc); }
};

inline bool DrainUntil(const std::function<bool()>& done)
{
    return qtest_support::PollDeviceEventsUntil(done);
}

class TargetValues : public ProgramFixture {
protected:
    void TearDown() override
    {
        // Tests also call TearDown themselves between two starts, so this must bear a second run:
        // with no device left it only drains events.
        StopTarget();
        SetStartupOptions(DefaultStartupOptions());
        SetSymbolLayerServices(nullptr);
        ProgramFixture::TearDown();
    }

    // The device disconnected and gone, its events drained.
    void StopTarget()
    {
        if (device) {
            if (device->IsConnected()) {
                // The lock's scope closes before the delete, since the mutex is reached through
                // the device.
                std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
                device->Disconnect();
            }
            delete device;
            device = nullptr;
        }
        // Drained before the listener goes, so that leftover events do not wait for the next
        // session.
        DrainDeviceEvents(INT_MAX);
        listener.reset();
    }

    // The simulated Cortex-M3 (or the device named) with the firmware
    // downloaded, halted at reset.
    bool StartTarget(const char* deviceName = "QUELT_SIM_CM3")
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            return false;
        // Clears events of an earlier session before the new listener exists.
        DrainDeviceEvents(INT_MAX);
        device = new CDevice;
        listener = std::make_unique<HaltListener>();
        CDeviceDataManager::Instance();
        {
            // Held for the setting alone; the waits below run without the lock.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            EXPECT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, deviceName), 0);
        }
        EXPECT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        EXPECT_TRUE(DrainUntil([&] { return device->IsConnected(); }));
        EXPECT_EQ(device->HaltAsync(), 0);
        EXPECT_TRUE(DrainUntil([&] { return !listener->halts.empty(); }));
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        const TraxoApi& api = Traxo();
        api.TRAXOARM_ClrBPEx(-1);
        EXPECT_EQ(api.TRAXOARM_BeginDownload(0), 0);
        // Blocks go to their load addresses, where startup code expects the initial values of
        // data.
        for (const DataBlock& block : YFile::ElfSegmentsToBlocks(session->file)) {
            const auto size = U32(block.data.size());
            EXPECT_EQ(api.TRAXOARM_WriteMemEx(U32(block.loadAddress), size, block.data.constData(), 0), int(size));
        }
        EXPECT_GT(api.TRAXOARM_EndDownload(), 0);
        EXPECT_EQ(device->Reset(RM_RESET_HALT), 0);
        // The EXPECTs above do not stop the start, so their failures are gathered here; a failure
        // earlier in the same test counts too.
        return !::testing::Test::HasFailure();
    }

    void RunTo(U64 address)
    {
        // Counted before the request, so that older halts cannot satisfy the wait.
        const size_t before = listener->halts.size();
        ASSERT_EQ(device->RunToAsync(address), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener->halts.size() > before; }));
        ASSERT_EQ(device->GetCurrentPC(), I64(address));
    }

    CDevice* device = nullptr;
    std::unique_ptr<HaltListener> listener;
};


} // namespace symbols_test
