/*
 * Keeps fixed-size items in separately allocated chunks reached through a list of pointers, so
 * growing reallocates only that list and item addresses hold until the chunks are freed. The
 * appending functions go through GrowTo, which turns an item count into chunks and has
 * ChunkedArrayAddChunks allocate them; ItemAt then maps an index to its address. Removing items or
 * emptying the array lowers the count but keeps the chunks. Loading rebuilds the array by
 * appending item after item. Nothing here locks an array: only the two byte counters are atomic.
 */
#include "foundation/ChunkedArray.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Only chunk bytes are counted, not the pointer lists; allocated minus freed is what live arrays
// hold in chunks.
std::atomic<U64> ChunkedArrayBytesAllocated{0};
std::atomic<U64> ChunkedArrayBytesFreed{0};

namespace {

// Rounds down: a 100-byte chunk holds four 24-byte items and leaves 4 bytes unused. The result is
// 0 for an item size of 0 or an item larger than the chunk, so callers test it before dividing by
// it.
U64 ItemsPerChunk(const ChunkedArray* array)
{
    return array->itemSize ? array->chunkSize / array->itemSize : 0;
}

// Checks nothing: the chunk must be allocated and hold at least one item. With 4 items per chunk,
// index 10 is item 2 of chunk 2.
U8* ItemAt(const ChunkedArray* array, U64 index)
{
    const U64 perChunk = ItemsPerChunk(array);
    return array->chunks[index / perChunk] + (index % perChunk) * array->itemSize;
}

// Chunks for `wanted` items in all: 0, or -1 with nothing changed beyond
// what ChunkedArrayAddChunks documents.
int GrowTo(ChunkedArray* array, U64 wanted)
{
    const U64 perChunk = ItemsPerChunk(array);
    if (perChunk == 0)
        return -1;
    // Rounds up without a sum that could overflow: 10 items at 4 per chunk give 2 + 1 = 3 chunks.
    const U64 chunksWanted = wanted / perChunk + (wanted % perChunk ? 1 : 0);
    if (chunksWanted <= array->chunkCount)
        return 0;
    const U64 more = chunksWanted - array->chunkCount;
    // ChunkedArrayAddChunks takes 32 bits; a larger number would be cut by the cast and too few
    // chunks reported as success.
    if (more > UINT32_MAX)
        return -1;
    return ChunkedArrayAddChunks(array, static_cast<U32>(more));
}

// Compares with the count, not the capacity, so allocated slots behind the last item are out of
// reach.
bool ValidIndex(const ChunkedArray* array, I64 index)
{
    return array && index >= 0 && index < array->count;
}

} // namespace

ChunkedArray MakeChunkedArray(U32 itemSize, U32 chunkSize, CompareFunction compare, const void** lastSmaller)
{
    // Zeroed members matter: the null list lets the first realloc act as a plain allocation.
    ChunkedArray array{};
    array.itemSize = itemSize;
    array.chunkSize = chunkSize;
    array.compare = compare;
    array.lastSmaller = lastSmaller;
    return array;
}

int ChunkedArrayAddChunks(ChunkedArray* array, U32 n)
{
    if (!array)
        return -1;
    if (n == 0)
        return 0;
    if (array->itemSize == 0 || ItemsPerChunk(array) == 0)
        return -1;
    // Added in 64 bits, so the sum cannot wrap before it is compared with the limits.
    const U64 newCount = U64{array->chunkCount} + n;
    if (newCount > UINT32_MAX || newCount > SIZE_MAX / sizeof(U8*))
        return -1;
    void* list = std::realloc(array->chunks, static_cast<size_t>(newCount) * sizeof(U8*));
    if (!list) {
        // A failed realloc leaves the old list valid, so its chunks can still be reached and freed
        // here.
        ChunkedArrayFree(array);
        return -1;
    }
    array->chunks = static_cast<U8**>(list);
    for (U32 i = 0; i < n; ++i) {
        void* chunk = std::calloc(1, array->chunkSize);
        if (!chunk)
            return -1;
        // Count and capacity follow each chunk at once, so a failure at a later one leaves an
        // array that matches what it owns.
        array->chunks[array->chunkCount++] = static_cast<U8*>(chunk);
        array->capacity = U64{array->chunkCount} * ItemsPerChunk(array);
        ChunkedArrayBytesAllocated += array->chunkSize;
    }
    return 0;
}

// Item size, chunk size and comparison stay, so the array can be filled again; a second call finds
// nothing to free.
void ChunkedArrayFree(ChunkedArray* array)
{
    if (!array)
        return;
    for (U32 i = 0; i < array->chunkCount; ++i) {
        std::free(array->chunks[i]);
        ChunkedArrayBytesFreed += array->chunkSize;
    }
    std::free(array->chunks);
    array->chunks = nullptr;
    array->chunkCount = 0;
    array->count = 0;
    array->capacity = 0;
}

void ChunkedArrayEmpty(ChunkedArray* array)
{
    if (array)
        array->count = 0;
}

int ChunkedArrayAppend(ChunkedArray* array, const void* item)
{
    if (!array || !item || array->count < 0)
        return -1;
    if (GrowTo(array, static_cast<U64>(array->count) + 1) != 0)
        return -1;
    std::memcpy(ItemAt(array, static_cast<U64>(array->count)), item, array->itemSize);
    ++array->count;
    return 0;
}

int ChunkedArrayAppendValue(ChunkedArray* array, U64 value)
{
    if (!array)
        return -1;
    // Puts the low bytes first on every host: 0x1234 is stored as 34 12 in a 2-byte item and as 34
    // in a 1-byte item.
    const U64 little = qToLittleEndian(value);
    // Items of a value's size or less, the usual ones, need no allocation.
    if (array->itemSize <= sizeof(little)) {
        U8 item[sizeof(little)];
        std::memcpy(item, &little, sizeof(little));
        return ChunkedArrayAppend(array, item);
    }
    std::vector<U8> item(array->itemSize, 0);
    std::memcpy(item.data(), &little, sizeof(little));
    return ChunkedArrayAppend(array, item.data());
}

int ChunkedArrayAppendItems(ChunkedArray* array, I64 n, const void* source)
{
    if (!array || n < 0 || (n > 0 && !source) || array->count < 0)
        return -1;
    if (n == 0)
        return 0;
    // Two non-negative 64-bit counts cannot wrap an unsigned sum; the next test keeps it within
    // the signed count.
    const U64 wanted = static_cast<U64>(array->count) + static_cast<U64>(n);
    if (wanted > static_cast<U64>(INT64_MAX) || GrowTo(array, wanted) != 0)
        return -1;
    const U64 perChunk = ItemsPerChunk(array);
    const U8* from = static_cast<const U8*>(source);
    U64 index = static_cast<U64>(array->count);
    U64 left = static_cast<U64>(n);
    while (left > 0) {
        // Each run ends at a chunk border, as the next chunk lies elsewhere in memory. At 4 items
        // per chunk, 5 items from index 6 go as runs of 2 and 3.
        const U64 run = std::min(left, perChunk - index % perChunk);
        std::memcpy(ItemAt(array, index), from, static_cast<size_t>(run * array->itemSize));
        from += run * array->itemSize;
        index += run;
        left -= run;
    }
    array->count = static_cast<I64>(wanted);
    return 0;
}

void* ChunkedArrayItemAddress(const ChunkedArray* array, I64 index)
{
    return ValidIndex(array, index) ? ItemAt(array, static_cast<U64>(index)) : nullptr;
}

U64 ChunkedArrayItemValue(const ChunkedArray* array, I64 index)
{
    if (!ValidIndex(array, index))
        return 0;
    // Items smaller than 8 bytes may end their chunk: read only what is there.
    U64 value = 0;
    std::memcpy(&value, ItemAt(array, static_cast<U64>(index)), std::min<size_t>(sizeof(value), array->itemSize));
    return qFromLittleEndian(value);
}

int ChunkedArrayRemoveAt(ChunkedArray* array, I64 index)
{
    if (!ValidIndex(array, index))
        return -1;
    const U64 last = static_cast<U64>(array->count) - 1;
    // Moves one item at a time because neighbours may lie in different chunks; the cost grows with
    // the number of items behind the index.
    for (U64 i = static_cast<U64>(index); i < last; ++i)
        std::memcpy(ItemAt(array, i), ItemAt(array, i + 1), array->itemSize);
    std::memset(ItemAt(array, last), 0, array->itemSize);
    --array->count;
    return 0;
}

// The limit is the allocated chunks, not the count, so a range may reach past the last item and
// return whatever those slots hold. A range that does not fit copies nothing.
I64 ChunkedArrayReadRange(const ChunkedArray* array, I64 first, I64 n, void* buffer)
{
    if (!array || first < 0 || n <= 0 || !buffer || !array->chunks)
        return 0;
    const U64 perChunk = ItemsPerChunk(array);
    if (perChunk == 0)
        return 0;
    const U64 begin = static_cast<U64>(first);
    const U64 end = begin + static_cast<U64>(n) - 1;
    if (end < begin || begin / perChunk >= array->chunkCount || end / perChunk >= array->chunkCount)
        return 0;
    U8* to = static_cast<U8*>(buffer);
    U64 index = begin;
    U64 left = static_cast<U64>(n);
    while (left > 0) {
        const U64 run = std::min(left, perChunk - index % perChunk);
        std::memcpy(to, ItemAt(array, index), static_cast<size_t>(run * array->itemSize));
        to += run * array->itemSize;
        index += run;
        left -= run;
    }
    return n;
}

// Uses the compare argument, not the array's own member. The comparison is expected to record,
// through lastSmaller, the item it found smaller than the key. Searches sharing that slot must not
// overlap.
I64 ChunkedArrayFind(const ChunkedArray* array, const void* key, CompareFunction compare)
{
    if (!array || !key || !compare || !array->lastSmaller || !array->chunks || array->count <= 0)
        return -1;
    const U64 perChunk = ItemsPerChunk(array);
    if (perChunk == 0)
        return -1;
    // Only chunks that hold items take part; pre-allocated ones are zeros.
    const U64 count = static_cast<U64>(array->count);
    const U64 usedChunks = std::min<U64>(array->chunkCount, count / perChunk + (count % perChunk ? 1 : 0));

    // The last used chunk is the fallback, for keys at or above its first item. A key below all
    // items lands there too and gives -1, as no smaller item gets recorded.
    U64 chunk = usedChunks - 1;
    for (U64 c = 0; c + 1 < usedChunks; ++c) {
        if (compare(key, array->chunks[c], array->lastSmaller) >= 0
            && compare(key, array->chunks[c + 1], array->lastSmaller) < 0) {
            chunk = c;
            break;
        }
    }

    const U64 firstIndex = chunk * perChunk;
    // The last chunk may be partly filled: with 10 items at 4 per chunk, chunk 2 starts at index 8
    // and has 2.
    const U64 items = std::min(perChunk, count - firstIndex);
    // The slot is cleared because the comparisons of the chunk scan may have left a pointer in it.
    const U8* base = array->chunks[chunk];
    *array->lastSmaller = nullptr;
    I64 position = -1;
    U64 low = 0;
    U64 high = items;
    while (low < high) {
        const U64 mid = low + (high - low) / 2;
        const int c = compare(key, base + mid * array->itemSize, array->lastSmaller);
        if (c == 0) {
            position = static_cast<I64>(mid);
            break;
        }
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    if (position < 0) {
        // The lower bound only rises, so the last smaller item recorded is the nearest. For key 25
        // in 10, 20, 30, 40 the search tests 30, then 20, and position becomes 1.
        const U8* recorded = static_cast<const U8*>(*array->lastSmaller);
        if (!recorded || recorded < base || recorded >= base + items * array->itemSize)
            return -1;
        position = static_cast<I64>((recorded - base) / array->itemSize);
    }

    I64 index = std::clamp<I64>(static_cast<I64>(firstIndex) + position, 0, array->count - 1);
    // The next item may lie in the following chunk, hence ItemAt instead of base.
    if (index < array->count - 1 && compare(key, ItemAt(array, static_cast<U64>(index) + 1), array->lastSmaller) == 0)
        ++index;
    return index;
}

int ChunkedArraySave(const ChunkedArray* array, CompressedFile file)
{
    const int slot = CompressedFileSlotOf(file);
    if (!array || slot < 0 || array->count < 0)
        return -1;
    const U64 count = static_cast<U64>(array->count);
    // The 12 covers the count (8 bytes) and item size (4) that follow the length: three 8-byte
    // items give 36.
    const U64 header[3] = {qToLittleEndian(CHUNKED_ARRAY_MAGIC),
                           qToLittleEndian(U64{array->itemSize} * count + 12), qToLittleEndian(count)};
    const U32 itemSize = qToLittleEndian(array->itemSize);
    for (const U64& field : header) {
        if (CompressedFileWrite(slot, &field, sizeof(field)) != 0)
            return -1;
    }
    if (CompressedFileWrite(slot, &itemSize, sizeof(itemSize)) != 0)
        return -1;
    // Items go out as raw bytes; only the header fields are converted to little-endian.
    for (U64 i = 0; i < count; ++i) {
        if (CompressedFileWrite(slot, ItemAt(array, i), array->itemSize) != 0)
            return -1;
        ReportSnapshotProgress(array->itemSize);
    }
    return 0;
}

int ChunkedArrayLoadBounded(ChunkedArray* array, CompressedFile file, U64 maxItems)
{
    if (!array)
        return -1;
    const int magic = CompressedFileExpectMagic(file, CHUNKED_ARRAY_MAGIC);
    if (magic != 0)
        return magic == -2 ? -2 : -1;
    U64 length = 0;
    U64 count = 0;
    U32 itemSize = 0;
    if (CompressedFileReadByHandle(file, &length, sizeof(length)) != 0
        || CompressedFileReadByHandle(file, &count, sizeof(count)) != 0
        || CompressedFileReadByHandle(file, &itemSize, sizeof(itemSize)) != 0)
        return -1;
    count = qFromLittleEndian(count);
    itemSize = qFromLittleEndian(itemSize);
    // Checked before the array is freed, so a record that does not match leaves the old items in
    // place.
    if (itemSize != array->itemSize || itemSize == 0 || count > static_cast<U64>(INT64_MAX))
        return -1;
    ChunkedArrayFree(array);
    // The count comes from the file: the items are appended as they are
    // read, so a false count costs no more memory than the data there is.
    std::vector<U8> item(itemSize);
    // Runs over the whole count even past maxItems, so the file position ends behind the record:
    // of 1000 items with a limit of 100, 900 are read and dropped.
    for (U64 i = 0; i < count; ++i) {
        if (CompressedFileReadByHandle(file, item.data(), itemSize) != 0)
            return -1;
        if (i < maxItems && ChunkedArrayAppend(array, item.data()) != 0)
            return -1;
        ReportSnapshotProgress(itemSize);
    }
    return 0;
}

int ChunkedArrayLoad(ChunkedArray* array, CompressedFile file)
{
    // The largest count the bounded load accepts, so no item is dropped.
    return ChunkedArrayLoadBounded(array, file, U64(INT64_MAX));
}
