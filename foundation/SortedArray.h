#pragma once
// An array of 8-byte slots kept in the order of its compare function.
#include "foundation/CompareFunctions.h"
#include "foundation/Types.h"

struct SortedArray {
    U64* items;
    U64 capacity;
    U64 count;
    CompareFunction compare;
    const void** lastSmaller;
};

// With a compare function and a cell: binary search for key (the address
// of the key data), giving the index of a hit or else of the nearest
// smaller element, -1 when there is none. Without them: the index of the
// first slot equal to the 64-bit value at key, or -1.
I64 SortedArrayFind(const SortedArray* array, const void* key);
// Puts n items from source in front of the existing ones; 0 or -1 (the
// array unchanged). A full array grows to max(2 x count, count + n).
int SortedArrayPrependItems(SortedArray* array, U64 n, const U64* source);
void SortedArrayFree(SortedArray* array);
