#pragma once
// Shared helpers of the target access layer tests: a fixture with a fresh
// device (its thread running, not connected), a listener that records its
// callbacks, and draining of the event ring on the test's own thread, which
// is the user-interface thread.
#include "debuginfo/FileWorker.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace target_test {

// Records "name:Callback" for the callbacks the tests look at.
class RecordingListener : public CDeviceEventListener {
public:
    RecordingListener(std::string name, std::vector<std::string>* log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    std::vector<std::string> messages;
    int readMemDone = 0;
    int readMemFailed = 0;
    std::function<void()> onEndProgress;

    void OnDeviceConnectDone(CONNECT_MODES) override { Note("ConnectDone"); }
    void OnDeviceConnectFailed(CONNECT_MODES) override { Note("ConnectFailed"); }
    void OnDeviceResumeDone(RESUME_MODES) override { Note("ResumeDone"); }
    void OnDeviceResumeFailed(RESUME_MODES) override { Note("ResumeFailed"); }
    void OnDeviceHaltDone(U64, HALT_REASONS) override { Note("HaltDone"); }
    void OnDeviceAboutToResume(RESUME_MODES) override { Note("AboutToResume"); }
    void OnDeviceAboutToStep() override { Note("AboutToStep"); }
    void OnDeviceResetExecStateDone() override { Note("ResetExecStateDone"); }
    void OnDeviceSetBPDone(U64) override { Note("SetBPDone"); }
    void OnDeviceSetBPFailed(U64) override { Note("SetBPFailed"); }
    void OnDeviceBPStateChanged() override { Note("BPStateChanged"); }
    void OnDeviceEndProgress() override
    {
        Note("EndProgress");
        if (onEndProgress)
            onEndProgress();
    }
    void OnDeviceReadMemDone(U64 address, U32 count, const char*, U8* data, U8* status) override
    {
        ++readMemDone;
        lastReadAddress = address;
        lastRead.assign(data, data + count);
        lastStatus.assign(status, status + count);
        Note("ReadMemDone");
    }
    void OnDeviceReadMemFailed(U64, U32, const char*) override
    {
        ++readMemFailed;
        Note("ReadMemFailed");
    }
    void OnDeviceLogMsg(const char* text, MSG_FLAGS) override { messages.emplace_back(text); }

    U64 lastReadAddress = 0;
    std::vector<U8> lastRead;
    std::vector<U8> lastStatus;

private:
    void Note(const char* what)
    {
        if (m_log)
            m_log->push_back(m_name + ":" + what);
    }

    std::string m_name;
    std::vector<std::string>* m_log;
};

// Delivers events until the condition holds; false when it never does (a
// generous bound that only turns a hang into a failure). It sleeps between
// looks until an event is posted or the device thread reports a change: a
// condition on anything else needs NotifyDeviceStateWaiters after the change.
bool DrainUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = qtest_support::WaitLimit(std::chrono::seconds(60)));
// Delivers every event waiting now.
void DrainAll();
// Waits until every job posted so far has finished (a generous bound that
// only turns a hang into a failure), then delivers the events they left.
bool FinishPostedJobs(CDevice* device);
bool Contains(const std::vector<std::string>& messages, const std::string& text);
// Writes the blocks into the connected target as one flash download through
// the probe library (empty blocks skipped); test assertions report failures.
void DownloadBlocks(const YFile::DataBlockList& blocks);

// A fresh device per test with device messages switched on (-debug).
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A job of the read ring that the device thread can execute without a
    // target: JT_READ_MEM with its two buffers.
    static DEVICE_JOB ReadMemJob(U64 address, U32 count);

    CDevice* device = nullptr;
    bool verbose = true;
};

} // namespace target_test
