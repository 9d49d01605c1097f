#pragma once
// Helpers of the trace, SWO and streaming tests: a listener that keeps a
// copy of every processed job, and a fixture that connects the device to the
// simulated Cortex-M3 with a test firmware in flash. The CPU is driven
// through the probe library; the device only has to notice the halts.
#include "tests/target/DeviceTestSupport.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace target_test {

struct JobRecord {
    int type = 0;
    int status = -1;
    U64 seqNo = 0;
    I64 result[4] = {};
    std::array<std::vector<U8>, 4> params;
};

// Copies every processed job before the normal callbacks run.
class JobRecorder : public RecordingListener {
public:
    JobRecorder(std::vector<std::string>* log)
        : RecordingListener("L", log)
    {
    }
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;

    std::vector<JobRecord> jobs;
};

class StreamFixture : public DeviceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects to the simulated Cortex-M3 (over SWD when swd) in its
    // power-on state; false when the probe library is missing or the
    // connection fails.
    bool Connect(bool swd);
    // Halts the core, writes the ELF's loadable segments into flash and
    // resets onto it (halted).
    void Load(const QString& elf);
    // Symbol address from nm (the Thumb bit cleared for functions).
    std::optional<U32> Symbol(const QString& elf, const char* name);
    // Resumes through the probe and waits until the word at address reaches
    // value, then halts and waits until the device sees the halt.
    bool RunUntil(U32 address, U32 value);
    void HaltSettled();
    U32 ReadWord(U32 address);

    // Schedules a job and waits for its processed report.
    JobRecord Run(DEVICE_JOB job);
    // Waits for the next processed report of a job of the type posted after
    // the reports seen so far.
    JobRecord WaitFor(int type, size_t after);
    static DEVICE_JOB MakeJob(int type);
    bool SawMessage(const std::string& text) const { return Contains(recorder->messages, text); }
    std::string AllMessages() const;

    std::vector<std::string> log;
    std::unique_ptr<JobRecorder> recorder;
    QString nm;
};

} // namespace target_test
