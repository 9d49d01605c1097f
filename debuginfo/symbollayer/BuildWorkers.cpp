#include "debuginfo/symbollayer/BuildWorkers.h"

#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"

#include <algorithm>
#include <atomic>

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
    const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(ELF_LoadThreadCount()), chunks));
    std::atomic<size_t> next{0};
    // The load threads build the program the caller builds, which need not
    // be the current one.
    const std::shared_ptr<ProgramDatabase> program = ProgramDatabase::InForceShared();
    const auto drain = [&](int) {
        const ProgramDatabaseScope scope(program);
        for (size_t c = next++; c < chunks; c = next++)
            work(c, c * chunkSize, std::min(count, (c + 1) * chunkSize));
    };
    if (workers <= 1)
        drain(0);
    else
        ELF_RunOnWorkers(workers, drain);
}

void RunBesideBuild(const std::function<void()>& side, const std::function<void()>& main)
{
    if (ELF_LoadThreadCount() <= 1) {
        side();
        main();
        return;
    }
    std::atomic<bool> sideDone{false};
    const std::shared_ptr<ProgramDatabase> program = ProgramDatabase::InForceShared();
    ELF_RunOnWorkers(2, [&](int worker) {
        const ProgramDatabaseScope scope(program);
        if (worker == 0) {
            main();
        } else {
            side();
            sideDone = true;
        }
    });
    if (!sideDone)
        side();
}
