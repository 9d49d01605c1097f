#include "debuginfo/HugePageMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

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
    huge_advise(memory, rounded);
    return memory;
}

void dwarf::huge_advise(const void* data, size_t bytes)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + HugePageSize - 1) & ~(uintptr_t{HugePageSize} - 1);
    const uintptr_t end = (start + bytes) & ~(uintptr_t{HugePageSize} - 1);
    // Only advice: where the kernel has no huge pages the memory still works.
    if (data && end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void dwarf::huge_free(void* memory, size_t size)
{
    if (memory)
        munmap(memory, huge_rounded(size));
}

namespace {
std::mutex g_pieceMutex;
void* g_sparePiece = nullptr; // the second half of the last huge page
} // namespace

void* dwarf::huge_piece_alloc()
{
    {
        const std::lock_guard<std::mutex> lock(g_pieceMutex);
        if (void* piece = g_sparePiece) {
            g_sparePiece = nullptr;
            return piece;
        }
    }
    auto* page = static_cast<char*>(huge_alloc(HugePageSize));
    if (!page)
        return nullptr;
    const std::lock_guard<std::mutex> lock(g_pieceMutex);
    if (g_sparePiece) {
        // Another thread left a half meanwhile; this page's second half
        // goes back to the system.
        munmap(page + HugePieceSize, HugePieceSize);
    } else {
        g_sparePiece = page + HugePieceSize;
    }
    return page;
}

void dwarf::huge_piece_free(void* piece)
{
    if (piece)
        munmap(piece, HugePieceSize);
}
