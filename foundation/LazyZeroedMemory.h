#pragma once
// Large, mostly untouched tables (value table pages, value store nodes) are
// mapped from the system zero-filled on demand: creating one costs no
// clearing, and freeing it gives the memory straight back.
#include <cstddef>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUELT_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELT_LEAK_CHECKER 1
#endif
#endif
#ifdef QUELT_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

// Null when the mapping fails.
inline void* MapZeroed(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef QUELT_LEAK_CHECKER
    // The leak checker scans only memory it handed out: the tables hold the
    // only pointers to some heap blocks, which it would otherwise report.
    __lsan_register_root_region(p, bytes);
#endif
    return p;
}

inline void UnmapZeroed(void* p, size_t bytes)
{
    if (!p)
        return;
#ifdef QUELT_LEAK_CHECKER
    __lsan_unregister_root_region(p, bytes);
#endif
    munmap(p, bytes);
}
