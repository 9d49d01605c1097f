#include "debuginfo/HugePageMemory.h"

#include <sys/mman.h>

#include <cstdint>

size_t dwarf::huge_rounded(size_t size)
{
    if (size == 0 || size > SIZE_MAX - HugePageSize)
        return 0;
    return (size + HugePageSize - 1) & ~(HugePageSize - 1);
}

void* dwarf::huge_alloc(size_t size)
{
    const size_t rounded = huge_rounded(size);
    if (rounded == 0 || rounded > SIZE_MAX - HugePageSize)
        return nullptr;
    // Mapped one huge page longer, then trimmed to an aligned start: only a
    // whole aligned 2 MiB range can be a huge page.
    const size_t mapped = rounded + HugePageSize;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HugePageSize - 1) & ~(uintptr_t{HugePageSize} - 1);
    const size_t head = aligned - start;
    if (head)
        munmap(raw, head);
    if (const size_t tail = mapped - head - rounded)
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    void* memory = reinterpret_cast<void*>(aligned);
    // Only advice: where the kernel has no huge pages the area still works.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void dwarf::huge_free(void* memory, size_t size)
{
    if (memory)
        munmap(memory, huge_rounded(size));
}
