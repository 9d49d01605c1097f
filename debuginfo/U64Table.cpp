#include "debuginfo/U64Table.h"

#include <cstdlib>
#include <new>

namespace {
bool append(U64TableBucket& bucket, U64 key, U64 value)
{
    const size_t n = size_t(bucket.count) + 1;
    U64* keys = static_cast<U64*>(std::realloc(bucket.keys, n * sizeof(U64)));
    if (!keys)
        return false;
    bucket.keys = keys;
    U64* values = static_cast<U64*>(std::realloc(bucket.values, n * sizeof(U64)));
    if (!values)
        return false;
    bucket.values = values;
    bucket.keys[bucket.count] = key;
    bucket.values[bucket.count] = value;
    ++bucket.count;
    return true;
}

void freeBuckets(U64TableBucket* buckets, U32 count)
{
    if (!buckets)
        return;
    for (U32 i = 0; i < count; ++i) {
        std::free(buckets[i].keys);
        std::free(buckets[i].values);
    }
    delete[] buckets;
}

// One probe pass from the key's first bucket (key % bucket count): 1 stored,
// 0 no room along the probe sequence, -1 no memory.
int tryInsertFrom(U64Table* table, U64 value, U64 key, U64 first)
{
    const U32 n = table->bucketCount;
    U64 bucket = first;
    // The probe's step is only needed past a full first bucket.
    U64 step = 0;
    for (U32 visited = 0; visited < n; ++visited) {
        U64TableBucket& b = table->buckets[bucket];
        for (U32 i = 0; i < b.count; ++i) {
            if (b.keys[i] == key) {
                b.values[i] = value;
                return 1;
            }
        }
        if (b.count < table->bucketCapacity) {
            if (!append(b, key, value))
                return -1;
            ++table->entryCount;
            return 1;
        }
        if (step == 0)
            step = key % (n - 2) + 1;
        bucket = (bucket + step) % n;
    }
    return 0;
}

int tryInsert(U64Table* table, U64 value, U64 key)
{
    return tryInsertFrom(table, value, key, key % table->bucketCount);
}
} // namespace

U64Table* U64Table_Create(U32 bucketCount, U32 bucketCapacity)
{
    if (bucketCount == 0)
        bucketCount = 1021;
    else if (bucketCount < 4)
        bucketCount = 4;
    if (bucketCapacity == 0)
        bucketCapacity = 10;
    auto* table = new (std::nothrow) U64Table;
    if (!table)
        return nullptr;
    table->buckets = new (std::nothrow) U64TableBucket[bucketCount];
    if (!table->buckets) {
        delete table;
        return nullptr;
    }
    table->bucketCount = bucketCount;
    table->bucketCapacity = bucketCapacity;
    return table;
}

U32 U64Table_PrimeSize(U64 n)
{
    if (n < 100)
        return 97;
    if (n < 1000)
        return 997;
    if (n < 10000)
        return 9967;
    if (n < 100000)
        return 99991;
    if (n < 1000000)
        return 999983;
    const double scaled = static_cast<double>(n) * 1.33333;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<U32>(scaled);
}

void U64Table_Grow(U64Table* table)
{
    if (!table)
        return;
    U64TableBucket* old = table->buckets;
    const U32 oldCount = table->bucketCount;
    const U32 newCount = U64Table_PrimeSize(U64(2) * oldCount);
    auto* buckets = new (std::nothrow) U64TableBucket[newCount];
    if (!buckets)
        return; // keeps the old table; Set then gives up on the key
    table->buckets = buckets;
    table->bucketCount = newCount;
    table->entryCount = 0;
    for (U32 i = 0; i < oldCount; ++i) {
        for (U32 j = 0; j < old[i].count; ++j) {
            if (old[i].keys[j] != U64TableDroppedKey)
                tryInsert(table, old[i].values[j], old[i].keys[j]);
        }
    }
    freeBuckets(old, oldCount);
}

void U64Table_Set(U64Table* table, U64 value, U64 key)
{
    // Bucket count 0 is no table's: the first bucket is worked out here.
    U64Table_SetFrom(table, value, key, 0, 0);
}

void U64Table_SetFrom(U64Table* table, U64 value, U64 key, U32 firstBucket, U32 bucketCount)
{
    if (!table || !table->buckets)
        return;
    if (table->entryCount >= U64(table->bucketCount) * table->bucketCapacity)
        U64Table_Grow(table);
    // Each grow at least doubles the room, so a few rounds always suffice;
    // the bound only guards against a grow that could not allocate.
    for (int round = 0; round < 8; ++round) {
        // The bucket worked out ahead holds while the table has not grown.
        const bool ahead = bucketCount == table->bucketCount && firstBucket < bucketCount;
        const int result = tryInsertFrom(table, value, key, ahead ? firstBucket : key % table->bucketCount);
        if (result != 0)
            return;
        const U32 before = table->bucketCount;
        U64Table_Grow(table);
        if (table->bucketCount == before)
            return;
    }
}

U64 U64Table_Get(const U64Table* table, U64 key)
{
    if (!table || !table->buckets || table->entryCount == 0)
        return 0;
    const U32 n = table->bucketCount;
    U64 bucket = key % n;
    const U64 step = key % (n - 2) + 1;
    for (U32 visited = 0; visited < n; ++visited) {
        const U64TableBucket& b = table->buckets[bucket];
        for (U32 i = 0; i < b.count; ++i) {
            if (b.keys[i] == key)
                return b.values[i];
        }
        // A key goes into the first bucket with room along its sequence, and
        // no bucket ever gives room back (dropped keys keep their place): a
        // bucket with room ends the search. Stopping only at an empty one
        // made every miss walk most of a well-filled table.
        if (b.count < table->bucketCapacity)
            return 0;
        bucket = (bucket + step) % n;
    }
    return 0;
}

void U64Table_Free(U64Table* table)
{
    if (!table)
        return;
    freeBuckets(table->buckets, table->bucketCount);
    delete table;
}
