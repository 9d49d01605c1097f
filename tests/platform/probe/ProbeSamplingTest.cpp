// High-speed sampling (KVB) and power trace on simulated time: samples of a
// counting loop whose rate the simulated clock predicts exactly, and the
// refusals of both set-ups.
#include "tests/platform/probe/ProbeTestSupport.h"

#include <cstring>
#include <vector>

using namespace probe_test;

namespace {

constexpr std::uint32_t kSamplingCm3Clock = 25000000u;

// Only the difference between two readings is used, so it does not matter where the count starts.
std::uint64_t SamplingCycles()
{
    TRAXO_STRACE_INFO info{};
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(TRAXO_STRACE_GetInfo(&info), 0);
    return info.Cycles;
}

TRAXO_KVB_BLOCK Block(std::uint32_t addr, std::uint32_t size)
{
    TRAXO_KVB_BLOCK b{};
    b.Addr = addr;
    b.NumBytes = size;
    return b;
}

class ProbeSampling : public ProbeFixture {
protected:
    void SetUp() override
    {
        ConnectTo("QUELT_SIM_CM3");
        // The loop: one count every 3 instructions (adds, str, b), so
        // 25 MHz make 8,333,333 counts a second.
        LoadAndReset(0, CortexMCountingLoop());
    }

    // Runs until the counter reaches `count`, then halts; the cycles spent.
    std::uint64_t RunUntil(std::uint32_t count)
    {
        // Both readings are taken with the core halted, so the difference covers exactly this run.
        // The wait polls in real time and the core runs on past `count` before it stops: work with
        // the returned cycles, not with 3 * count.
        const std::uint64_t start = SamplingCycles();
        TRAXOARM_GoEx(0, 0);
        EXPECT_TRUE(WaitWordAtLeast(kCounterAddr, count));
        EXPECT_EQ(TRAXOARM_Halt(), 0);
        return SamplingCycles() - start;
    }
};

} // namespace

TEST_F(ProbeSampling, KvbFollowsSimulatedTime)
{
    // The counter, and a block nothing can read (zeros).
    const TRAXO_KVB_BLOCK blocks[2] = {Block(kCounterAddr, 4), Block(0x30000000u, 2)};
    constexpr int kIntervalUs = 10; // 250 cycles: 83 or 84 counts
    // Sampling starts while the core is still halted, so the records cover the whole run whose
    // cycles RunUntil returns.
    ASSERT_EQ(TRAXO_KVB_Start(blocks, 2, kIntervalUs, 0), 0);
    const std::uint64_t spent = RunUntil(200000);

    // A record is the time stamp in microseconds, then the bytes of each block in the order given,
    // without padding.
    constexpr std::uint32_t kRecord = 4 + 4 + 2;
    std::vector<std::uint8_t> data(1 << 20);
    // Whole records only.
    EXPECT_EQ(TRAXO_KVB_Read(data.data(), kRecord + 3), int(kRecord));
    const int n = TRAXO_KVB_Read(data.data(), std::uint32_t(data.size()));
    ASSERT_GT(n, 0);
    ASSERT_EQ(n % kRecord, 0);
    const std::size_t records = 1 + std::size_t(n) / kRecord; // the first was read above
    // 10 us are 250 cycles, so a run of 600,000 cycles gives 2,400 records. The checks allow one
    // either way for the two ends of the run.
    const std::uint64_t expected = spent / (std::uint64_t(kIntervalUs) * kSamplingCm3Clock / 1000000u);
    EXPECT_GE(records + 1, expected);
    EXPECT_LE(records, expected + 1);

    std::uint32_t lastStamp = 0;
    std::uint32_t lastValue = 0;
    for (int i = 0; i < n / int(kRecord); ++i) {
        const std::uint8_t* rec = data.data() + std::size_t(i) * kRecord;
        std::uint32_t stamp = 0;
        std::uint32_t value = 0;
        // Preset to ones, so that the zeros must come from the record.
        std::uint16_t unreadable = 0xFFFF;
        // Copied, because records are 10 bytes long and their fields do not stay aligned.
        std::memcpy(&stamp, rec, 4);
        std::memcpy(&value, rec + 4, 4);
        std::memcpy(&unreadable, rec + 8, 2);
        EXPECT_EQ(unreadable, 0u);
        if (i > 0) {
            ASSERT_EQ(stamp - lastStamp, std::uint32_t(kIntervalUs)) << "record " << i;
            // 250 cycles hold 83 1/3 passes of the loop, so the number of stores between two
            // samples varies by one.
            const std::uint32_t delta = value - lastValue;
            ASSERT_TRUE(delta == 83 || delta == 84) << "record " << i << ": " << delta;
        }
        lastStamp = stamp;
        lastValue = value;
    }
    // Halted, simulated time stands still: nothing more arrives.
    EXPECT_EQ(TRAXO_KVB_Read(data.data(), std::uint32_t(data.size())), 0);
    EXPECT_EQ(TRAXO_KVB_Stop(), 0);
    EXPECT_LT(TRAXO_KVB_Stop(), 0);
}

// The probe's samples of a watched word are not the core's reads: a read
// event on the counter, which the loop only writes, never halts.
TEST_F(ProbeSampling, SamplesDoNotHitDataEvents)
{
    // Matches a read of any size and value at the counter, so a sampler read that counted as the
    // core's would halt the run before RunUntil asks for it.
    const TRAXOARM_DATA_EVENT ev =
        DataEventRecord(kCounterAddr, 0, TRAXOARM_EVENT_ACCESS_R, TRAXOARM_EVENT_ACCESS_MASK_SIZE);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    const TRAXO_KVB_BLOCK block = Block(kCounterAddr, 4);
    ASSERT_EQ(TRAXO_KVB_Start(&block, 1, 10, 0), 0);
    RunUntil(20000);
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_REQUEST);
    std::vector<std::uint8_t> data(1 << 16);
    // Without samples the zero hit count below would prove nothing.
    EXPECT_GT(TRAXO_KVB_Read(data.data(), std::uint32_t(data.size())), 0);
    TRAXOARM_WP_INFO wi{};
    wi.SizeOfStruct = sizeof wi;
    ASSERT_EQ(TRAXOARM_GetWPInfoEx(0, &wi), 1);
    EXPECT_EQ(wi.HitCount, 0u);
    EXPECT_EQ(TRAXO_KVB_Stop(), 0);
}

TEST_F(ProbeSampling, KvbRefusals)
{
    // One entry more than allowed. Each call's count says how many it uses, so this vector serves
    // the too long, the one-block and the full list.
    std::vector<TRAXO_KVB_BLOCK> blocks(TRAXO_KVB_MAX_BLOCKS + 1, Block(kCounterAddr, 4));
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), TRAXO_KVB_MAX_BLOCKS + 1, 100, 0), TRAXO_KVB_ERR_TOO_MANY_BLOCKS);
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), 1, 100, 2), TRAXO_KVB_ERR_GENERIC);
    EXPECT_EQ(TRAXO_KVB_Start(nullptr, 1, 100, 0), TRAXO_KVB_ERR_GENERIC);
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), 0, 100, 0), TRAXO_KVB_ERR_GENERIC);
    // Only two blocks, but 80,000 bytes of data in every record.
    const TRAXO_KVB_BLOCK huge[2] = {Block(0x20000000u, 40000), Block(0x20000000u, 40000)};
    EXPECT_EQ(TRAXO_KVB_Start(huge, 2, 100, 0), TRAXO_KVB_ERR_NO_MEMORY);
    ASSERT_EQ(Exec("SimBMALevel=0"), "");
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), 1, 100, 0), TRAXO_KVB_ERR_NOT_SUPPORTED);
    // Switched back, or the valid start below would be refused as well.
    ASSERT_EQ(Exec("SimBMALevel=1"), "");
    // 511 blocks are fine; a second start is not.
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), TRAXO_KVB_MAX_BLOCKS, -5, 0), 0);
    // The same arguments without a running session would be valid; the session started above is
    // what refuses them.
    EXPECT_EQ(TRAXO_KVB_Start(blocks.data(), 1, 100, 0), TRAXO_KVB_ERR_GENERIC);
    EXPECT_LT(TRAXO_KVB_Read(nullptr, 16), 0);
    EXPECT_EQ(TRAXO_KVB_Stop(), 0);
}

// Goes from the capabilities through refused and rounded set-ups to two captures, one in
// microamperes and one in milliamperes. All steps share `setup`, so each must set again the fields
// that an earlier step spoiled.
TEST_F(ProbeSampling, PowerSamplesAtTheChosenRate)
{
    TRAXO_POWERTRACE_CAPS caps{};
    caps.SizeOfStruct = sizeof caps;
    ASSERT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_GET_CAPS, nullptr, &caps), 0);
    EXPECT_EQ(caps.ChannelMask, TRAXO_POWERTRACE_CHANNELS);
    EXPECT_EQ(caps.Flags, TRAXO_POWERTRACE_CAP_MICROAMPS);
    caps.SizeOfStruct = 8;
    EXPECT_LT(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_GET_CAPS, nullptr, &caps), 0);

    // No set-up yet.
    EXPECT_LT(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_START, nullptr, nullptr), 0);

    TRAXO_POWERTRACE_SETUP setup{};
    setup.SizeOfStruct = sizeof setup;
    setup.ChannelMask = 1;
    setup.RefSelect = 2;
    setup.RefValue = 1;
    struct Rate {
        std::uint32_t asked;
        int chosen;
    };
    // Whole cycles per sample at 25 MHz; at most 1 MHz.
    for (const Rate r : {Rate{3, 3}, Rate{30000, 30012}, Rate{7000000, 1000000}, Rate{0, -1}}) {
        setup.SampleFreq = r.asked;
        // The rate returned comes from whole cycles: 25,000,000 / 30,000 is 833.3, cut to 833, and
        // 25,000,000 / 833 gives 30,012. 7 MHz is capped and 0 is refused.
        EXPECT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_SETUP, &setup, nullptr), r.chosen) << r.asked;
    }
    setup.SampleFreq = 10000;
    setup.ChannelMask = 2;
    EXPECT_LT(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_SETUP, &setup, nullptr), 0);

    for (const bool microamps : {true, false}) {
        SCOPED_TRACE(microamps ? "uA" : "mA");
        setup.ChannelMask = 1;
        setup.Flags = microamps ? TRAXO_POWERTRACE_CAP_MICROAMPS : 0u;
        ASSERT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_SETUP, &setup, nullptr), 10000);
        ASSERT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_FLUSH, nullptr, nullptr), 0);
        ASSERT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_START, nullptr, nullptr), 0);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
        // RAM may still hold the first capture's count of 100,000 or more, on which RunUntil would
        // stop at once.
        ASSERT_EQ(TRAXOARM_WriteU32(kCounterAddr, 0), 0);
        const std::uint64_t spent = RunUntil(100000);
        ASSERT_EQ(TRAXO_POWERTRACE_Control(TRAXO_POWERTRACE_CMD_STOP, nullptr, nullptr), 0);

        std::vector<std::uint64_t> samples(10000);
        const int n = TRAXO_POWERTRACE_Read(samples.data(), std::uint32_t(samples.size()));
        // 2,500 cycles a sample: the 300,000 cycles of 100,000 counts make 120 samples.
        const std::uint64_t expected = spent / (kSamplingCm3Clock / 10000u);
        ASSERT_GT(n, 10);
        EXPECT_GE(std::uint64_t(n) + 1, expected);
        EXPECT_LE(std::uint64_t(n), expected + 1);
        // One memory access in three instructions.
        const std::uint32_t ua = TRAXO_POWERTRACE_BASE_UA + TRAXO_POWERTRACE_MEMORY_UA / 3;
        for (int i = 1; i < n; ++i) {
            // The low word of a sample is its time stamp, the high word the current. At 10 kHz
            // samples lie 100 us apart.
            ASSERT_EQ(std::uint32_t(samples[i]) - std::uint32_t(samples[i - 1]), 100u) << i; // microseconds
            ASSERT_EQ(std::uint32_t(samples[i] >> 32), microamps ? ua : ua / 1000u) << i;
        }
        EXPECT_EQ(TRAXO_POWERTRACE_Read(samples.data(), 10), 0);
    }
    EXPECT_LT(TRAXO_POWERTRACE_Read(nullptr, 10), 0);
    EXPECT_LT(TRAXO_POWERTRACE_Control(9, nullptr, nullptr), 0);
}
