#include "debuginfo/symbollayer/BuildWorkers.h"

#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

size_t BuildChunkCount(size_t count, size_t chunkSize)
{
    chunkSize = std::max<size_t>(chunkSize, 1);
    return count / chunkSize + (count % chunkSize != 0 ? 1 : 0);
}

void RunBuildChunks(size_t count, size_t chunkSize,
                    const std::function<void(size_t chunk, size_t begin, size_t end)>& work)
{
    chunkSize = std::max<size_t>(chunkSize, 1);
    const size_t chunks = BuildChunkCount(count, chunkSize);
    // The load threads build the program the caller builds, which need not
    // be the current one; the caller holds it while they run.
    const std::shared_ptr<ProgramDatabase> program = ProgramDatabase::InForceShared();
    ELF_RunClaimed(ELF_LoadThreadCount(), chunks, [&](int worker, size_t chunk) {
        std::optional<ProgramDatabaseScope> scope;
        if (worker != 0)
            scope.emplace(program);
        work(chunk, chunk * chunkSize, std::min(count, (chunk + 1) * chunkSize));
    });
}

namespace {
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
