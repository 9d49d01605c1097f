/*
 * Keeps register values and states in two parallel arrays and recent named objects in a ring, all
 * in the one g_cache. RegCacheInit must succeed before sets, reads or lookups can; until then they
 * report failure. Setting a register stores its value and marks it valid, while a bulk read copies
 * the listed entries into the calling thread's scratch and merges their states into one result.
 * Invalidating keeps the allocated arrays and the register count, but nothing in them counts as
 * cached any more.
 */
#include "foundation/RegisterCache.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

struct NamedEntry {
    void* object = nullptr;
    U8 state = CS_NOT_CACHED;
    U32 hash = 0;
};

struct RegisterCache {
    bool initialized = false;
    U32 count = 0;
    U64* values = nullptr;
    U8* states = nullptr;

    NamedEntry ring[kRegCacheNameRingSize];
    U32 ringNext = 0;
    U32 ringCount = 0;
};

RegisterCache g_cache;

// Bulk reads hand these out, so they outlive the call. Each thread has its
// own: expressions are evaluated on several threads at once, and each reads
// the frame's registers through here.
struct ReadScratch {
    std::vector<U64> values;
    std::vector<U8> states;
};

thread_local ReadScratch t_scratch;

void FreeScratch()
{
    t_scratch = ReadScratch();
}

void EmptyRing()
{
    for (NamedEntry& e : g_cache.ring)
        e = NamedEntry();
    g_cache.ringNext = 0;
    g_cache.ringCount = 0;
}

} // namespace

int RegCacheInit(U32 count)
{
    RegCacheFree();
    // A count of 0 still allocates one element, but g_cache.count stays 0, so any index is
    // refused.
    g_cache.values = new (std::nothrow) U64[count ? count : 1]();
    g_cache.states = new (std::nothrow) U8[count ? count : 1];
    if (!g_cache.values || !g_cache.states) {
        RegCacheFree();
        return -1;
    }
    std::memset(g_cache.states, CS_NOT_CACHED, count ? count : 1);
    g_cache.count = count;
    g_cache.initialized = true;
    EmptyRing();
    return 0;
}

// Also the clean-up path of RegCacheInit, so either array may be null. The ring is left alone:
// lookups fail while initialized is false, and the next successful init empties it.
void RegCacheFree()
{
    delete[] g_cache.values;
    delete[] g_cache.states;
    g_cache.values = nullptr;
    g_cache.states = nullptr;
    g_cache.count = 0;
    FreeScratch();
    g_cache.initialized = false;
}

void RegCacheInvalidate()
{
    if (!g_cache.initialized)
        return;
    std::memset(g_cache.states, CS_NOT_CACHED, g_cache.count);
    for (NamedEntry& e : g_cache.ring) {
        e.state = CS_NOT_CACHED;
        e.hash = 0;
    }
    // The old object pointers stay in their slots, but with both counters at 0 a lookup visits
    // none of them.
    g_cache.ringNext = 0;
    g_cache.ringCount = 0;
}

int RegCacheSet(const U32* index, const U64* value)
{
    if (!g_cache.initialized || !index || !value || *index >= g_cache.count)
        return -1;
    g_cache.values[*index] = *value;
    g_cache.states[*index] = CS_VALID;
    return 0;
}

int RegCacheSetState(U32 index, U8 state)
{
    if (!g_cache.initialized || index >= g_cache.count)
        return -1;
    g_cache.states[index] = state;
    return 0;
}

int RegCacheRead(U32 count, const U32* indexes, const U64** valuesOut, const U8** statesOut)
{
    if (!g_cache.initialized || count == 0 || !indexes)
        return CS_FAILED;
    // The scratch grows here and is not shrunk for a smaller read, which just overwrites its
    // front.
    if (count > t_scratch.values.size()) {
        try {
            t_scratch.values.resize(count);
            t_scratch.states.resize(count);
        } catch (const std::bad_alloc&) {
            FreeScratch();
            return CS_FAILED;
        }
    }
    U64* const values = t_scratch.values.data();
    U8* const states = t_scratch.states.data();
    U8 merged = CS_VALID;
    for (U32 i = 0; i < count; ++i) {
        const U32 index = indexes[i];
        if (index < g_cache.count) {
            values[i] = g_cache.values[index];
            states[i] = g_cache.states[index];
        } else {
            values[i] = 0;
            states[i] = CS_FAILED;
        }
        // The first register's state replaces the starting value, so the result is merged from the
        // listed registers alone.
        merged = i == 0 ? states[i] : MergeCacheState(merged, states[i]);
    }
    if (valuesOut)
        *valuesOut = values;
    if (statesOut)
        *statesOut = states;
    return merged;
}

bool RegCacheIsInitialized()
{
    return g_cache.initialized;
}

U32 RegCacheCount()
{
    return g_cache.initialized ? g_cache.count : 0;
}

U32 RegCacheNameHash(const char* name)
{
    if (!name)
        return 0;
    U32 hash = 5381;
    // For "a" this gives 5381 * 33 + 97 = 177670; a byte of 0xFF counts as -1.
    for (const char* p = name; *p; ++p)
        hash = hash * 33 + U32(I32(static_cast<signed char>(*p)));
    return hash;
}

int RegCacheAddNamed(const char* name, void* object)
{
    if (!g_cache.initialized)
        return -1;
    NamedEntry& e = g_cache.ring[g_cache.ringNext];
    e.object = object;
    e.state = CS_VALID;
    e.hash = RegCacheNameHash(name);
    g_cache.ringNext = (g_cache.ringNext + 1) % kRegCacheNameRingSize;
    if (g_cache.ringCount < kRegCacheNameRingSize)
        ++g_cache.ringCount;
    return 0;
}

int RegCacheFindNamed(const char* name, void** objectOut)
{
    if (!g_cache.initialized)
        return CS_FAILED;
    const U32 hash = RegCacheNameHash(name);
    // The ring stores no name text, so equal hashes are the whole match.
    auto found = [&](U32 i) {
        if (g_cache.ring[i].hash != hash)
            return false;
        if (objectOut)
            *objectOut = g_cache.ring[i].object;
        return true;
    };
    // Newest first: below the next position, then the older part of a
    // wrapped ring from the top down.
    for (U32 i = g_cache.ringNext; i-- > 0;)
        if (found(i))
            return g_cache.ring[i].state;
    // Once wrapped with ringNext at 3, the first loop visits 2 to 0 and this one 999 to 3. Before
    // the ring is full ringCount equals ringNext and this loop does nothing.
    for (U32 i = g_cache.ringCount; i-- > g_cache.ringNext;)
        if (found(i))
            return g_cache.ring[i].state;
    return CS_NOT_CACHED;
}
