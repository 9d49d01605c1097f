// The device's streaming channels against the simulated Cortex-M3: the
// real-time transfer program's rings, high-speed sampling of memory blocks
// and the power trace; probe answers the simulation never gives are put in
// place of the library's entry points for one job.
#include "foundation/SysVars.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceStreamTestSupport.h"

#include <cstring>

using namespace target_test;

namespace {

using StreamingFixture = StreamFixture;

// One entry of the probe table replaced for the lifetime of the object. The
// table is written only between jobs, which the ring's lock orders.
template <typename Fn>
class ScopedEntry {
public:
    // Fn is deduced from both arguments, so the replacement must have exactly the entry's type.
    // The old pointer is saved before the slot is overwritten.
    ScopedEntry(Fn& slot, Fn replacement)
        : m_slot(slot)
        , m_saved(slot)
    {
        m_slot = replacement;
    }
    // Runs on an early return from a failed ASSERT as well, so a replaced entry does not reach the
    // next test.
    ~ScopedEntry() { m_slot = m_saved; }

private:
    Fn& m_slot;
    Fn m_saved;
};

TraxoApi& MutableApi()
{
    return const_cast<TraxoApi&>(Traxo());
}

// The replacement is a plain function without state of its own, so the code it returns is passed
// through this global.
int g_kvbCode = 0;
int FakeKvbStart(const TRAXO_KVB_BLOCK*, uint32_t, int, int)
{
    return g_kvbCode;
}

// Refuses each command, not just the stop, so it may be installed only once the channel has been
// started.
int FailingVdxControl(uint32_t, void*)
{
    return -1;
}

// The probe picks 50 kHz whatever is asked; the set-up still reaches the
// simulation so that the start finds it.
decltype(&TRAXO_POWERTRACE_Control) g_realPowerControl = nullptr;
int PowerControlAt50kHz(int cmd, void* in, void* out)
{
    if (cmd != TRAXO_POWERTRACE_CMD_SETUP || !in)
        return g_realPowerControl(cmd, in, out);
    // The frequency is changed in a copy, so the caller's set-up keeps the value it asked for:
    // 10000 goes in, the simulation gets 50000.
    TRAXO_POWERTRACE_SETUP setup = *static_cast<TRAXO_POWERTRACE_SETUP*>(in);
    setup.SampleFreq = 50000;
    return g_realPowerControl(cmd, &setup, out);
}
// Lets the set-up through and refuses only the start, whose -5 has to show up in the device's
// warning.
int PowerStartFails(int cmd, void* in, void* out)
{
    return cmd == TRAXO_POWERTRACE_CMD_START ? -5 : g_realPowerControl(cmd, in, out);
}

class VdxEnabled {
public:
    VdxEnabled() { SysVarSetValue(SysVarAt(VAR_VDX_ENABLED), 1, false); }
    ~VdxEnabled() { ResetSysVar(VAR_VDX_ENABLED); }
};

// Describes count adjacent blocks as pairs of start and end address, the end being exclusive. Four
// blocks of 4 bytes from 0x20000000 give 0x20000000 to 0x20000004 first and 0x2000000C to
// 0x20000010 last. A pair of U64 takes 16 bytes, hence the size handed to CopyJobParam.
DEVICE_JOB KvbStartJob(U32 count, U32 base, U32 blockSize, int intervalUs)
{
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.Type = JT_START_KVB;
    job.Arg[0] = count;
    job.Arg[1] = U64(intervalUs);
    std::vector<U64> ranges;
    for (U32 i = 0; i < count; ++i) {
        ranges.push_back(base + i * blockSize);
        ranges.push_back(base + (i + 1) * blockSize);
    }
    EXPECT_EQ(CopyJobParam(&job, 0, U64(count) * 16, ranges.data()), 0);
    return job;
}

} // namespace

// Goes through the refusals first, then output, input and stop, because each stage relies on the
// channel state left by the one before.
TEST_F(StreamingFixture, VdxChannelsOfTheTransferProgram)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_vdx.elf");
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(Connect(false)) << AllMessages();
    Load(elf);
    const auto rxCount = Symbol(elf, "g_vdx_rx_count");
    const auto rx = Symbol(elf, "g_vdx_rx");
    ASSERT_TRUE(rxCount && rx);

    // Switched off, and not started yet.
    size_t seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadVDXAsync(), 0);
    EXPECT_EQ(WaitFor(JT_READ_VDX, seen).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadVDX: not enabled"));
    // Created only here because the read above needs the variable off; it stays on until the test
    // returns.
    VdxEnabled enabled;
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadVDXAsync(), 0);
    EXPECT_EQ(WaitFor(JT_READ_VDX, seen).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadVDX: not started"));
    // Stopping a channel that is not running counts as done and just leaves a message, unlike the
    // KVB and power trace stops below, which fail.
    EXPECT_EQ(Run(MakeJob(JT_STOP_VDX)).status, JOB_STATUS_DONE);
    EXPECT_TRUE(SawMessage("StopVDX: VDX not started"));

    ASSERT_EQ(Run(MakeJob(JT_START_VDX)).status, JOB_STATUS_DONE) << AllMessages();
    EXPECT_TRUE(device->IsVDXStarted());
    // The core has been halted since Load, so the program's first output comes after the channel
    // is started.
    Traxo().TRAXOARM_GoEx(0, 0);

    // Seven bytes of greeting and 100 lines of nine bytes each make 907 bytes.
    std::string expected = "VDX up\n";
    for (int i = 0; i < 100; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d\n", i);
        expected += line;
    }
    // The program waits whenever its ring is full: the reads drain it.
    std::string text;
    // Each round posts one read and waits for its report, with the record count taken before the
    // post. The wait ends on length alone, so the comparison after it is what checks the content.
    const auto readUntil = [&](const std::string& wanted) {
        return DrainUntil([&] {
            const size_t before = recorder->jobs.size();
            if (device->ReadVDXAsync() != 0)
                return false;
            const JobRecord r = WaitFor(JT_READ_VDX, before);
            if (r.status == JOB_STATUS_DONE && r.result[0] > 0)
                text.append(reinterpret_cast<const char*>(r.params[0].data()), size_t(r.result[0]));
            return text.size() >= wanted.size();
        });
    };
    ASSERT_TRUE(readUntil(expected)) << text;
    EXPECT_EQ(text, expected);

    // readUntil compares the total length, and the 907 bytes already collected would end the next
    // wait at once.
    text.clear();
    seen = recorder->jobs.size();
    ASSERT_EQ(device->WriteVDXAsync(5, reinterpret_cast<const U8*>("ping\n")), 0);
    EXPECT_EQ(WaitFor(JT_WRITE_VDX, seen).status, JOB_STATUS_DONE) << AllMessages();
    ASSERT_TRUE(readUntil("ping\n"));
    EXPECT_EQ(text, "ping\n");
    EXPECT_EQ(ReadWord(*rxCount), 5u);
    char received[5];
    Traxo().TRAXOARM_ReadMemEx(*rx, 5, received, 0);
    EXPECT_EQ(std::string(received, 5), "ping\n");

    EXPECT_EQ(Run(MakeJob(JT_STOP_VDX)).status, JOB_STATUS_DONE);
    EXPECT_FALSE(device->IsVDXStarted());
    seen = recorder->jobs.size();
    ASSERT_EQ(device->WriteVDXAsync(1, reinterpret_cast<const U8*>("x")), 0);
    const JobRecord refused = WaitFor(JT_WRITE_VDX, seen);
    EXPECT_EQ(refused.status, JOB_STATUS_FAILED);
    EXPECT_EQ(refused.result[1], 0);
    EXPECT_TRUE(SawMessage("WriteVDX: not started"));

    // A stop the probe refuses is a failure, and the channel counts as
    // stopped all the same.
    ASSERT_EQ(Run(MakeJob(JT_START_VDX)).status, JOB_STATUS_DONE);
    {
        ScopedEntry fail(MutableApi().TRAXO_VDXTERMINAL_Control, &FailingVdxControl);
        EXPECT_EQ(Run(MakeJob(JT_STOP_VDX)).status, JOB_STATUS_FAILED);
    }
    EXPECT_TRUE(SawMessage("StopVDX: TRAXO API call failed"));
    EXPECT_FALSE(device->IsVDXStarted());
    Traxo().TRAXOARM_Halt();
}

TEST_F(StreamingFixture, KvbSamplesUpTo511Blocks)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(Connect(false)) << AllMessages();
    Load(elf);
    const auto counter = Symbol(elf, "g_counter");
    ASSERT_TRUE(counter);

    EXPECT_EQ(Run(KvbStartJob(512, 0x20000000, 4, 1000)).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("StartKVB: invalid address range input"));
    EXPECT_FALSE(device->IsKVBStarted());

    // 511 blocks: g_counter first, then 510 words of RAM.
    DEVICE_JOB start = KvbStartJob(511, 0x20000000, 4, 1000);
    // Rewrites the first pair in the job's own copy of the ranges, which must happen before Run
    // schedules it. The other 510 blocks still cover 0x20000004 up to 0x200007FC.
    auto* ranges = static_cast<U64*>(start.DynParam[0]);
    ranges[0] = *counter;
    ranges[1] = *counter + 4;
    ASSERT_EQ(Run(start).status, JOB_STATUS_DONE) << AllMessages();
    EXPECT_TRUE(device->IsKVBStarted());
    ASSERT_TRUE(RunUntil(*counter, 3));

    size_t seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadKVBAsync(), 0);
    const JobRecord r = WaitFor(JT_READ_KVB, seen);
    ASSERT_EQ(r.status, JOB_STATUS_DONE);
    // Records of a time stamp and the 511 words.
    constexpr size_t kRecord = 4 + 511 * 4;
    // A record is 4 + 2044 = 2048 bytes, and two of them are the least that lets stamps be
    // compared.
    ASSERT_GE(r.result[0], I64(2 * kRecord));
    ASSERT_EQ(size_t(r.result[0]) % kRecord, 0u);
    U32 lastStamp = 0;
    U32 lastCounter = 0;
    for (size_t at = 0; at < size_t(r.result[0]); at += kRecord) {
        U32 stamp = 0;
        U32 value = 0;
        std::memcpy(&stamp, r.params[0].data() + at, 4);
        std::memcpy(&value, r.params[0].data() + at + 4, 4);
        // The first record has no predecessor, and a stamp of 0 would fail the strict comparison.
        // The counter may repeat, as several samples can fall between two increments.
        if (at > 0) {
            EXPECT_GT(stamp, lastStamp);
        }
        EXPECT_GE(value, lastCounter);
        lastStamp = stamp;
        lastCounter = value;
    }

    EXPECT_EQ(Run(MakeJob(JT_STOP_KVB)).status, JOB_STATUS_DONE);
    EXPECT_EQ(Run(MakeJob(JT_STOP_KVB)).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("StopKVB: kvb data capture not active"));
}

TEST_F(StreamingFixture, KvbProbeErrorTexts)
{
    ASSERT_TRUE(Connect(false)) << AllMessages();
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-3, "StartKVB: Too many memory blocks specified"},
        {-2, "StartKVB: Failed to allocate memory for one or more buffers on the debug probe side"},
        {-4, "StartKVB: Target hardware does not support high speed sampling"},
        {-1, "StartKVB: Unspecified error"},
        {-9, "StartKVB: Unspecified error"},
    };
    // Stays in place for all the cases; Run waits for the job's report before the next case sets
    // g_kvbCode.
    ScopedEntry fake(MutableApi().TRAXO_KVB_Start, &FakeKvbStart);
    for (const auto& c : cases) {
        g_kvbCode = c.code;
        EXPECT_EQ(Run(KvbStartJob(4, 0x20000000, 4, 100)).status, JOB_STATUS_FAILED);
        EXPECT_TRUE(SawMessage(c.text)) << c.text;
    }
    EXPECT_FALSE(device->IsKVBStarted());
}

TEST_F(StreamingFixture, PowerTraceAtTheFrequencyTheProbeChose)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(Connect(false)) << AllMessages();
    Load(elf);
    const auto counter = Symbol(elf, "g_counter");
    ASSERT_TRUE(counter);
    // Has to be saved before a replacement is installed; taken later, it would point at the
    // replacement, which could then call itself without end.
    g_realPowerControl = Traxo().TRAXO_POWERTRACE_Control;

    size_t seen = recorder->jobs.size();
    {
        ScopedEntry at50kHz(MutableApi().TRAXO_POWERTRACE_Control, &PowerControlAt50kHz);
        ASSERT_EQ(device->StartPowerTraceAsync(10000), 0);
        const JobRecord r = WaitFor(JT_START_POWER_TRACE, seen);
        ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
        EXPECT_EQ(r.result[1], 50000);
    }
    EXPECT_TRUE(SawMessage("warning (108): The requested power sampling frequency (10 kHz) is not supported. "
                           "Selecting 50 kHz."))
        << AllMessages();
    EXPECT_TRUE(device->IsPowerTraceStarted());
    EXPECT_EQ(device->GetPowerTraceTimeBase(), 1000000u);
    ASSERT_TRUE(RunUntil(*counter, 2));

    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadPowerTraceAsync(), 0);
    JobRecord r = WaitFor(JT_READ_POWER_TRACE, seen);
    ASSERT_EQ(r.status, JOB_STATUS_DONE);
    ASSERT_GE(r.result[0], 2);
    // Each sample is one U64 with the time stamp in the low half and the current in the high half.
    // At 1000000 ticks a second, 50 kHz gives 1000000 / 50000 = 20 ticks between samples. The
    // 32-bit subtraction stays right across a wrap: 0x0000000A minus 0xFFFFFFF6 is 20.
    const U64* samples = reinterpret_cast<const U64*>(r.params[0].data());
    // 50 kHz: 20 us apart, microamperes above the base figure.
    EXPECT_EQ(U32(samples[1]) - U32(samples[0]), 20u);
    EXPECT_GE(samples[0] >> 32, U64(TRAXO_POWERTRACE_BASE_UA));

    EXPECT_EQ(Run(MakeJob(JT_FLUSH_POWER_TRACE)).status, JOB_STATUS_DONE);
    EXPECT_EQ(Run(MakeJob(JT_STOP_POWER_TRACE)).status, JOB_STATUS_DONE);
    EXPECT_EQ(Run(MakeJob(JT_STOP_POWER_TRACE)).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("StopPowerTrace: power tracing not active"));

    // The simulation's own choice above its top rate, and a refused start.
    seen = recorder->jobs.size();
    // No entry is replaced here: the simulation itself lowers 2 MHz to 1 MHz.
    ASSERT_EQ(device->StartPowerTraceAsync(2000000), 0);
    r = WaitFor(JT_START_POWER_TRACE, seen);
    EXPECT_EQ(r.result[1], 1000000);
    EXPECT_TRUE(SawMessage("warning (108): The requested power sampling frequency (2 MHz) is not supported. "
                           "Selecting 1 MHz."))
        << AllMessages();
    // The trace must be stopped first, so that the check at the end sees the effect of the refused
    // start alone.
    EXPECT_EQ(Run(MakeJob(JT_STOP_POWER_TRACE)).status, JOB_STATUS_DONE);
    {
        ScopedEntry refuse(MutableApi().TRAXO_POWERTRACE_Control, &PowerStartFails);
        seen = recorder->jobs.size();
        ASSERT_EQ(device->StartPowerTraceAsync(1000), 0);
        EXPECT_EQ(WaitFor(JT_START_POWER_TRACE, seen).status, JOB_STATUS_FAILED);
    }
    EXPECT_TRUE(SawMessage(
        "StartPowerTrace: warning (109): Power sampling could not be started. Traxo error code: -5."))
        << AllMessages();
    EXPECT_FALSE(device->IsPowerTraceStarted());
}
