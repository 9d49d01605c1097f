#pragma once
// Large zeroed areas straight from the system, aligned to and sized in
// 2 MiB, with the kernel asked to back them with huge pages. The readers
// touch tens of megabytes while a program opens (the file image, the entry
// table, the arena's blocks); in 4 KiB pages every first touch is a page
// fault and most reads miss the address cache, which cost more than the
// parsing itself.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace dwarf {
constexpr size_t HugePageSize = size_t{2} << 20;

// size rounded up to whole huge pages, or 0 when that overflows.
size_t huge_rounded(size_t size);
// Zeroed memory of huge_rounded(size) bytes, or null (size 0, no memory).
void* huge_alloc(size_t size);
// Gives back what huge_alloc(size) returned; null is fine.
void huge_free(void* memory, size_t size);
// Asks the kernel to back the whole huge pages inside [data, data + bytes)
// with huge pages, for memory from elsewhere (a vector's reserve) that is
// about to be written once; only advice: the system may decline.
void huge_advise(const void* data, size_t bytes);

// A container allocator that takes areas of half a huge page or more from
// huge_alloc and smaller ones from the heap: a large buffer written once
// costs a fault per huge page instead of one per 4 KiB page.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }
    static bool huge(size_t n) { return n * sizeof(T) >= HugePageSize / 2; }
    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = huge(n) ? huge_alloc(n * sizeof(T)) : std::malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (huge(n))
            huge_free(p, n * sizeof(T));
        else
            std::free(p);
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Zeroed pieces of HugePieceSize bytes, two to a huge page: the halves go
// to whichever caller asks next (any thread), so that many small arenas
// leave at most one half unused between them. Each piece is given back on
// its own.
constexpr size_t HugePieceSize = HugePageSize / 2;
void* huge_piece_alloc();
void huge_piece_free(void* piece);
} // namespace dwarf
