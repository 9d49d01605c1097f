#pragma once
// How many threads the load of a file's debug information spreads over, and
// the worker threads themselves. Whatever the count, the loaded database is
// the one a single thread builds: work is split by unit and merged in unit
// order.
#include <cstddef>
#include <functional>

// The count set last; 0 (the default) means one per processor the process
// may run on, at most eight.
void ELF_SetLoadThreadCount(int count);
// The count in effect, at least 1.
int ELF_LoadThreadCount();

// Runs work(worker, item) once for each of items, claimed in turn by up to
// workers threads (worker 0 the calling thread, which claims too), and
// returns when every item is done. A thread that starts only after every
// item is claimed (or cannot be started) is not waited for; it ends without
// calling work.
void ELF_RunClaimed(int workers, size_t items, const std::function<void(int worker, size_t item)>& work);
