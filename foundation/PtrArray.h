#pragma once
// A growable array of 64-bit items (values or pointers) for the
// plain-structure modules.
#include "foundation/Types.h"

struct PtrArray {
    U64* items;
    U64 capacity;
    U64 count;
};

// Resizes the item block to n items: 0, or -1 with the block unchanged.
// Shrinking below the count drops the items beyond it.
int PtrArrayReserve(PtrArray* array, U64 n);
int PtrArrayResize(PtrArray* array, U64 n);
// Doubles a full array first (a failed resize keeps the old block), then
// stores the value if there is room. A capacity of 0 never grows, so owners
// start with at least one slot.
void ValueArrayPush(PtrArray* array, U64 value);
// The removed item, 0 for an index at or beyond the count. Later items move
// down; the capacity halves when the count falls to a quarter of it.
U64 PtrArrayRemoveAt(PtrArray* array, U64 index);
void PtrArrayFree(PtrArray* array);
