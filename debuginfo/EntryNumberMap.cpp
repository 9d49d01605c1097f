/*
 * Hash table from a 32-bit index to a nonzero number, using open addressing with linear probing.
 * Keys are stored as index + 1, so a zero key marks an empty slot and new tables must start
 * zeroed. Capacity is a power of two, which lets probes wrap with a mask, and m_shift drops by one
 * with each doubling to stay in step with it.
 */
#include "debuginfo/EntryNumberMap.h"

#include "debuginfo/HugePageMemory.h"

#include <cstdlib>

namespace {
constexpr size_t MinimumCapacity = 1024;
}

EntryNumberMap::~EntryNumberMap()
{
    release();
}

// Tables of a huge page or more come from huge pages: one fault each
// instead of one per 4 KiB.
EntryNumberMap::Pair* EntryNumberMap::allocatePairs(size_t capacity)
{
    const size_t bytes = capacity * sizeof(Pair);
    if (bytes >= dwarf::HugePageSize)
        return static_cast<Pair*>(dwarf::huge_alloc(bytes));
    return static_cast<Pair*>(std::calloc(capacity, sizeof(Pair)));
}

void EntryNumberMap::freePairs(Pair* pairs, size_t capacity)
{
    // Capacity must be the one the pairs were allocated with, since the size picks the matching
    // deallocator.
    const size_t bytes = capacity * sizeof(Pair);
    if (bytes >= dwarf::HugePageSize)
        dwarf::huge_free(pairs, bytes);
    else
        std::free(pairs);
}

bool EntryNumberMap::reset(U64 expected)
{
    release();
    size_t capacity = MinimumCapacity;
    unsigned shift = 32 - 10 + EntryNumberMap::GroupBits; // for the groups of MinimumCapacity pairs
    // Three quarters full at most: room for expected * 4 / 3.
    while (capacity / 4 * 3 < expected && capacity < (size_t{1} << 32)) {
        capacity *= 2;
        --shift;
    }
    m_pairs = allocatePairs(capacity);
    if (!m_pairs)
        return false;
    m_capacity = capacity;
    m_shift = shift;
    return true;
}

void EntryNumberMap::release()
{
    freePairs(m_pairs, m_capacity);
    m_pairs = nullptr;
    m_capacity = 0;
    m_shift = 32;
    m_count = 0;
}

bool EntryNumberMap::insert(U64 index, U32 number)
{
    // Index 0xFFFFFFFF would wrap to key 0, the empty mark.
    if (!m_pairs || index >= 0xFFFFFFFFu || number == 0)
        return false;
    // The quarter left free guarantees that the probe below ends.
    if (size_t{m_count} + 1 > m_capacity / 4 * 3 && !grow())
        return false;
    const U32 key = static_cast<U32>(index) + 1;
    size_t i = slotOf(key);
    while (m_pairs[i].key != 0 && m_pairs[i].key != key)
        i = (i + 1) & (m_capacity - 1);
    if (m_pairs[i].key == 0)
        ++m_count;
    // A key already present gets its number replaced, and m_count stays as it was.
    m_pairs[i] = {key, number};
    return true;
}

bool EntryNumberMap::grow()
{
    if (m_shift == 0 || m_capacity >= (size_t{1} << 32))
        return false;
    const size_t capacity = m_capacity * 2;
    Pair* pairs = allocatePairs(capacity);
    if (!pairs)
        return false;
    Pair* old = m_pairs;
    const size_t oldCapacity = m_capacity;
    m_pairs = pairs;
    m_capacity = capacity;
    --m_shift;
    for (size_t j = 0; j < oldCapacity; ++j) {
        if (old[j].key == 0)
            continue;
        size_t i = slotOf(old[j].key);
        // Old keys are distinct, so finding an empty slot is enough.
        while (m_pairs[i].key != 0)
            i = (i + 1) & (m_capacity - 1);
        m_pairs[i] = old[j];
    }
    freePairs(old, oldCapacity);
    return true;
}
