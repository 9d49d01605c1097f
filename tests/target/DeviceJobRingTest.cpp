// Scheduling into the job rings, refusals, cancelling and waiting.
#include "tests/target/DeviceTestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <thread>

using namespace target_test;

namespace {

class DeviceJobRing : public DeviceFixture {};

} // namespace

TEST_F(DeviceJobRing, FullRingRefusesTheNextJobAndStaysUnchanged)
{
    RecordingListener listener("L", nullptr);
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    DeviceJobRings& rings = device->Rings();

    for (U32 i = 0; i < JOB_RING_SIZE; ++i) {
        ASSERT_EQ(device->ReadMemAsync(0x20000000u + 4 * i, 4, 0, 0, 0, nullptr), 0) << i;
        // Each job posts its scheduled event; keep the event ring from
        // filling while the device thread is held.
        if (i % 1000 == 999)
            DrainAll();
    }
    const U32 writeIndex = rings.writeIndex[1].load();
    const U64 counter = rings.jobCounter.load();
    EXPECT_EQ(device->ReadMemAsync(0x30000000u, 4, 0, 0, 0, nullptr), -1);
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Job JT_READ_MEM not scheduled. Queue is full."));
    EXPECT_EQ(rings.writeIndex[1].load(), writeIndex);
    EXPECT_EQ(rings.jobCounter.load(), counter);
    // Every queued job keeps its own number, in ring order.
    for (U32 i = 0; i < JOB_RING_SIZE; ++i)
        ASSERT_EQ(LoadJobSeqNo(&rings.jobs[1][i]), i);

    // Cancelled, the jobs are released silently and the ring takes new ones.
    EXPECT_EQ(device->CancelAllPendingJobs(), int(JOB_RING_SIZE));
    EXPECT_EQ(device->CancelledJobCount(), JOB_RING_SIZE);
    hold.unlock();
    ASSERT_TRUE(DrainUntil([&] { return FindJob(device, JT_ANY) < 0 && LoadJobType(&rings.jobs[1][JOB_RING_SIZE - 1]) == 0; }));
    EXPECT_EQ(device->ReadMemAsync(0x30000000u, 4, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(listener.readMemDone + listener.readMemFailed, 0);
}

TEST_F(DeviceJobRing, JobsWithoutTheirParametersAreNeverScheduled)
{
    RecordingListener listener("L", nullptr);
    DeviceJobRings& rings = device->Rings();
    const U64 counter = rings.jobCounter.load();

    // A job whose required first parameter is missing would block its ring.
    DEVICE_JOB bare;
    std::memset(&bare, 0, sizeof bare);
    bare.Type = JT_EXEC_TRAXO_CMD;
    EXPECT_EQ(ScheduleJob(device, &bare), -1);

    // Posters refuse what they cannot build.
    EXPECT_EQ(device->ExecTraxoCmdAsync(""), -1);
    EXPECT_EQ(device->ExecTraxoCmdAsync(nullptr), -1);
    EXPECT_EQ(device->GetDeviceInfoAsync(""), -1);
    EXPECT_EQ(device->SetConfigParamStringAsync(DCP_DEVICE_NAME, nullptr), -1);
    EXPECT_EQ(device->ReadMemAsync(0, 0, 0, 0, 0, nullptr), -1);

    // Types outside 1 to 63, negative ones included, are refused.
    for (int type : {0, 64, 65, -1, -2000}) {
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = type;
        EXPECT_EQ(ScheduleJob(device, &job), -1) << type;
    }
    EXPECT_EQ(rings.jobCounter.load(), counter);

    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = JT_READ_MEM;
    EXPECT_EQ(AllocJobParam(&job, 0, 0), -1);
    EXPECT_EQ(job.DynParam[0], nullptr);
    EXPECT_EQ(AllocJobParam(&job, 0, 1000000001ull), -1);
    EXPECT_EQ(AllocJobParam(&job, 4, 8), -1);
    ASSERT_EQ(AllocJobParam(&job, 0, 8), 0);
    EXPECT_EQ(job.DynParamSize[0], 9u);
    EXPECT_EQ(AllocJobParam(&job, 0, 8), -1);
    FreeOfferedJobParams(&job);

    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Job JT_EXEC_TRAXO_CMD not scheduled. Missing parameter."));
    EXPECT_TRUE(Contains(listener.messages, "Size limit exceeded for dynamic parameter of job JT_EXEC_TRAXO_CMD."));
    EXPECT_TRUE(Contains(listener.messages, "Size limit exceeded for dynamic parameter of job JT_READ_MEM."));
    EXPECT_TRUE(Contains(listener.messages, "Job JT_READ_MEM has unallocated parameter."));
    EXPECT_TRUE(Contains(listener.messages, "Invalid device name supplied to function GetDeviceInfo."));
    EXPECT_TRUE(Contains(listener.messages, "Invalid configuration parameter string value"));
}

TEST_F(DeviceJobRing, ContinueCancelsQueuedReadsAndReleasesTheirWaiters)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    RecordingListener dataManager("DM", &log);
    CDeviceEventListener::SetDataManagerListener(&dataManager);
    DeviceJobRings& rings = device->Rings();

    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    std::vector<U32> indexes;
    std::vector<U64> seqNos;
    for (int i = 0; i < 5; ++i) {
        indexes.push_back(rings.writeIndex[1].load());
        DEVICE_JOB job = ReadMemJob(0x20000000u + 4 * i, 4);
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        EXPECT_EQ(job.Ring, 1u);
        EXPECT_EQ(job.DynParam[0], nullptr); // the buffers went with the job
        seqNos.push_back(job.SeqNo);
    }
    ASSERT_EQ(device->MeasureCoreSpeedAsync(), 0);
    EXPECT_TRUE(IsJobPending(device, JT_READ_MEM));
    EXPECT_TRUE(IsJobPending(device, JT_MEASURE_CORE_SPEED));
    EXPECT_FALSE(IsJobPending(device, JT_ANY_STEP));

    // Posted on the user-interface thread, the about-to-resume event is
    // delivered before the poster returns.
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_EQ(log, std::vector<std::string>({"L:AboutToResume", "DM:AboutToResume"}));

    // The waiter notes the job while it is queued; the events it pumps
    // release the device thread, which cancels the read.
    QMetaObject::invokeMethod(qApp, [&hold] { hold.unlock(); }, Qt::QueuedConnection);
    EXPECT_EQ(WaitForJob(device, 1, indexes[0], true, -1), I64(seqNos[0]));
    EXPECT_FALSE(hold.owns_lock());
    for (size_t i = 1; i < indexes.size(); ++i)
        EXPECT_GE(WaitForJob(device, 1, indexes[i], false, -1), 0);
    EXPECT_EQ(WaitForJobOfType(device, JT_READ_MEM, false, -1), 1);
    ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ResumeFailed"); }));
    ASSERT_TRUE(DrainUntil([&] { return FindJob(device, JT_ANY) < 0 && LoadJobType(&rings.jobs[1][indexes.back()]) == 0; }));
    DrainAll();
    // Continue itself failed (no target); the reads reached nobody.
    EXPECT_EQ(dataManager.readMemDone + dataManager.readMemFailed, 0);
    EXPECT_FALSE(Contains(log, "L:ReadMemFailed"));
    CDeviceEventListener::SetDataManagerListener(nullptr);
}

TEST_F(DeviceJobRing, WaitingForAJobThatIsNotQueuedReturnsAtOnce)
{
    EXPECT_EQ(WaitForJobOfType(device, JT_WRITE_MEM, true, -1), 1);
    EXPECT_EQ(WaitForJob(device, 0, JOB_RING_SIZE, false, -1), 0);
}

// A poster that waits right after posting must find its job finished when
// the wait returns, also when the device thread took the job a moment
// before the wait looked. A second thread keeps the read ring busy and
// waits for its own reads meanwhile, so both kinds of waiter (sleeping on
// the condition and pumping events) run side by side.
TEST_F(DeviceJobRing, AWaitAfterPostingEndsOnlyWhenThePostedJobHasFinished)
{
    std::atomic<bool> stop{false};
    std::atomic<int> readerRounds{0};
    std::atomic<int> readerFailures{0};
    std::thread reader([&] {
        while (!stop.load()) {
            for (int i = 0; i < 20; ++i)
                device->ReadMemAsync(0x20000000u + 4 * i, 4, 0, 0, 0, nullptr);
            if (WaitForJobOfType(device, JT_READ_MEM, false, 10000) < 0)
                readerFailures.fetch_add(1);
            readerRounds.fetch_add(1);
        }
    });
    // Contends for the settings lock, so applying a setting takes a while
    // once the device thread has taken its job.
    std::thread settingsReader([&] {
        while (!stop.load())
            (void)device->GetSettings();
    });

    const struct {
        const char* name;
        bool pumpEvents;
        bool ofType; // WaitForJobOfType, else the wait for everything posted
    } waits[] = {
        {"posted jobs", false, false},
        {"posted jobs, pumping", true, false},
        {"job of the type", false, true},
        {"job of the type, pumping", true, true},
    };
    I32 speed = 1000;
    for (const auto& w : waits) {
        for (int round = 0; round < 400; ++round) {
            speed += 1000;
            ASSERT_EQ(device->SetConfigParamAsync(DCP_TIF_SPEED, speed), 0);
            if (w.ofType)
                ASSERT_NE(WaitForJobOfType(device, JT_SET_CONFIG_PARAM, w.pumpEvents, 10000), -1) << w.name;
            else
                ASSERT_EQ(WaitForPostedJobs(device, w.pumpEvents, 10000), 0) << w.name;
            ASSERT_EQ(device->GetSettings().Speed, speed) << w.name << ", round " << round;
            // The reports of both threads' jobs free their slots.
            DrainAll();
        }
    }
    stop.store(true);
    reader.join();
    settingsReader.join();
    EXPECT_GT(readerRounds.load(), 0);
    EXPECT_EQ(readerFailures.load(), 0);
    EXPECT_TRUE(FinishPostedJobs(device));
    EXPECT_TRUE(AreJobsBeforeFinished(device, NextJobSeqNo(device)));
}

// The wait for everything posted sees queued, running and cancelled jobs:
// held off the device thread it times out, a cancel ends it, and a
// stopping thread ends it at once.
TEST_F(DeviceJobRing, WaitForPostedJobsSeesQueuedCancelledAndStoppedJobs)
{
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    ASSERT_EQ(device->MeasureCoreSpeedAsync(), 0);
    const U64 mark = NextJobSeqNo(device);
    EXPECT_FALSE(AreJobsBeforeFinished(device, mark));
    EXPECT_TRUE(AreJobsBeforeFinished(device, mark - 1));
    EXPECT_EQ(WaitForPostedJobs(device, false, 30), -1);

    // Cancelled on another thread while we sleep: the wait ends.
    std::thread canceller([this] { device->CancelAllPendingJobs(); });
    EXPECT_EQ(WaitForJobsBefore(device, mark, false, 60000), 0);
    canceller.join();

    ASSERT_EQ(device->MeasureCoreSpeedAsync(), 0);
    std::thread stopper([this] { device->RequestStop(); });
    EXPECT_EQ(WaitForPostedJobs(device, true, 60000), -1);
    stopper.join();
    hold.unlock();
}

// A step still queued behind a busy device thread has not begun: a wait
// for it runs until it has been run, not while no source step is active.
TEST_F(DeviceJobRing, AWaitForAQueuedStepDoesNotEndBeforeTheStepRuns)
{
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    DEVICE_JOB step;
    std::memset(&step, 0, sizeof step);
    step.Type = JT_STEP_INST;
    ASSERT_EQ(ScheduleJob(device, &step), 0);
    ASSERT_FALSE(device->IsSourceStepActive());
    EXPECT_EQ(WaitForJobOfType(device, JT_STEP_INST, false, 30), -1);
    hold.unlock();
    EXPECT_NE(WaitForJobOfType(device, JT_STEP_INST, false, 60000), -1);
    DrainAll();
}

TEST_F(DeviceJobRing, QuitHandlingCancelsPendingJobsAndStopsTheThread)
{
    std::vector<std::string> log;
    RecordingListener listener("L", &log);
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(device->ResetExecStateAsync(), 0);
    DEVICE_JOB exempt;
    std::memset(&exempt, 0, sizeof exempt);
    exempt.Type = JT_RESET_EXEC_STATE;
    exempt.Flags = JOB_FLAG_NO_CANCEL;
    ASSERT_EQ(ScheduleJob(device, &exempt), 0);

    // The events the quit handling processes release the device thread.
    QMetaObject::invokeMethod(qApp, [&hold] { hold.unlock(); }, Qt::QueuedConnection);
    device->QuitDeviceThread();
    EXPECT_FALSE(device->IsThreadRunning());
    EXPECT_EQ(device->CancelledJobCount(), 3u);
    DrainAll();
    // The cancelled jobs are never reported; the exempt one only if the
    // thread reached it before it saw the stop request.
    EXPECT_LE(log.size(), 1u);
    for (const std::string& line : log)
        EXPECT_EQ(line, "L:ResetExecStateDone");
}
