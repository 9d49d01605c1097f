/*
 * Gives the streaming tests a way to drive the device and to see what became of each job. The
 * recorder copies a job's outcome when it is reported, and Run and WaitFor drain events until the
 * wanted copy turns up in its list. Connect comes before Load, and Load leaves the core halted so
 * that RunUntil can start it. The core is run and halted straight through the probe library, so
 * Load and RunUntil end with HaltSettled, which waits until the device has noticed.
 */
#include "tests/target/DeviceStreamTestSupport.h"

#include "debuginfo/FileWorker.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <cstring>

namespace target_test {

void JobRecorder::OnDeviceJobProcessed(DEVICE_JOB* job)
{
    JobRecord r;
    r.type = job->Type;
    r.status = job->Status;
    r.seqNo = job->SeqNo;
    std::memcpy(r.result, job->Result, sizeof r.result);
    for (int i = 0; i < 4; ++i) {
        // A missing or empty parameter leaves its vector empty, and the size test keeps the end
        // pointer from falling before the start. The last byte is left out: a size of 6 stores 5
        // bytes.
        if (job->DynParam[i] && job->DynParamSize[i] > 0) {
            const auto* bytes = static_cast<const U8*>(job->DynParam[i]);
            r.params[size_t(i)].assign(bytes, bytes + job->DynParamSize[i] - 1);
        }
    }
    jobs.push_back(std::move(r));
    RecordingListener::OnDeviceJobProcessed(job);
}

void StreamFixture::SetUp()
{
    LoadTraxoApi(qtest_support::binDir());
    DeviceFixture::SetUp();
    recorder = std::make_unique<JobRecorder>(&log);
    nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
}

void StreamFixture::TearDown()
{
    recorder.reset();
    DeviceFixture::TearDown();
}

std::string StreamFixture::AllMessages() const
{
    std::string all;
    for (const std::string& line : recorder->messages)
        all += line + "\n";
    return all;
}

DEVICE_JOB StreamFixture::MakeJob(int type)
{
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = type;
    return job;
}

JobRecord StreamFixture::Run(DEVICE_JOB job)
{
    // ScheduleJob works on the local copy of the job, and the SeqNo found there afterwards picks
    // out its report among those of earlier jobs of the same type.
    if (ScheduleJob(device, &job) != 0) {
        ADD_FAILURE() << "job " << job.Type << " not scheduled";
        return {};
    }
    const U64 seqNo = job.SeqNo;
    const JobRecord* found = nullptr;
    DrainUntil([&] {
        for (const JobRecord& r : recorder->jobs) {
            if (r.seqNo == seqNo && r.type == job.Type)
                found = &r;
        }
        return found != nullptr;
    });
    if (!found) {
        ADD_FAILURE() << "job " << job.Type << " never reported";
        return {};
    }
    return *found;
}

// Only records from index after on are looked at, so the caller takes jobs.size() before it posts.
// With 3 records so far, indexes 0 to 2 are skipped. A timeout returns a default record with
// status -1.
JobRecord StreamFixture::WaitFor(int type, size_t after)
{
    JobRecord found;
    const bool seen = DrainUntil([&] {
        for (size_t i = after; i < recorder->jobs.size(); ++i) {
            if (recorder->jobs[i].type == type) {
                found = recorder->jobs[i];
                return true;
            }
        }
        return false;
    });
    if (!seen)
        ADD_FAILURE() << "no report of job " << type;
    return found;
}

bool StreamFixture::Connect(bool swd)
{
    if (!IsTraxoApiLoaded())
        return false;
    // The named device gives the core id and work RAM the capabilities and
    // the clock measurement need.
    device->SetConfigParamStringAsync(DCP_DEVICE_NAME, "QUELT_SIM_CM3");
    if (swd)
        device->SetConfigParamAsync(DCP_TARGET_IF, TRAXOARM_TIF_SWD);
    device->ConnectAsync(CM_ATTACH);
    if (!DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }))
        return false;
    if (!device->IsConnected())
        return false;
    char answer[256] = {};
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    return device->ExecTraxoCmd("SimPowerCycle", sizeof answer, answer, 0) == 0;
}

void StreamFixture::Load(const QString& elf)
{
    const TraxoApi& api = Traxo();
    ASSERT_EQ(api.TRAXOARM_Halt(), 0);
    const YFile::DataBlockList blocks = YFile::LoadElfDataFile(elf);
    ASSERT_FALSE(blocks.isEmpty());
    DownloadBlocks(blocks);
    // A fatal assertion inside DownloadBlocks returns only from that function, so it has to be
    // looked for here before the reset.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(api.TRAXOARM_Reset(), 0);
    HaltSettled();
}

std::optional<U32> StreamFixture::Symbol(const QString& elf, const char* name)
{
    if (nm.isEmpty())
        return std::nullopt;
    const QString out = qtest_support::runTool(nm, {elf});
    // Takes lines such as "20000010 B g_counter", which yields 0x20000010. Lines without an
    // address do not match.
    const QRegularExpression line(QStringLiteral("^([0-9a-fA-F]+) \\w (\\S+)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2) == QLatin1String(name))
            return U32(m.captured(1).toUInt(nullptr, 16));
    }
    return std::nullopt;
}

U32 StreamFixture::ReadWord(U32 address)
{
    U32 value = 0;
    Traxo().TRAXOARM_ReadMemU32(address, 1, &value, nullptr);
    return value;
}

void StreamFixture::HaltSettled()
{
    // The device learns of a halt it did not ask for by polling the probe.
    const bool seen = DrainUntil([&] {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        return device->IsTargetHalted();
    });
    EXPECT_TRUE(seen) << "the device never saw the target halted";
}

bool StreamFixture::RunUntil(U32 address, U32 value)
{
    const TraxoApi& api = Traxo();
    api.TRAXOARM_GoEx(0, 0);
    // The test is at or above, because the word may pass value between two polls. The core is
    // halted after a timeout too.
    const bool reached = DrainUntil([&] { return ReadWord(address) >= value; });
    api.TRAXOARM_Halt();
    HaltSettled();
    return reached;
}

} // namespace target_test
