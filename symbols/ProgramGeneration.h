#pragma once
// The value that names the loaded program for the caches of this folder:
// it changes whenever a program is opened or closed.
#include "foundation/Types.h"

#include <QHash>

U64 CurrentProgramGeneration();

// A cache of this folder's values keyed by a 64-bit key, emptied when the
// loaded program changed since its last use.
template <typename T>
class ProgramGenerationCache {
public:
    QHash<U64, T>& Entries()
    {
        const U64 generation = CurrentProgramGeneration();
        if (!m_started || generation != m_generation) {
            m_started = true;
            m_generation = generation;
            m_entries = {};
        }
        return m_entries;
    }

private:
    QHash<U64, T> m_entries;
    U64 m_generation = 0;
    bool m_started = false;
};
