#pragma once
// Spreads the pure reads of a database build step over the load threads.
// The items are cut into chunks in order; every chunk's results go to a slot
// of their own, which the caller merges in chunk order, so the step's outcome
// is the one a single thread reaches. The work must only read: the reader's
// caches and the database's tables are not for writing from several threads.
#include <cstddef>
#include <functional>

// The number of chunks count items make at chunkSize (the last may be
// shorter); at least 1 unless count is 0.
size_t BuildChunkCount(size_t count, size_t chunkSize);
// Runs work(chunk, begin, end) once for every chunk, on as many load threads
// as there are chunks (at most ELF_LoadThreadCount()), the calling thread
// among them; chunks are claimed in turn, so a thread that could not be
// started, or starts late, leaves no chunk undone. Returns when every chunk
// is done; a thread that claimed none is not waited for.
void RunBuildChunks(size_t count, size_t chunkSize,
                    const std::function<void(size_t chunk, size_t begin, size_t end)>& work);
// Runs side on a load thread of its own while the calling thread runs main,
// when the load may use more than one thread; else side, then main. The two
// must share nothing they write. Where the thread has not started side by
// the time main is done (or none could be had), side runs after main on the
// calling thread.
void RunBesideBuild(const std::function<void()>& side, const std::function<void()>& main);
