#pragma once
// How many threads the load of a file's debug information spreads over, and
// the worker threads themselves. Whatever the count, the loaded database is
// the one a single thread builds: work is split by unit and merged in unit
// order.
#include <functional>

// The count set last; 0 (the default) means one per processor the process
// may run on, at most four.
void ELF_SetLoadThreadCount(int count);
// The count in effect, at least 1.
int ELF_LoadThreadCount();

// Runs work(worker) on workers threads (worker 0 on the calling thread)
// and returns when all are done.
void ELF_RunOnWorkers(int workers, const std::function<void(int worker)>& work);
