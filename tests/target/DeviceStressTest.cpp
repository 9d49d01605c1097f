// Two posting threads and the device thread: every job comes back exactly
// once, with its own sequence number and the parameters it was posted with.
// CI runs a fixed number of jobs; QUELT_JOB_STRESS_SECONDS=<n> turns the
// test into a soak of n seconds.
#include "target/DeviceStateWait.h"
#include "tests/target/DeviceTestSupport.h"
#include "tests/support/WaitLimit.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>

using namespace target_test;

namespace {

class DeviceStress : public DeviceFixture {
protected:
    void SetUp() override
    {
        // No device messages: a failing job would post one per job.
        verbose = false;
        DeviceFixture::SetUp();
    }
};

constexpr int kPosters = 2;
constexpr int kJobsPerPoster = 6000;
// Jobs a poster keeps in flight, so the event ring (two events per job)
// never overflows and every job is reported.
constexpr int kInFlightPerPoster = 1000;

U64 Tag(int poster, U64 i)
{
    return (U64(poster) << 48) | i;
}

std::string NameOf(U64 tag)
{
    char text[40];
    std::snprintf(text, sizeof text, "job-%llx", static_cast<unsigned long long>(tag));
    return text;
}

class CountingListener : public CDeviceEventListener {
public:
    std::atomic<int>* inFlight = nullptr;
    std::map<U64, int> seen;
    std::unordered_set<U64> seqNos;
    int duplicateSeqNos = 0;
    int wrongParameters = 0;
    U64 processed = 0;

    void OnDeviceJobProcessed(DEVICE_JOB* job) override
    {
        const U64 tag = job->Arg[0];
        ++seen[tag];
        if (!seqNos.insert(job->SeqNo).second)
            ++duplicateSeqNos;
        const int expectedType = int(tag % 3) == 0 ? JT_RESET_EXEC_STATE : int(tag % 3) == 1 ? JT_GET_DEVICE_INFO : JT_MEASURE_CORE_SPEED;
        if (job->Type != expectedType || job->Arg[1] != ~tag)
            ++wrongParameters;
        if (job->Type == JT_GET_DEVICE_INFO
            && (!job->DynParam[0] || NameOf(tag) != static_cast<const char*>(job->DynParam[0])))
            ++wrongParameters;
        ++processed;
        inFlight[tag >> 48].fetch_sub(1);
    }
};

} // namespace

TEST_F(DeviceStress, TwoPostersLoseNoJobAndRepeatNoNumber)
{
    const int soakSeconds = qEnvironmentVariableIntValue("QUELT_JOB_STRESS_SECONDS");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(soakSeconds);

    std::atomic<int> inFlight[kPosters];
    for (auto& n : inFlight)
        n = 0;
    std::atomic<U64> posted[kPosters];
    for (auto& n : posted)
        n = 0;
    std::atomic<int> postersDone{0};
    std::atomic<int> refused{0};
    CountingListener listener;
    listener.inFlight = inFlight;

    auto post = [&](int poster) {
        for (U64 i = 0;; ++i) {
            if (soakSeconds > 0 ? std::chrono::steady_clock::now() >= deadline : i >= U64(kJobsPerPoster))
                break;
            while (inFlight[poster].load() >= kInFlightPerPoster)
                std::this_thread::yield();
            const U64 tag = Tag(poster, i);
            // One job type per ring, in turn.
            DEVICE_JOB job;
            std::memset(&job, 0, sizeof job);
            job.Type = tag % 3 == 0 ? JT_RESET_EXEC_STATE : tag % 3 == 1 ? JT_GET_DEVICE_INFO : JT_MEASURE_CORE_SPEED;
            job.Arg[0] = tag;
            job.Arg[1] = ~tag;
            if (job.Type == JT_GET_DEVICE_INFO) {
                const std::string name = NameOf(tag);
                CopyJobParam(&job, 0, name.size(), name.c_str());
            }
            inFlight[poster].fetch_add(1);
            if (ScheduleJob(device, &job) != 0) {
                inFlight[poster].fetch_sub(1);
                ++refused;
                continue;
            }
            posted[poster].fetch_add(1);
        }
        ++postersDone;
        // The drain below also looks at the count above.
        NotifyDeviceStateWaiters();
    };
    std::thread first(post, 0);
    std::thread second(post, 1);

    // The drain lasts as long as the posters do, plus the usual margin.
    const bool finished = DrainUntil([&] {
        return postersDone.load() == kPosters && listener.processed == posted[0].load() + posted[1].load();
    }, std::chrono::seconds(soakSeconds) + qtest_support::WaitLimit(std::chrono::seconds(60)));
    first.join();
    second.join();
    DrainAll();

    ASSERT_TRUE(finished);
    EXPECT_EQ(refused.load(), 0);
    const U64 total = posted[0].load() + posted[1].load();
    if (soakSeconds == 0) {
        EXPECT_EQ(total, U64(kPosters * kJobsPerPoster));
    }
    EXPECT_EQ(listener.processed, total);
    EXPECT_EQ(listener.seen.size(), total);
    EXPECT_EQ(listener.seqNos.size(), total);
    EXPECT_EQ(listener.duplicateSeqNos, 0);
    EXPECT_EQ(listener.wrongParameters, 0);
    for (const auto& [tag, count] : listener.seen)
        ASSERT_EQ(count, 1) << std::hex << tag;
    EXPECT_EQ(FindJob(device, JT_ANY), -1);
}
