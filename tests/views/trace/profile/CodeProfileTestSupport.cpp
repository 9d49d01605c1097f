/*
 * Runs firmware on a probe target until it halts at a breakpoint instruction, with instruction
 * trace on, and copies the fetched and not-executed counts into the execution counters.
 * ProfiledRun does the whole path for one firmware: load segments, open symbols, run, then read
 * counts for the code ranges a profile model collects. The symbols must be open before the ranges
 * are collected. It builds only with QUELT_CODEPROFILE_SIM defined.
 */
#include "tests/views/trace/profile/CodeProfileTestSupport.h"

#if defined(QUELT_CODEPROFILE_SIM)
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "tests/support/TestSupport.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/ExecutionCounters.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <vector>

namespace codeprofile_test {

void ApplyProbeStatistics(const QAddrRanges& ranges)
{
    std::vector<U64> pairs;
    std::vector<U64> fetched;
    std::vector<U64> skipped;
    U64 totalFetched = 0;
    U64 totalSkipped = 0;
    for (const CAddrRange& r : ranges) {
        // One slot per halfword; an odd last byte is dropped here and in the range end pushed
        // below, so size 0x11 gives 8 slots and an end of start + 0x10.
        const U64 slotCount = r.size / 2;
        // Two blocks, each the slots and then a total: with 8 slots there are 18 items, fetched in
        // 0-7, its total at 8, skipped in 9-16, its total at 17.
        std::vector<TRAXO_STRACE_INST_STAT> items(2 * slotCount + 2);
        const int n = TRAXO_STRACE_GetInstStats(items.data(), std::uint32_t(r.start), std::uint32_t(items.size()),
                                                sizeof(TRAXO_STRACE_INST_STAT),
                                                TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED);
        ASSERT_EQ(n, int(items.size()));
        pairs.push_back(r.start);
        pairs.push_back(r.start + 2 * slotCount);
        for (U64 i = 0; i < slotCount; ++i) {
            fetched.push_back(items[i].Cnt);
            skipped.push_back(items[slotCount + 1 + i].Cnt);
        }
        // Each range's reading replaces the one before, so the last range's totals are passed on.
        totalFetched = items[slotCount].Cnt;
        totalSkipped = items[2 * slotCount + 1].Cnt;
    }
    ASSERT_TRUE(ApplyInstStatisticsRanges(U32(ranges.size()), pairs.data(), fetched.size(), totalFetched,
                                          totalSkipped, fetched.data(), skipped.data()));
}

void ProfileProbeFixture::RunToBreak(const char* device, const std::vector<probe_test::Segment>& segments)
{
    ConnectTo(device);
    // A failed ASSERT in ConnectTo returns only from ConnectTo, so the failure has to be checked
    // here.
    ASSERT_FALSE(HasFatalFailure());
    Download(segments);
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    // Tracing starts between reset and go, so the run is counted from its first instruction.
    ASSERT_EQ(TRAXO_STRACE_Start(), 0);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(probe_test::WaitHalted());
    EXPECT_EQ(TRAXO_GetHaltReason(nullptr), TRAXO_HALT_REASON_BKPT_INSN);
}

void ProfileProbeFixture::OpenAndRunToBreak(const QString& elf, U32 core, const char* device,
                                            std::unique_ptr<core_test::FirmwareSession>& session)
{
    const std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
    ASSERT_FALSE(segments.empty());
    session = std::make_unique<core_test::FirmwareSession>(elf, core);
    ASSERT_TRUE(session->ok());
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    ClearInstructionCaches();
    RunToBreak(device, segments);
}

void ProfiledRun::SetUp()
{
    elf = qtest_support::firmwarePath(QStringLiteral("cm3_profile.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_profile.elf not built (no cross compiler)";
    const std::vector<probe_test::Segment> segments = probe_test::LoadSegments(elf);
    ASSERT_FALSE(segments.empty());
    session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
    ASSERT_TRUE(session->ok());
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    ClearInstructionCaches();
    ResetExecutionCounters();
    RunToBreak("QUELT_SIM_CM3", segments);
    ASSERT_FALSE(HasFatalFailure());
    CCodeProfileDataModel ranges;
    ranges.CollectCodeRanges();
    ApplyProbeStatistics(ranges.CodeRanges());
}

// Also runs after a skipped SetUp, when session is still null; reset() accepts that.
void ProfiledRun::TearDown()
{
    TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
    ProbeFixture::TearDown();
    CloseProgramSymbols();
    ResetExecutionCounters();
    ClearInstructionCaches();
    session.reset();
}

} // namespace codeprofile_test
#endif
