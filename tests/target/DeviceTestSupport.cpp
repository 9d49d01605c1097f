/*
 * Lets a test's own thread work with a device whose jobs run on another thread: callbacks wait as
 * events until a helper here delivers them, and the waiting helpers combine that delivery with a
 * bounded wait. The fixture sets the startup options before it creates the device, and drains the
 * events before the creation and after the deletion, so one test's leftovers do not reach the
 * next.
 */
#include "tests/target/DeviceTestSupport.h"
#include "tests/support/WaitLimit.h"

#include "foundation/StartupOptions.h"
#include "target/DeviceStateWait.h"
#include "target/TraxoApi.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace target_test {

bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // Posted events and the device thread's reports wake the wait; between
    // them it sleeps.
    return WaitForDeviceState(
        [&] {
            // Delivered before the condition is looked at, so a condition on what a listener
            // recorded sees the newest callbacks.
            DrainDeviceEvents(INT_MAX);
            return done();
        },
        DeviceWaitEvents::None, limit.count());
}

void DrainAll()
{
    DrainDeviceEvents(INT_MAX);
}

bool FinishPostedJobs(CDevice* device)
{
    const bool finished = WaitForPostedJobs(device, false, qtest_support::WaitLimitMs(60000)) == 0;
    // Runs after a timeout too, so callbacks of the jobs that did finish still arrive.
    DrainDeviceEvents(INT_MAX);
    return finished;
}

bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

void DownloadBlocks(const YFile::DataBlockList& blocks)
{
    const TraxoApi& api = Traxo();
    ASSERT_EQ(api.TRAXOARM_BeginDownload(0), 0);
    for (const DataBlock& block : blocks) {
        if (block.data.isEmpty())
            continue;
        const auto size = U32(block.data.size());
        ASSERT_EQ(api.TRAXOARM_WriteMemEx(U32(block.loadAddress), size, block.data.constData(), 0), int(size));
    }
    ASSERT_GT(api.TRAXOARM_EndDownload(), 0);
}

void DeviceFixture::SetUp()
{
    StartupOptions options;
    options.debug = verbose;
    SetStartupOptions(options);
    DrainAll();
    device = new CDevice;
}

void DeviceFixture::TearDown()
{
    delete device;
    device = nullptr;
    DrainAll();
    SetStartupOptions(DefaultStartupOptions());
}

DEVICE_JOB DeviceFixture::ReadMemJob(U64 address, U32 count)
{
    DEVICE_JOB job;
    // Zeroing leaves the unused arguments 0 and the buffers not allocated below null.
    std::memset(&job, 0, sizeof job);
    job.Type = JT_READ_MEM;
    job.Arg[0] = address;
    job.Arg[1] = count;
    EXPECT_EQ(AllocJobParam(&job, 0, count), 0);
    EXPECT_EQ(AllocJobParam(&job, 1, count), 0);
    return job;
}

} // namespace target_test
