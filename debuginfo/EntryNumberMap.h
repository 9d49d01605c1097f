#pragma once
// The entry store's index: from an entry index (ELF_EntryIndex) to the
// number of its EntryInfo. Open addressing over a power-of-two table of
// (index + 1, number) pairs kept at most three quarters full: eight bytes
// per record, where a number per byte of the sections took four bytes for
// every byte of debug information.
#include "foundation/Types.h"

#include <cstddef>

class EntryNumberMap {
public:
    EntryNumberMap() = default;
    ~EntryNumberMap();
    EntryNumberMap(const EntryNumberMap&) = delete;
    EntryNumberMap& operator=(const EntryNumberMap&) = delete;

    // Empties the map with room for about expected numbers before it first
    // grows; false when out of memory.
    bool reset(U64 expected);
    // Frees the table; the map is empty and holds no room.
    void release();

    // The number of index, or 0 when it has none.
    U32 find(U64 index) const;
    // Sets the number of an index that has none yet (number not 0); false
    // when out of memory or for an index the map cannot hold (the largest
    // U32 and beyond).
    bool insert(U64 index, U32 number);

    U32 count() const { return m_count; }
    size_t bytes() const { return m_capacity * sizeof(Pair); }

private:
    struct Pair {
        U32 key; // index + 1; 0: free
        U32 number;
    };
    static Pair* allocatePairs(size_t capacity);
    static void freePairs(Pair* pairs, size_t capacity);
    size_t slotOf(U32 key) const;
    bool grow();

    Pair* m_pairs = nullptr;
    size_t m_capacity = 0; // a power of two, or 0
    unsigned m_shift = 32;
    U32 m_count = 0;
};
