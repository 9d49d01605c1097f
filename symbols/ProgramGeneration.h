#pragma once
// The value that names a program for the caches of this folder: each open
// program object has its own, and an evaluation against another open
// program reads that program's.
#include "foundation/Types.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <optional>

// The generation of the program in force on the calling thread.
U64 CurrentProgramGeneration();

// A cache of this folder's values keyed by a 64-bit key, kept per program:
// the entries of the program in force on the calling thread, and of the
// one used before it (a window's program and one a script opened beside
// it), the older dropped when a third is asked for. Threads share it: each
// call takes the cache's own lock for a lookup or an insertion only, never
// while it calls out, so it cannot deadlock with the symbol layer's lock.
// A program's entries are bounded: an insertion into a full set starts it
// again, so a long session cannot grow it without end. Values are held
// through pointers, so a growing table moves pointers, and a lookup copies
// its value outside the lock.
template <typename T>
class ProgramGenerationCache {
public:
    static constexpr qsizetype kDefaultCapacity = 32768;

    explicit ProgramGenerationCache(qsizetype capacity = kDefaultCapacity)
        : m_capacity(capacity > 0 ? capacity : 1)
    {
    }

    std::optional<T> Find(U64 key)
    {
        const U64 generation = CurrentProgramGeneration();
        std::shared_ptr<const T> found;
        {
            std::lock_guard lock(m_mutex);
            found = EntriesOf(generation).value(key);
        }
        if (!found)
            return std::nullopt;
        return *found;
    }

    bool Contains(U64 key)
    {
        const U64 generation = CurrentProgramGeneration();
        std::lock_guard lock(m_mutex);
        return EntriesOf(generation).contains(key);
    }

    // Replaces an entry already there (two threads that built a value at
    // once built the same one).
    void Insert(U64 key, const T& value)
    {
        const U64 generation = CurrentProgramGeneration();
        auto stored = std::make_shared<const T>(value);
        Entries dropped;
        {
            std::lock_guard lock(m_mutex);
            Entries& entries = EntriesOf(generation);
            if (entries.size() >= m_capacity && !entries.contains(key))
                dropped.swap(entries);
            entries.insert(key, std::move(stored));
        }
        // The dropped values are freed here, outside the lock.
    }

    qsizetype Size()
    {
        const U64 generation = CurrentProgramGeneration();
        std::lock_guard lock(m_mutex);
        return EntriesOf(generation).size();
    }

    qsizetype Capacity() const { return m_capacity; }

private:
    using Entries = QHash<U64, std::shared_ptr<const T>>;

    struct Slot {
        Entries entries;
        U64 generation = 0;
        U64 lastUse = 0;
        bool started = false;
    };

    Entries& EntriesOf(U64 generation)
    {
        ++m_uses;
        Slot* oldest = &m_slots[0];
        for (Slot& slot : m_slots) {
            if (slot.started && slot.generation == generation) {
                slot.lastUse = m_uses;
                return slot.entries;
            }
            if (!slot.started || slot.lastUse < oldest->lastUse)
                oldest = &slot;
        }
        oldest->entries = {};
        oldest->generation = generation;
        oldest->started = true;
        oldest->lastUse = m_uses;
        return oldest->entries;
    }

    std::mutex m_mutex;
    Slot m_slots[2];
    U64 m_uses = 0;
    const qsizetype m_capacity;
};
