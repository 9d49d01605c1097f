#include "debuginfo/symbollayer/BuildWorkers.h"

#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

size_t BuildChunkCount(size_t count, size_t chunkSize)
{
    chunkSize = std::max<size_t>(chunkSize, 1);
    return count / chunkSize + (count % chunkSize != 0 ? 1 : 0);
}

namespace {
// What a build step's helper threads share with the caller. A helper may
// start only after the caller has run every chunk itself and gone on (a
// thread of a busy virtual machine can take milliseconds to start): the
// caller waits only for helpers that have claimed work, and a late helper
// touches nothing but this, which it keeps alive. The pointers lead to the
// caller's objects and are followed only by a helper counted in inside.
struct ChunkRun {
    std::atomic<size_t> next{0};
    std::atomic<int> inside{0}; // helpers that may still claim or run a chunk
    size_t count = 0;
    size_t chunkSize = 1;
    size_t chunks = 0;
    const std::function<void(size_t, size_t, size_t)>* work = nullptr;
    const std::shared_ptr<ProgramDatabase>* program = nullptr;

    void runChunk(size_t c) const { (*work)(c, c * chunkSize, std::min(count, (c + 1) * chunkSize)); }
};

void leave(std::atomic<int>& inside)
{
    if (inside.fetch_sub(1) == 1)
        inside.notify_all();
}

void waitUntilNoneInside(const std::atomic<int>& inside)
{
    for (int n = inside.load(); n != 0; n = inside.load())
        inside.wait(n);
}

// Starts a detached helper running body(); false when no thread can be had.
template <typename Body>
bool startHelper(Body body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

void RunBuildChunks(size_t count, size_t chunkSize,
                    const std::function<void(size_t chunk, size_t begin, size_t end)>& work)
{
    chunkSize = std::max<size_t>(chunkSize, 1);
    const size_t chunks = BuildChunkCount(count, chunkSize);
    const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(ELF_LoadThreadCount()), chunks));
    if (workers <= 1) {
        for (size_t c = 0; c < chunks; ++c)
            work(c, c * chunkSize, std::min(count, (c + 1) * chunkSize));
        return;
    }
    // The load threads build the program the caller builds, which need not
    // be the current one.
    const std::shared_ptr<ProgramDatabase> program = ProgramDatabase::InForceShared();
    auto run = std::make_shared<ChunkRun>();
    run->count = count;
    run->chunkSize = chunkSize;
    run->chunks = chunks;
    run->work = &work;
    run->program = &program;
    for (int w = 1; w < workers; ++w) {
        const bool started = startHelper([run] {
            // Counted before the claim, so that the caller never leaves
            // while a claimed chunk is still to run.
            ++run->inside;
            size_t c = run->next++;
            if (c < run->chunks) {
                const ProgramDatabaseScope scope(*run->program);
                do
                    run->runChunk(c);
                while ((c = run->next++) < run->chunks);
            }
            leave(run->inside);
        });
        if (!started)
            break; // the threads there are share the chunks
    }
    for (size_t c = run->next++; c < chunks; c = run->next++)
        run->runChunk(c);
    waitUntilNoneInside(run->inside);
}

namespace {
struct BesideRun {
    enum : int { Unclaimed, OnHelper, Done, OnCaller };
    std::atomic<int> state{Unclaimed};
    const std::function<void()>* side = nullptr;
    const std::shared_ptr<ProgramDatabase>* program = nullptr;
};
} // namespace

void RunBesideBuild(const std::function<void()>& side, const std::function<void()>& main)
{
    if (ELF_LoadThreadCount() <= 1) {
        side();
        main();
        return;
    }
    const std::shared_ptr<ProgramDatabase> program = ProgramDatabase::InForceShared();
    auto run = std::make_shared<BesideRun>();
    run->side = &side;
    run->program = &program;
    startHelper([run] {
        int unclaimed = BesideRun::Unclaimed;
        if (!run->state.compare_exchange_strong(unclaimed, BesideRun::OnHelper))
            return;
        {
            const ProgramDatabaseScope scope(*run->program);
            (*run->side)();
        }
        run->state = BesideRun::Done;
        run->state.notify_all();
    });
    main();
    // A helper that has not started yet leaves side to the caller.
    int unclaimed = BesideRun::Unclaimed;
    if (run->state.compare_exchange_strong(unclaimed, BesideRun::OnCaller)) {
        side();
        return;
    }
    for (int s = run->state.load(); s != BesideRun::Done; s = run->state.load())
        run->state.wait(s);
}
