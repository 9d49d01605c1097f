// The device against the simulated target of the probe library, loaded by
// name: a connect job and a one-word memory read through the rings.
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

using namespace target_test;

namespace {

class DeviceProbe : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        DeviceFixture::SetUp();
    }
};

std::string ProbeJoined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

} // namespace

TEST_F(DeviceProbe, ConnectsAndReadsAWordThroughTheRings)
{
    if (!IsTraxoApiLoaded())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    RecordingListener dataManager("DM", &log);
    CDeviceEventListener::SetDataManagerListener(&dataManager);

    ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
    ASSERT_TRUE(Contains(log, "L:ConnectDone")) << ProbeJoined(listener.messages);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->IsSessionReady());

    constexpr U64 kAddress = 0x20000100;
    ASSERT_EQ(Traxo().TRAXOARM_WriteU32(U32(kAddress), 0xC0FFEE42u), 0);
    ASSERT_EQ(device->ReadMemAsync(kAddress, 4, 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(DrainUntil([&] { return dataManager.readMemDone + dataManager.readMemFailed > 0; }));
    ASSERT_EQ(dataManager.readMemDone, 1) << ProbeJoined(listener.messages);
    EXPECT_EQ(dataManager.lastReadAddress, kAddress);
    EXPECT_EQ(dataManager.lastRead, std::vector<U8>({0x42, 0xEE, 0xFF, 0xC0}));
    EXPECT_EQ(dataManager.lastStatus, std::vector<U8>(4, 0));
    // Reads go to the data manager alone.
    EXPECT_FALSE(Contains(log, "L:ReadMemDone"));

    // A read past the end of the address space is refused and fails.
    ASSERT_EQ(device->ReadMemAsync(~U64(0) - 1, 4, 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(DrainUntil([&] { return dataManager.readMemFailed > 0; }));
    EXPECT_TRUE(Contains(listener.messages, "ReadMem: attempting to access 4 bytes at invalid address FFFFFFFFFFFFFFFE"))
        << ProbeJoined(listener.messages);
    CDeviceEventListener::SetDataManagerListener(nullptr);
}
