#pragma once
// States of cached target data, one byte per cached byte or register. The
// memory images, the register cache and the data manager's requests share
// them, so a range's state can be merged from its parts.
#include "foundation/Types.h"

enum CACHE_STATE : U8 {
    CS_VALID = 0,      // value known
    CS_FAILED = 1,     // a read was tried and failed
    CS_PENDING = 2,    // a read was asked for
    CS_NOT_CACHED = 3, // nothing known
};

// Equal states stay; otherwise the least settled one wins: not cached over
// pending over failed over valid.
constexpr U8 MergeCacheState(U8 a, U8 b)
{
    if (a == b)
        return a;
    if (a == CS_NOT_CACHED || b == CS_NOT_CACHED)
        return CS_NOT_CACHED;
    if (a == CS_PENDING || b == CS_PENDING)
        return CS_PENDING;
    if (a == CS_FAILED || b == CS_FAILED)
        return CS_FAILED;
    return CS_VALID;
}
