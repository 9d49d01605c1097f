// The device's instruction trace and SWO against the simulated Cortex-M3
// running the test firmware: trace reads hold the addresses the firmware
// executed, SWO carries its ITM text, and the refusals name their reason.
#include "foundation/SysVars.h"
#include "target/CDeviceTrace.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceStreamTestSupport.h"

#include <QRegularExpression>

#include <set>

using namespace target_test;

namespace {

// Restores the trace settings a test changes.
class TraceSettings {
public:
    // As a destructor this also runs when a failed ASSERT leaves the test early, so changed
    // settings do not leak into later tests.
    ~TraceSettings()
    {
        for (int id : {VAR_TRACE_SOURCE, VAR_TRACE_PORT_WIDTH, VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1,
                       VAR_TRACE_PORT_DELAY_2, VAR_TRACE_PORT_DELAY_3})
            ResetSysVar(id);
    }
    void Set(int id, I64 value) { SysVarSetValue(SysVarAt(id), U64(value), false); }
};

// Instruction start addresses of the firmware as objdump lists them.
std::set<U32> InstructionAddresses(const QString& objdump, const QString& elf)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    // Matches only indented lines with a hexadecimal address, a colon and a tab, such as "
    // 1a4:", then the code bytes. Symbol headings like "000001a4 <name>:" start at the margin and
    // do not match.
    const QRegularExpression line(QStringLiteral("^\\s+([0-9a-f]+):\\t"), QRegularExpression::MultilineOption);
    std::set<U32> addresses;
    for (auto it = line.globalMatch(out); it.hasNext();)
        addresses.insert(U32(it.next().captured(1).toUInt(nullptr, 16)));
    return addresses;
}

using TraceFixture = StreamFixture;

} // namespace

// Checks pure text building, so it needs neither a device nor the fixture. The first two cases
// show the rule for the delays: if all lines of the port agree, one "TD" stands for them,
// otherwise each line is listed, including those that have the common value.
TEST(DeviceTraceCommands, SampleAdjustAndTraceCacheTexts)
{
    struct Case {
        int width;
        I32 delays[4];
        const char* expected;
    };
    const Case cases[] = {
        {4, {2000, 2000, 1500, 2000}, "TraceSampleAdjust TD0 = 2000 TD1 = 2000 TD2 = 1500 TD3 = 2000"},
        {4, {1800, 1800, 1800, 1800}, "TraceSampleAdjust TD = 1800"},
        // Only the lines of the port count; every line but the fourth is
        // followed by a blank.
        {2, {2000, -300, 7, 7}, "TraceSampleAdjust TD0 = 2000 TD1 = -300 "},
        {1, {1500, 1, 2, 3}, "TraceSampleAdjust TD = 1500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTraceSampleAdjustCmd(c.delays, c.width), QByteArray(c.expected)) << c.expected;

    // The last argument sets the padding of the address: 4 gives eight hexadecimal digits, 0 gives
    // none, so 0xABC stays "0xABC". The size is not padded in either case.
    EXPECT_EQ(BuildReadIntoTraceCacheCmd(0x1000, 0x200, 4), QByteArray("ReadIntoTraceCache 0x00001000 0x200"));
    EXPECT_EQ(BuildReadIntoTraceCacheCmd(0xABC, 0x10, 0), QByteArray("ReadIntoTraceCache 0xABC 0x10"));
    EXPECT_EQ(BuildReadIntoTraceCacheCmd(0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull, 8),
              QByteArray("ReadIntoTraceCache 0xFFFFFFFF00000000 0xFFFFFFFFFFFFFFFF"));
}

// Runs on a device that was never connected. The first half changes settings and asks only whether
// the timings are the defaults; the second calls the trace methods directly and checks both the -1
// and the error text each area keeps.
TEST_F(TraceFixture, DefaultTimingsAndRefusalsWithoutATarget)
{
    TraceSettings settings;
    struct Case {
        int width;
        I32 delays[4];
        bool defaults;
    };
    const Case cases[] = {
        {4, {2000, 2000, 2000, 2000}, true},
        {4, {2000, 2000, 1500, 2000}, false},
        {2, {2000, 2000, 1500, 1500}, true},
        {2, {2000, 1999, 2000, 2000}, false},
        {1, {2000, 5, 5, 5}, true},
        {1, {1800, 2000, 2000, 2000}, false},
    };
    // Only the first "width" delays decide. With width 2, the delays 2000, 2000, 1500, 1500 still
    // count as default, while 1999 on the second line does not.
    for (const Case& c : cases) {
        settings.Set(VAR_TRACE_PORT_WIDTH, c.width);
        for (int i = 0; i < 4; ++i)
            settings.Set(VAR_TRACE_PORT_DELAY_0 + i, c.delays[i]);
        EXPECT_EQ(device->HasDefaultTraceTimings(), c.defaults) << "width " << c.width << " delay1 " << c.delays[1];
    }

    // The calls below run on the test's thread instead of as jobs, so the lock keeps the device
    // thread out while they and their error texts are checked.
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    U64 pcs[4];
    // The size is refused with its own text although the device is not connected either, so the
    // size complaint must win over the connection complaint.
    EXPECT_EQ(device->ReadSimpleInstTrace(600000, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(device->GetErrorText(CDevice::DEM_INST_TRACE), QByteArray("Invalid read size"));
    // A valid buffer is passed here, which leaves the zero count as the request's own flaw.
    EXPECT_EQ(device->ReadSimpleInstTrace(0, pcs, nullptr, nullptr), -1);
    EXPECT_EQ(device->StartSimpleInstTrace(), -1);
    EXPECT_EQ(device->GetErrorText(CDevice::DEM_INST_TRACE), QByteArray("not connected"));
    EXPECT_EQ(device->StartSWOTrace(25000000, 0, 1), -1);
    EXPECT_EQ(device->GetErrorText(CDevice::DEM_SWO), QByteArray("not connected"));
    EXPECT_STREQ(CDevice::ReportTraceSourceUnsupported(3), "hardware does not support tracing via SWO");
    EXPECT_STREQ(CDevice::ReportTraceSourceUnsupported(0), "");
}

// Follows one trace session in order: start, run, halt, read, statistics, a refused read while
// running, stop, a refused read after the stop, and a flush. Each stage relies on the state the
// one before it left, so the steps cannot be reordered.
TEST_F(TraceFixture, TraceReadAfterARunHoldsTheExecutedAddresses)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(Connect(true)) << AllMessages();
    // The probe tells how much of a run its trace keeps, as its interface
    // documents the ring.
    EXPECT_EQ(device->GetSimpleTraceCapacity(), U64(TRAXO_STRACE_BUFFER_ENTRIES));
    Load(elf);
    const auto counter = Symbol(elf, "g_counter");
    const auto workItem = Symbol(elf, "work_item");
    ASSERT_TRUE(counter && workItem);
    TraceSettings settings;
    // Must be set before the start job, which sends it to the probe as the "SelectTraceSource=1"
    // command checked below.
    settings.Set(VAR_TRACE_SOURCE, 1);

    JobRecord r = Run(MakeJob(JT_START_SIMPLE_TRACE));
    ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
    EXPECT_TRUE(device->IsSimpleInstTraceStarted());
    // The default delays of four lines go out as one setting.
    EXPECT_TRUE(SawMessage("Executed Traxo command \"TraceSampleAdjust TD = 2000\"")) << AllMessages();
    EXPECT_TRUE(SawMessage("Executed Traxo command \"SelectTraceSource=1\""));
    // SWO and the instruction trace exclude each other.
    EXPECT_EQ(Run(MakeJob(JT_START_SWO_TRACE)).status, JOB_STATUS_FAILED);
    EXPECT_EQ(device->GetErrorText(CDevice::DEM_SWO),
              QByteArray("SWO trace cannot be used in conjunction with instruction trace"));

    ASSERT_TRUE(RunUntil(*counter, 2));
    // The number of jobs recorded so far is taken before posting. Taken afterwards, it could
    // already include the new job, and the wait would look past it. The same pattern repeats for
    // each asynchronous call below.
    size_t seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSimpleInstTraceAsync(true), 0);
    r = WaitFor(JT_READ_SIMPLE_TRACE, seen);
    ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
    const int read = int(r.result[0]);
    ASSERT_GT(read, 1000);
    // The second result tells whether the read came back with fewer than 500000 entries: 1 for a
    // read of 20000, 0 for a full one.
    EXPECT_EQ(r.result[1], read < 500000 ? 1 : 0);
    EXPECT_EQ(r.result[3], read);
    // The outputs hold what was read, not the largest batch.
    EXPECT_EQ(r.params[0].size(), size_t(read) * sizeof(U64));
    EXPECT_EQ(r.params[1].size(), size_t(read) * sizeof(TRAXO_STRACE_TIMESTAMP_INFO));

    // Every traced address starts an instruction of the firmware, and the
    // thousand calls a pass makes show work_item.
    const std::set<U32> instructions = InstructionAddresses(objdump, elf);
    // The first output holds the addresses and the second the time stamps, both with "read"
    // entries, so the loop may index up to read - 1.
    const U64* pcs = reinterpret_cast<const U64*>(r.params[0].data());
    int workItemHits = 0;
    for (int i = 0; i < read; ++i) {
        // Values from this marker upwards are no instruction addresses and would fail the lookup
        // below.
        if (pcs[i] >= TRAXO_STRACE_MARKER_GAP)
            continue;
        ASSERT_TRUE(instructions.count(U32(pcs[i]))) << std::hex << pcs[i];
        // The comparison adds 1 for each entry that is the function's first instruction, so a call
        // counts once however many instructions it runs.
        workItemHits += pcs[i] == *workItem;
    }
    EXPECT_GE(workItemHits, 1000);
    // Newest first: the cycle stamps do not grow along the read.
    const auto* stamps = reinterpret_cast<const TRAXO_STRACE_TIMESTAMP_INFO*>(r.params[1].data());
    EXPECT_GE(stamps[0].Timestamp, stamps[read - 1].Timestamp);
    EXPECT_EQ(stamps[0].InstIndex, 0u);

    // The statistics count work_item's first instruction once per call.
    if (device->GetCapability(2)) {
        // One range is a start and an end address, which is why the count passed below is 1 for an
        // array of two values.
        const U64 range[2] = {*workItem, *workItem + 8};
        seen = recorder->jobs.size();
        ASSERT_EQ(device->ReadSimpleTraceInstStatsAsync(1, range), 0);
        r = WaitFor(JT_READ_INST_STATS, seen);
        ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
        ASSERT_EQ(r.result[0], 4);
        const U64* fetched = reinterpret_cast<const U64*>(r.params[1].data());
        // The statistics may count more calls than the read showed, since the read is limited in
        // length, but not fewer. The second result must exceed the count of this single
        // instruction.
        EXPECT_GE(fetched[0], U64(workItemHits));
        EXPECT_GT(U64(r.result[1]), fetched[0]);
    }

    // While the target runs the trace cannot be read.
    // (A resume cancels the reads queued before it.)
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_EQ(WaitFor(JT_CONTINUE, seen).status, JOB_STATUS_DONE) << AllMessages();
    // Taken anew only after the resume has finished; a read posted earlier could be cancelled by
    // the resume instead of being refused because the target runs.
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSimpleInstTraceAsync(false), 0);
    EXPECT_EQ(WaitFor(JT_READ_SIMPLE_TRACE, seen).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadSimpleInstTrace :target not halted")) << AllMessages();
    // Halts through the probe library directly and not through a job, so the test waits for the
    // halt to settle before it posts the stop.
    Traxo().TRAXOARM_Halt();
    HaltSettled();

    seen = recorder->jobs.size();
    ASSERT_EQ(device->StopSimpleInstTraceAsync(), 0);
    EXPECT_EQ(WaitFor(JT_STOP_SIMPLE_TRACE, seen).status, JOB_STATUS_DONE);
    EXPECT_FALSE(device->IsSimpleInstTraceStarted());
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSimpleInstTraceAsync(false), 0);
    EXPECT_EQ(WaitFor(JT_READ_SIMPLE_TRACE, seen).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadSimpleInstTrace: instruction trace not started"));
    // A trace that ran once can be flushed; it stays stopped.
    seen = recorder->jobs.size();
    ASSERT_EQ(device->FlushSimpleInstTraceBufferAsync(), 0);
    EXPECT_EQ(WaitFor(JT_FLUSH_STRACE_BUFFER, seen).status, JOB_STATUS_DONE);
    EXPECT_FALSE(device->IsSimpleInstTraceStarted());
}

// Starts SWO before the firmware runs, so the captured text begins with the first "hello" and can
// be compared from its first character. The later steps check that a second read is empty and that
// an oversized read and a read after the stop are refused.
TEST_F(TraceFixture, SwoCarriesTheFirmwareItmText)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    ASSERT_TRUE(Connect(true)) << AllMessages();
    Load(elf);
    const auto counter = Symbol(elf, "g_counter");
    ASSERT_TRUE(counter);

    // The measured clock stands in for a core clock of 0.
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        EXPECT_EQ(device->MeasureCoreSpeed(), 25000000);
    }
    EXPECT_EQ(device->GetMeasuredCoreClock(), 25000000u);
    size_t seen = recorder->jobs.size();
    ASSERT_EQ(device->GetCompatibleSWOSpeedsAsync(0), 0);
    JobRecord r = WaitFor(JT_SWO_GET_COMPAT_SPEEDS, seen);
    ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
    ASSERT_EQ(r.result[0], 10);
    // The first speed offered is a quarter of the measured clock: 25000000 / 4 = 6250000.
    EXPECT_EQ(reinterpret_cast<const U32*>(r.params[0].data())[0], 6250000u);

    seen = recorder->jobs.size();
    ASSERT_EQ(device->StartSWOTraceAsync(0, 0), 0);
    ASSERT_EQ(WaitFor(JT_START_SWO_TRACE, seen).status, JOB_STATUS_DONE) << AllMessages();
    EXPECT_TRUE(device->IsSWOTraceStarted());
    ASSERT_TRUE(RunUntil(*counter, 4));

    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSWOTraceAsync(), 0);
    r = WaitFor(JT_READ_SWO_TRACE, seen);
    ASSERT_EQ(r.status, JOB_STATUS_DONE) << AllMessages();
    // Fifteen bytes are three times "hello", the least that is accepted after the run.
    ASSERT_GE(r.result[0], 15);
    const std::string text(reinterpret_cast<const char*>(r.params[0].data()), size_t(r.result[0]));
    std::string expected;
    // The read may end inside a word, so the repeated text is built at least as long as what came
    // and then cut. For 17 bytes, four words give 20 characters, of which 17 are compared.
    while (expected.size() < text.size())
        expected += "hello";
    EXPECT_EQ(text, expected.substr(0, text.size()));
    // What was read has left the probe.
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSWOTraceAsync(), 0);
    r = WaitFor(JT_READ_SWO_TRACE, seen);
    EXPECT_EQ(r.status, JOB_STATUS_DONE);
    EXPECT_EQ(r.result[0], 0);
    EXPECT_TRUE(SawMessage("ReadSWOTrace: 0 bytes read"));

    DEVICE_JOB big = MakeJob(JT_READ_SWO_TRACE);
    big.Arg[1] = 5000;
    // The buffer has the full 5000 bytes, so the job fails for the size it requests and not for a
    // short buffer.
    ASSERT_EQ(AllocJobParam(&big, 0, 5000), 0);
    EXPECT_EQ(Run(big).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadSWOTrace: invalid read request size"));

    DEVICE_JOB stop = MakeJob(JT_STOP_SWO_TRACE);
    stop.Arg[0] = 1;
    EXPECT_EQ(Run(stop).status, JOB_STATUS_DONE);
    EXPECT_FALSE(device->IsSWOTraceStarted());
    seen = recorder->jobs.size();
    ASSERT_EQ(device->ReadSWOTraceAsync(), 0);
    EXPECT_EQ(WaitFor(JT_READ_SWO_TRACE, seen).status, JOB_STATUS_FAILED);
    EXPECT_TRUE(SawMessage("ReadSWOTrace: SWO trace not started"));
}
