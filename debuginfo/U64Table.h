#pragma once
// A hash table from 64-bit keys to 64-bit values, the database's name index.
// Open hashing over buckets of bounded capacity with a double-hash probe.
#include "foundation/Types.h"

struct U64TableBucket {
    U64* keys = nullptr;
    U64* values = nullptr;
    U32 count = 0;
};

struct U64Table {
    U64TableBucket* buckets = nullptr;
    U32 bucketCount = 0;
    U32 bucketCapacity = 0;
    U64 entryCount = 0;
};

// A key that growing drops instead of re-inserting.
constexpr U64 U64TableDroppedKey = 0xFE3FF3FF21FF0F9FULL;

U64Table* U64Table_Create(U32 bucketCount, U32 bucketCapacity);
U32 U64Table_PrimeSize(U64 n);
void U64Table_Set(U64Table* table, U64 value, U64 key);
// The value, or 0 when absent (a stored 0 reads as absent).
U64 U64Table_Get(const U64Table* table, U64 key);
void U64Table_Grow(U64Table* table);
// U64Table_Set with the key's first bucket (key % bucket count) worked out
// ahead, on another thread: the walk's name index is set from keys its
// workers read. A first bucket of another bucket count is not used.
void U64Table_SetFrom(U64Table* table, U64 value, U64 key, U32 firstBucket, U32 bucketCount);
// Frees each bucket's arrays, the bucket array and the record.
void U64Table_Free(U64Table* table);
