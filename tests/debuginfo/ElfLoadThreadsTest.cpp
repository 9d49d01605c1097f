// Items spread over the load threads: each is done once, by a worker the
// run names, before the run returns; also when one item is slow and when
// there are more workers than items.
#include "debuginfo/ElfLoadThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(ElfLoadThreads, EveryItemIsDoneOnceBeforeTheRunReturns)
{
    using namespace std::chrono_literals;
    struct Case {
        int workers;
        size_t items;
    };
    const Case cases[] = {{1, 5}, {4, 0}, {4, 1}, {4, 3}, {8, 64}, {3, 1000}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> done(c.items);
        std::atomic<int> badWorker{0};
        ELF_RunClaimed(c.workers, c.items, [&](int worker, size_t item) {
            if (worker < 0 || worker >= c.workers)
                ++badWorker;
            // The last item takes long: the run must still wait for it.
            if (item + 1 == c.items && c.items > 1)
                std::this_thread::sleep_for(5ms);
            ++done[item];
        });
        for (size_t i = 0; i < c.items; ++i)
            EXPECT_EQ(done[i].load(), 1) << c.workers << " workers, item " << i << " of " << c.items;
        EXPECT_EQ(badWorker.load(), 0);
    }
}
