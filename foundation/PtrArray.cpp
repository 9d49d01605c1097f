/*
 * Manages a heap block of 64-bit slots; growing and shrinking go through PtrArrayReserve, and a
 * request for 0 slots through PtrArrayFree.
 */
#include "foundation/PtrArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int PtrArrayReserve(PtrArray* array, U64 n)
{
    // The bound keeps the byte size from overflowing size_t.
    if (!array || n > SIZE_MAX / sizeof(U64))
        return -1;
    if (n == 0) {
        PtrArrayFree(array);
        return 0;
    }
    void* block = std::realloc(array->items, static_cast<size_t>(n) * sizeof(U64));
    if (!block)
        return -1;
    array->items = static_cast<U64*>(block);
    // realloc leaves added memory unset, so growing from 4 to 8 slots clears slots 4 to 7.
    if (n > array->capacity)
        std::memset(array->items + array->capacity, 0, static_cast<size_t>(n - array->capacity) * sizeof(U64));
    array->capacity = n;
    // The count never claims more items than the block holds.
    if (array->count > n)
        array->count = n;
    return 0;
}

int PtrArrayResize(PtrArray* array, U64 n)
{
    return PtrArrayReserve(array, n);
}

void ValueArrayPush(PtrArray* array, U64 value)
{
    if (!array)
        return;
    if (array->count >= array->capacity && array->capacity > 0)
        PtrArrayReserve(array, array->capacity * 2);
    if (array->count < array->capacity)
        array->items[array->count++] = value;
}

U64 PtrArrayRemoveAt(PtrArray* array, U64 index)
{
    if (!array || index >= array->count)
        return 0;
    const U64 item = array->items[index];
    const U64 oldCount = array->count;
    std::memmove(array->items + index, array->items + index + 1,
                 static_cast<size_t>(oldCount - index - 1) * sizeof(U64));
    array->items[oldCount - 1] = 0;
    array->count = oldCount - 1;
    // With capacity 16, the removal that leaves 4 items shrinks the block to 8. The oldCount test
    // matters at capacity 1: removing the last item would otherwise request 0 slots, free the
    // block and stop later pushes from growing it.
    if (oldCount > 1 && array->count == array->capacity / 4)
        PtrArrayReserve(array, array->capacity / 2);
    return item;
}

void PtrArrayFree(PtrArray* array)
{
    if (!array)
        return;
    std::free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}
