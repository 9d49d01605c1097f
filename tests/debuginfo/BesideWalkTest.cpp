// A step run beside the walk: where it runs, when its reports reach the sink,
// and who owns its memory afterwards, on one thread and on several.
#include "debuginfo/BesideWalk.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfLoadThreads.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {
std::vector<I32> g_besideCodes;

void keepBesideCode(const ELF_ERROR_REPORT* r)
{
    g_besideCodes.push_back(r->code);
}

struct BesideSinkScope {
    BesideSinkScope()
    {
        g_besideCodes.clear();
        ELF_SetErrorSink(keepBesideCode);
    }
    ~BesideSinkScope()
    {
        ELF_SetErrorSink(nullptr);
        ELF_SetLoadThreadCount(0);
    }
};

// The step a test runs: a report and an allocation that the file's arena
// must end up owning.
struct Step {
    std::atomic<int> runs{0};
    void* memory = nullptr;
    void operator()(DwarfArena* fileArena)
    {
        memory = dwarf::calloc_mem(fileArena, 4000);
        ELF_ReportWarning(ELF_ERR_MACROS);
        ++runs;
    }
};
} // namespace

TEST(BesideWalk, ReportsWaitForTheJoinAndMemoryGoesToTheFile)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const BesideSinkScope sink;
        ELF_SetLoadThreadCount(threads);
        DwarfArena fileArena;
        Step step;
        BesideWalk beside(&fileArena, [&] { step(&fileArena); });
        EXPECT_EQ(beside.runsBeside(), threads > 1);
        // What the caller raises meanwhile comes first, as it did when the
        // step ran at the join.
        ELF_ReportWarning(ELF_ERR_COMPILE_UNIT);
        if (threads == 1)
            EXPECT_EQ(step.runs, 0) << "with one thread the step waits for the join";
        beside.finish();
        EXPECT_EQ(step.runs, 1);
        EXPECT_EQ(g_besideCodes, (std::vector<I32>{ELF_ERR_COMPILE_UNIT, ELF_ERR_MACROS}));
        ASSERT_NE(step.memory, nullptr);
        EXPECT_GE(fileArena.bytesAllocated(), 4000u);
        EXPECT_EQ(fileArena.blockCount(), 1u);
        // Once only.
        beside.finish();
        EXPECT_EQ(step.runs, 1);
        EXPECT_EQ(g_besideCodes.size(), 2u);
    }
}

// A load that gives up before the join: the step's reports are dropped, its
// memory is still the file's, and with one thread it never ran.
TEST(BesideWalk, NoJoinDropsTheReports)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const BesideSinkScope sink;
        ELF_SetLoadThreadCount(threads);
        DwarfArena fileArena;
        Step step;
        {
            BesideWalk beside(&fileArena, [&] { step(&fileArena); });
        }
        EXPECT_EQ(step.runs, threads > 1 ? 1 : 0);
        EXPECT_TRUE(g_besideCodes.empty());
        EXPECT_EQ(fileArena.bytesAllocated() >= 4000u, threads > 1);
    }
}
