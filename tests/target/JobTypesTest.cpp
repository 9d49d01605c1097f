// The job type descriptions at work: the buffers posters build, the jobs the
// device refuses before running them, waits that time out, and the names
// and rings of values that are no job.
#include "target/JobTypes.h"

#include "tests/target/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace target_test;

namespace {

// Every buffer a description counts must say by what; a parameter the
// scheduler insists on must be described, or posters cannot build it.
TEST(JobTypes, DescriptionsCountEveryBufferByANamedArgument)
{
    for (int type = 0; type < 64; ++type) {
        const JOB_TYPE_INFO& info = GetJobTypeInfo(type);
        if (info.needsFirstParam) {
            EXPECT_NE(info.params[0].use, JP_UNUSED) << GetJobTypeName(type);
        }
        for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
            const JOB_PARAM_LAYOUT& p = info.params[i];
            if (p.use == JP_UNUSED)
                continue;
            EXPECT_NE(p.name, nullptr) << GetJobTypeName(type) << " parameter " << i;
            if (p.use == JP_TEXT)
                continue;
            EXPECT_GT(p.unit, 0u) << GetJobTypeName(type) << " parameter " << i;
            if (p.countArg < 0) {
                EXPECT_GT(p.fixedCount, 0u) << GetJobTypeName(type) << " parameter " << i;
            } else {
                ASSERT_LT(p.countArg, 5) << GetJobTypeName(type);
                EXPECT_NE(info.args[p.countArg], nullptr) << GetJobTypeName(type) << " parameter " << i;
            }
        }
    }
}

TEST(JobTypes, NamesAndRingsOfValuesThatAreNoJob)
{
    const struct {
        int type;
        const char* name;
        U32 ring;
    } rows[] = {
        {JT_CONNECT, "JT_CONNECT", 0},        {JT_READ_MEM, "JT_READ_MEM", 1},
        {JT_MEASURE_CORE_SPEED, "JT_MEASURE_CORE_SPEED", 2},
        {JT_SET_EXEC_STATE, "JT_SET_EXEC_STATE", 0},
        {0, "Unknown", 2},                    {JT_ANY_STEP, "Unknown", 1},
        {JT_ANY, "Unknown", 1},               {JT_LAST, "Last", 2},
        // The ring comparison is unsigned: negative and large values are
        // read jobs.
        {-5, "Unknown", 1},                   {1000, "Unknown", 1},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(GetJobTypeName(row.type), row.name) << row.type;
        EXPECT_EQ(GetJobQueueClass(row.type), row.ring) << row.type;
        // Values that are no job are never described.
        if (row.type <= 0 || row.type >= JT_ANY || row.type == JT_ANY_STEP) {
            EXPECT_EQ(GetJobTypeInfo(row.type).execute, nullptr) << row.type;
            EXPECT_EQ(GetJobTypeInfo(row.type).report, nullptr) << row.type;
        }
    }
}

// Notes the type and status of every finished job it is given.
class JobLog : public RecordingListener {
public:
    JobLog()
        : RecordingListener("J", nullptr)
    {
    }
    void OnDeviceJobProcessed(DEVICE_JOB* job) override
    {
        finished.emplace_back(job->Type, job->Status);
        RecordingListener::OnDeviceJobProcessed(job);
    }
    int StatusOf(int type) const
    {
        for (const auto& [t, status] : finished)
            if (t == type)
                return status;
        return -1;
    }
    std::vector<std::pair<int, int>> finished;
};

DEVICE_JOB Bare(int type)
{
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = type;
    return job;
}

class JobDescriptions : public DeviceFixture {};

TEST_F(JobDescriptions, PostersBuildTheBuffersTheDescriptionPromises)
{
    DeviceJobRings& rings = device->Rings();
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    const U64 ranges[2] = {0x100, 0x110};
    ASSERT_EQ(device->ReadMemAsync(0x20000000u, 24, 0, 4, 0, "Default"), 0);
    ASSERT_EQ(device->ReadSimpleTraceInstStatsAsync(1, ranges), 0);
    ASSERT_EQ(device->GetCompatibleSWOSpeedsAsync(72000000u), 0);
    ASSERT_EQ(device->ExecTraxoCmdAsync("SetSpeed 4000"), 0);
    const U8 data[3] = {1, 2, 3};
    ASSERT_EQ(device->WriteVDXAsync(3, data), 0);
    ASSERT_EQ(device->ReadSimpleInstTraceAsync(true), 0);

    const auto queued = [&](int type) -> const DEVICE_JOB& {
        U32 ring = 4;
        const int index = FindJob(device, type, &ring);
        EXPECT_GE(index, 0) << GetJobTypeName(type);
        return rings.jobs[ring][std::max(index, 0)];
    };
    for (int type : {JT_READ_MEM, JT_SWO_GET_COMPAT_SPEEDS, JT_EXEC_TRAXO_CMD, JT_WRITE_VDX}) {
        const DEVICE_JOB& job = queued(type);
        const JOB_TYPE_INFO& info = GetJobTypeInfo(type);
        for (int i = 0; i < JOB_PARAM_COUNT; ++i) {
            const JOB_PARAM_LAYOUT& p = info.params[i];
            if (p.use == JP_IN || p.use == JP_OUT) {
                EXPECT_EQ(job.DynParamSize[i], JobParamBytes(&job, i) + 1) << GetJobTypeName(type) << " " << p.name;
                EXPECT_NE(JobBuffer<U8>(&job, i), nullptr) << GetJobTypeName(type) << " " << p.name;
            }
        }
        EXPECT_EQ(FindShortJobBuffer(&job), nullptr) << GetJobTypeName(type);
    }
    // Spot checks of what the description says the sizes are.
    const DEVICE_JOB& stats = queued(JT_READ_INST_STATS);
    EXPECT_EQ(JobParamBytes(&stats, 0), 16u);
    EXPECT_EQ(JobParamBytes(&stats, 1), 9u * 8); // halfwords 0x100 to 0x110
    const DEVICE_JOB& cmd = queued(JT_EXEC_TRAXO_CMD);
    EXPECT_EQ(JobParamBytes(&cmd, 1), 512u);
    EXPECT_STREQ(JobBuffer<const char>(&cmd, 0), "SetSpeed 4000");
    // The trace read and the statistics are posted without their outputs:
    // the device thread allocates them (for the trace, of the size it read).
    EXPECT_NE(JobBuffer<U64>(&stats, 0), nullptr);
    EXPECT_EQ(stats.DynParam[1], nullptr);
    EXPECT_EQ(stats.DynParam[2], nullptr);
    const DEVICE_JOB& trace = queued(JT_READ_SIMPLE_TRACE);
    EXPECT_EQ(trace.DynParam[0], nullptr);
    EXPECT_EQ(trace.DynParam[1], nullptr);
    EXPECT_EQ(trace.Arg[1], 1u);

    device->CancelAllPendingJobs();
    hold.unlock();
    ASSERT_TRUE(DrainUntil([&] { return FindJob(device, JT_ANY) < 0; }));
}

TEST_F(JobDescriptions, ShortRequiredBuffersAndReservedTypesFailWithoutRunning)
{
    JobLog log;
    CDeviceEventListener::SetDataManagerListener(&log);

    // Four registers promised, room for one value.
    DEVICE_JOB regs = Bare(JT_READ_REGS);
    regs.Arg[0] = 4;
    ASSERT_EQ(AllocJobParam(&regs, 0, 16), 0);
    ASSERT_EQ(AllocJobParam(&regs, 1, 8), 0);
    // Sixteen bytes promised, four given.
    DEVICE_JOB write = Bare(JT_WRITE_MEM);
    write.Arg[0] = 0x20000000u;
    write.Arg[1] = 16;
    ASSERT_EQ(AllocJobParam(&write, 0, 4), 0);
    // Two watchpoints promised, one given.
    DEVICE_JOB wps = Bare(JT_SET_WPS);
    wps.Arg[0] = 2;
    ASSERT_EQ(AllocJobParam(&wps, 0, sizeof(WP)), 0);
    DEVICE_JOB readByte = Bare(JT_READ_BYTE);
    DEVICE_JOB flushVdx = Bare(JT_FLUSH_VDX);
    for (DEVICE_JOB* job : {&regs, &write, &wps, &readByte, &flushVdx})
        ASSERT_EQ(ScheduleJob(device, job), 0) << GetJobTypeName(job->Type);

    ASSERT_TRUE(DrainUntil([&] { return log.finished.size() == 5; }));
    for (int type : {JT_READ_REGS, JT_WRITE_MEM, JT_SET_WPS, JT_READ_BYTE, JT_FLUSH_VDX})
        EXPECT_EQ(log.StatusOf(type), JOB_STATUS_FAILED) << GetJobTypeName(type);
    EXPECT_TRUE(Contains(log.messages, "JT_READ_REGS: invalid values buffer"));
    EXPECT_TRUE(Contains(log.messages, "JT_WRITE_MEM: invalid data buffer"));
    EXPECT_TRUE(Contains(log.messages, "JT_SET_WPS: invalid watchpoints buffer"));
    // Nothing reached the watchpoint table.
    WP used[BP_LIST_SIZE];
    EXPECT_EQ(device->WpListCopyUsed(used), 0);
    CDeviceEventListener::SetDataManagerListener(nullptr);
}

// The reset made for a download is handed only to the listener that hears
// it (the debug session's, which downloads next); every other reset reaches
// every listener.
TEST_F(JobDescriptions, OnlyTheListenerThatHearsItIsHandedTheResetForADownload)
{
    struct ResetCounter : CDeviceEventListener {
        explicit ResetCounter(bool hears)
            : hears(hears)
        {
        }
        bool HearsResetForDownload() const override { return hears; }
        void OnDeviceResetDone(U64, RESET_MODES mode) override { modes.push_back(mode); }
        const bool hears;
        std::vector<RESET_MODES> modes;
    };
    ResetCounter session(true);
    ResetCounter window(false);
    for (const RESET_MODES mode : {RM_RESET_FOR_DOWNLOAD, RM_RESET_HALT}) {
        DEVICE_JOB reset = Bare(JT_RESET);
        reset.Arg[0] = U64(mode);
        reset.Status = JOB_STATUS_DONE;
        for (ResetCounter* listener : {&session, &window})
            listener->OnDeviceJobProcessed(&reset);
    }
    EXPECT_EQ(session.modes, (std::vector<RESET_MODES>{RM_RESET_FOR_DOWNLOAD, RM_RESET_HALT}));
    EXPECT_EQ(window.modes, (std::vector<RESET_MODES>{RM_RESET_HALT}));
}

TEST_F(JobDescriptions, AWaitThatOutlastsItsLimitFailsAndNamesTheJob)
{
    RecordingListener listener("L", nullptr);
    DeviceJobRings& rings = device->Rings();
    std::unique_lock<std::recursive_mutex> hold(device->DeviceThreadLock());
    const U32 index = rings.writeIndex[1].load();
    DEVICE_JOB job = ReadMemJob(0x20000000u, 4);
    ASSERT_EQ(ScheduleJob(device, &job), 0);
    // The device thread is held: the job cannot finish within any limit.
    EXPECT_EQ(WaitForJob(device, 1, index, false, 1), -1);
    device->CancelAllPendingJobs();
    hold.unlock();
    ASSERT_TRUE(DrainUntil([&] { return FindJob(device, JT_ANY) < 0; }));
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Timeout while waiting for Job JT_READ_MEM"));
}

} // namespace
