/*
 * Searches an array of 64-bit slots and adds items at its front. The search trusts the existing
 * order, and prepending does not sort or compare, so the caller must pass items that belong before
 * the present ones.
 */
#include "foundation/SortedArray.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

I64 SortedArrayFind(const SortedArray* array, const void* key)
{
    if (!array || !key || array->count == 0 || !array->items)
        return -1;
    if (!array->compare || !array->lastSmaller) {
        U64 wanted;
        std::memcpy(&wanted, key, sizeof(wanted));
        for (U64 i = 0; i < array->count; ++i) {
            if (array->items[i] == wanted)
                return static_cast<I64>(i);
        }
        return -1;
    }
    *array->lastSmaller = nullptr;
    // The range still to search is low up to but not including high; it shrinks on each miss until
    // it is empty.
    U64 low = 0;
    U64 high = array->count;
    while (low < high) {
        const U64 mid = low + (high - low) / 2;
        const int c = array->compare(key, &array->items[mid], array->lastSmaller);
        if (c == 0)
            return static_cast<I64>(mid);
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    // After a miss the cell holds what compare left there during this search. A pointer outside
    // the array's items gives -1.
    const U64* recorded = static_cast<const U64*>(*array->lastSmaller);
    if (!recorded || recorded < array->items || recorded >= array->items + array->count)
        return -1;
    return static_cast<I64>(recorded - array->items);
}

int SortedArrayPrependItems(SortedArray* array, U64 n, const U64* source)
{
    if (!array || (n > 0 && !source))
        return -1;
    if (n == 0)
        return 0;
    if (n > SIZE_MAX / sizeof(U64) - array->count)
        return -1;
    const U64 wanted = array->count + n;
    // A block that would be filled exactly grows too: count 3, n 1 and capacity 4 give a new
    // capacity of 6.
    if (wanted >= array->capacity) {
        const U64 capacity = std::max(array->count * 2, wanted);
        if (capacity > SIZE_MAX / sizeof(U64))
            return -1;
        void* block = std::realloc(array->items, static_cast<size_t>(capacity) * sizeof(U64));
        if (!block)
            return -1;
        array->items = static_cast<U64*>(block);
        array->capacity = capacity;
    }
    // The old items must move up before the copy overwrites their slots; memmove is needed because
    // the two areas can overlap.
    std::memmove(array->items + n, array->items, static_cast<size_t>(array->count) * sizeof(U64));
    std::memcpy(array->items, source, static_cast<size_t>(n) * sizeof(U64));
    array->count = wanted;
    return 0;
}

void SortedArrayFree(SortedArray* array)
{
    if (!array)
        return;
    std::free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}
