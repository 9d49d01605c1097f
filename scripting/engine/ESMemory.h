// The engine's own memory, counted: pool records, property tables and their
// indexes, names with their texts, and the code of closures. While an
// evaluation runs, an allocation that would take the count beyond the cap
// fails as if the machine had run out (std::bad_alloc), and the evaluation
// ends with the script error "out of memory"; a plug-in that allocates
// without end meets that long before the machine runs out. Outside
// evaluations (the host reading results) nothing is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// The cap unless set: the smaller of 1 GiB and a quarter of the machine's
// physical memory.
int64_t ESDefaultMemoryLimit();
int64_t ESMemoryLimit();
// 0 or less restores the default.
void ESSetMemoryLimit(int64_t bytes);

// Bytes counted now, and the most counted since the last reset of the peak.
int64_t ESMemoryInUse();
int64_t ESMemoryPeak();
void ESResetMemoryPeak();

// Counts bytes about to be allocated; std::bad_alloc when they do not fit
// under the cap during an evaluation.
void ESMemoryTake(size_t bytes);
// Counts bytes given back.
void ESMemoryGive(size_t bytes) noexcept;

// Set once the count has grown enough since the last collection that one
// is worth its walk, or when the cap refused an allocation; read between
// instructions, so a plain flag.
extern bool ESMemoryCollectionWanted;
// Told after a collection: the next one is wanted once the count has grown
// by as much again as it holds now (at least a few MiB), but before half
// the room left under the cap is taken.
void ESMemoryCollected();
// The flag, the count at or past the point of the next collection, or
// little room left under the cap (less than an eighth of the count, at
// least a MiB): an evaluation that starts with the memory nearly full
// collects first, since one step of it (a table that doubles) may need
// more than what is left.
bool ESMemoryCollectionDue();

// While one lives, the cap refuses nothing: the engine making the error
// object of an exhausted evaluation.
class ESMemoryGrace {
public:
    ESMemoryGrace();
    ~ESMemoryGrace();
    ESMemoryGrace(const ESMemoryGrace&) = delete;
    ESMemoryGrace& operator=(const ESMemoryGrace&) = delete;
};

// An allocator for the engine's containers that counts what they hold.
template <class T>
struct ESCountingAllocator {
    using value_type = T;
    ESCountingAllocator() noexcept = default;
    template <class U>
    ESCountingAllocator(const ESCountingAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        ESMemoryTake(n * sizeof(T));
        try {
            return std::allocator<T>().allocate(n);
        } catch (...) {
            ESMemoryGive(n * sizeof(T));
            throw;
        }
    }
    void deallocate(T* p, size_t n) noexcept
    {
        std::allocator<T>().deallocate(p, n);
        ESMemoryGive(n * sizeof(T));
    }
    template <class U>
    bool operator==(const ESCountingAllocator<U>&) const noexcept
    {
        return true;
    }
};
