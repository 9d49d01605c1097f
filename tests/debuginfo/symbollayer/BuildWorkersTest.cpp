// A build step spread over the load threads does every chunk once, under
// the caller's program, and returns only when all are done: also when a
// chunk or the side step is slow, and whichever thread gets to it first.
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
struct BuildThreadsRestore {
    ~BuildThreadsRestore() { ELF_SetLoadThreadCount(0); }
};
} // namespace

TEST(BuildWorkers, EveryChunkRunsOnceUnderTheCallersProgramBeforeTheStepReturns)
{
    using namespace std::chrono_literals;
    const BuildThreadsRestore restore;
    auto program = std::make_shared<ProgramDatabase>();
    const ProgramDatabaseScope scope(program);
    struct Case {
        size_t count;
        size_t chunkSize;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {1000, 7}, {3000, 1024}};
    for (const int threads : {1, 2, 4, 8}) {
        ELF_SetLoadThreadCount(threads);
        for (const Case& c : cases) {
            const size_t chunks = BuildChunkCount(c.count, c.chunkSize);
            std::vector<std::atomic<int>> runs(chunks);
            std::vector<std::atomic<int>> finished(chunks);
            std::atomic<int> otherProgram{0};
            std::mutex covered;
            std::vector<char> item(c.count, 0);
            RunBuildChunks(c.count, c.chunkSize, [&](size_t chunk, size_t begin, size_t end) {
                ++runs[chunk];
                if (ProgramDatabase::InForceShared() != program)
                    ++otherProgram;
                // The last chunk takes long: the step must still wait for it.
                if (chunk + 1 == chunks && chunks > 1)
                    std::this_thread::sleep_for(5ms);
                {
                    const std::lock_guard<std::mutex> lock(covered);
                    for (size_t i = begin; i < end; ++i)
                        ++item[i];
                }
                ++finished[chunk];
            });
            SCOPED_TRACE(testing::Message() << threads << " threads, " << c.count << " items by " << c.chunkSize);
            for (size_t k = 0; k < chunks; ++k) {
                EXPECT_EQ(runs[k].load(), 1) << "chunk " << k;
                EXPECT_EQ(finished[k].load(), 1) << "chunk " << k;
            }
            EXPECT_EQ(std::count(item.begin(), item.end(), 1), static_cast<std::ptrdiff_t>(c.count));
            EXPECT_EQ(otherProgram.load(), 0);
        }
    }
}

TEST(BuildWorkers, TheSideStepIsDoneWhenTheStepReturnsWhicheverThreadRanIt)
{
    using namespace std::chrono_literals;
    const BuildThreadsRestore restore;
    auto program = std::make_shared<ProgramDatabase>();
    const ProgramDatabaseScope scope(program);
    // A slow side step, which its own thread runs; a slow main part, after
    // which the side step is long done; and neither slow.
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> timings[] = {
        {20ms, 0ms}, {0ms, 20ms}, {0ms, 0ms}};
    for (const int threads : {1, 2, 4}) {
        ELF_SetLoadThreadCount(threads);
        for (const auto& timing : timings) {
            const std::chrono::milliseconds sideTakes = timing.first;
            const std::chrono::milliseconds mainTakes = timing.second;
            std::atomic<int> sideRuns{0}, mainRuns{0}, otherProgram{0};
            std::atomic<bool> sideFinished{false};
            RunBesideBuild(
                [&] {
                    ++sideRuns;
                    if (ProgramDatabase::InForceShared() != program)
                        ++otherProgram;
                    std::this_thread::sleep_for(sideTakes);
                    sideFinished = true;
                },
                [&] {
                    ++mainRuns;
                    std::this_thread::sleep_for(mainTakes);
                });
            SCOPED_TRACE(testing::Message() << threads << " threads, side " << sideTakes.count() << " ms, main "
                                            << mainTakes.count() << " ms");
            EXPECT_EQ(sideRuns.load(), 1);
            EXPECT_EQ(mainRuns.load(), 1);
            EXPECT_TRUE(sideFinished.load());
            EXPECT_EQ(otherProgram.load(), 0);
        }
    }
}
