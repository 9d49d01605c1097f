#pragma once
// Host-side cache of the target's register values, indexed by the core
// support plug-in's register numbers, with a cache state per register
// (foundation/CacheState.h), and a ring of the 1000 most recently resolved
// named objects (system registers), found again by the hash of their name.
#include "foundation/CacheState.h"
#include "foundation/Types.h"

constexpr U32 kRegCacheNameRingSize = 1000;

// Allocates n registers, all not cached. A cache already set up is freed
// first. 0, or -1 when the arrays cannot be allocated.
int RegCacheInit(U32 count);
void RegCacheFree();
// Every register becomes not cached and the name ring is emptied.
void RegCacheInvalidate();
// 0, or -1 when not initialised, an argument is null or the index is not
// below the register count. The register becomes valid.
int RegCacheSet(const U32* index, const U64* value);
// Sets only the state of one register (the value stays): 0, or -1 as for
// RegCacheSet. The data manager marks registers pending, failed or stale.
int RegCacheSetState(U32 index, U8 state);
// Merged state of the listed registers (an unknown index reads as value 0,
// failed), or failed when not initialised, the count is 0 or the list is
// null. valuesOut and statesOut receive arrays owned by the cache, valid
// until the calling thread's next bulk read.
int RegCacheRead(U32 count, const U32* indexes, const U64** valuesOut, const U8** statesOut);

bool RegCacheIsInitialized();
U32 RegCacheCount();

// The djb2 hash of a name (signed characters, 32-bit wrap); 0 for null.
U32 RegCacheNameHash(const char* name);
// 0, or -1 when the cache is not initialised.
int RegCacheAddNamed(const char* name, void* object);
// Valid with the newest object of that name's hash, not cached when none,
// failed when the cache is not initialised.
int RegCacheFindNamed(const char* name, void** objectOut);
