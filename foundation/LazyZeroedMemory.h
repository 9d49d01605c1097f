#pragma once
// Large, mostly untouched tables (value table pages, value store nodes) are
// mapped from the system zero-filled on demand: creating one costs no
// clearing, and freeing it gives the memory straight back.
#include <cstddef>

#include <sys/mman.h>

// Null when the mapping fails.
inline void* MapZeroed(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

inline void UnmapZeroed(void* p, size_t bytes)
{
    if (p)
        munmap(p, bytes);
}
