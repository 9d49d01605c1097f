#pragma once
// Fixed-size items kept in equal chunks, zero-filled when added, so that
// arrays of millions of time stamps or samples grow without moving their
// contents; saved to and loaded from compressed session files as one record.
//
// Item i lies in chunk i / itemsPerChunk at byte (i % itemsPerChunk) x item
// size, where itemsPerChunk = chunk size / item size.
#include "foundation/CompareFunctions.h"
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

#include <atomic>

struct ChunkedArray {
    U8** chunks;
    U64 capacity; // items the allocated chunks hold
    I64 count;
    U8 keyKind;   // CHUNKED_KEY_*: set by the owner with the compare function
    U32 chunkCount;
    U32 chunkSize; // bytes
    U32 itemSize;
    CompareFunction compare;
    const void** lastSmaller;
};

enum : U8 { CHUNKED_KEY_INTEGER = 0, CHUNKED_KEY_FLOAT = 1 };

// The saved record: magic, length (item size x count + 12), count, item
// size, items; little-endian.
constexpr U64 CHUNKED_ARRAY_MAGIC = 0xFA347236356DEBAAull;

// Bytes of chunks allocated and freed by all arrays (statistics).
extern std::atomic<U64> ChunkedArrayBytesAllocated;
extern std::atomic<U64> ChunkedArrayBytesFreed;

// An empty array of itemSize-byte items in chunkSize-byte chunks.
ChunkedArray MakeChunkedArray(U32 itemSize, U32 chunkSize, CompareFunction compare = nullptr,
                              const void** lastSmaller = nullptr);

// Adds n zero-filled chunks: 0 (also for n = 0), or -1 for an item size of 0
// or a chunk that holds no item. When the chunk list cannot grow the array
// becomes empty; when a chunk cannot be had it keeps the chunks it has.
int ChunkedArrayAddChunks(ChunkedArray* array, U32 n);
// Frees every chunk and the list; chunks, counts and capacity become 0.
void ChunkedArrayFree(ChunkedArray* array);
// Count 0 with the chunks kept for the items appended next, which overwrite
// what the chunks held: for an array refilled with as many items again, so
// that the refill copies them without allocating, zeroing and touching
// fresh memory. Beyond the count the chunks hold what they held.
void ChunkedArrayEmpty(ChunkedArray* array);
// 0, or -1 with nothing stored when the chunks cannot grow.
int ChunkedArrayAppend(ChunkedArray* array, const void* item);
// The value's first item-size bytes, little-endian (zero-padded beyond 8).
int ChunkedArrayAppendValue(ChunkedArray* array, U64 value);
int ChunkedArrayAppendItems(ChunkedArray* array, I64 n, const void* source);
// Null for an index outside 0 .. count - 1.
void* ChunkedArrayItemAddress(const ChunkedArray* array, I64 index);
// The item's first 8 bytes (fewer for smaller items, zero-extended); 0 for
// an index outside 0 .. count - 1.
U64 ChunkedArrayItemValue(const ChunkedArray* array, I64 index);
// 0, or -1 for an index outside 0 .. count - 1; later items move down.
int ChunkedArrayRemoveAt(ChunkedArray* array, I64 index);
// Copies items first .. first + n - 1 into buffer and returns n; 0 when the
// chunk of the first or of the last of them is not allocated.
I64 ChunkedArrayReadRange(const ChunkedArray* array, I64 first, I64 n, void* buffer);
// Items sorted by compare: the index of an item equal to key (of the later
// one of two equal neighbours), else of the nearest smaller item, else -1.
I64 ChunkedArrayFind(const ChunkedArray* array, const void* key, CompareFunction compare);

// Writes the record into an open compressed file: 0 or -1.
int ChunkedArraySave(const ChunkedArray* array, CompressedFile file);
// Reads a record at the file's position: 0; -2 when no record starts there
// (nothing consumed); -1 on a read error or an item size other than the
// array's (the array unchanged), or when the items end early (the items
// read so far stay).
int ChunkedArrayLoad(ChunkedArray* array, CompressedFile file);
// As ChunkedArrayLoad, keeping at most maxItems items; the rest of the
// record is read and dropped.
int ChunkedArrayLoadBounded(ChunkedArray* array, CompressedFile file, U64 maxItems);
