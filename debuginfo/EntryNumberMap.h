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

    // The number of index, or 0 when it has none. Inline: the walk asks
    // for every entry.
    U32 find(U64 index) const
    {
        if (!m_pairs || index >= 0xFFFFFFFFu)
            return 0;
        const U32 key = static_cast<U32>(index) + 1;
        for (size_t i = slotOf(key);; i = (i + 1) & (m_capacity - 1)) {
            const Pair& p = m_pairs[i];
            if (p.key == key)
                return p.number;
            if (p.key == 0)
                return 0;
        }
    }
    // Asks the processor to fetch the pair's line of index ahead of a find
    // or insert: the walk knows the entries it will look up.
    void prefetch(U64 index) const
    {
        if (m_pairs && index < 0xFFFFFFFFu)
            __builtin_prefetch(&m_pairs[slotOf(static_cast<U32>(index) + 1)], 1);
    }
    // Sets the number of an index that has none yet (number not 0); false
    // when out of memory or for an index the map cannot hold (the largest
    // U32 and beyond).
    bool insert(U64 index, U32 number);

    U32 count() const { return m_count; }
    size_t bytes() const { return m_capacity * sizeof(Pair); }

    // Indices of one 64-byte stretch of the sections share a group of
    // eight pairs (one cache line), placed by the stretch's hash: a walk in
    // section order reads a line per stretch, not a random line per entry.
    static constexpr unsigned StretchBits = 6;
    static constexpr unsigned GroupBits = 3;

private:
    struct Pair {
        U32 key; // index + 1; 0: free
        U32 number;
    };
    static Pair* allocatePairs(size_t capacity);
    static void freePairs(Pair* pairs, size_t capacity);
    size_t slotOf(U32 key) const
    {
        // Fibonacci hashing of the stretch spreads neighbouring stretches
        // over the table; inside its group an index lies by its place in
        // the stretch.
        const U32 index = key - 1;
        const U32 stretch = index >> StretchBits;
        const size_t group = (stretch * 0x9E3779B1u) >> m_shift;
        const size_t inGroup = (index >> (StretchBits - GroupBits)) & ((1u << GroupBits) - 1);
        return (group << GroupBits | inGroup) & (m_capacity - 1);
    }
    bool grow();

    Pair* m_pairs = nullptr;
    size_t m_capacity = 0; // a power of two, or 0
    unsigned m_shift = 32;
    U32 m_count = 0;
};
