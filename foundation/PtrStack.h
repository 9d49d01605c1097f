#pragma once
// A growable list of pointers used as a stack or an ordered list.
#include "foundation/Types.h"

struct PtrStack {
    void** items;
    U64 capacity;
    U64 top; // number of items
};

// Doubles a full stack first (a failed resize keeps the old block), then
// stores the item if there is room; a capacity of 0 never grows.
void PtrStackPush(PtrStack* stack, void* item);
// The removed item, null for an index outside 0 .. top - 1; later items
// move down.
void* PtrStackRemoveAt(PtrStack* stack, I64 index);
// Resizes the block to n pointers: 0, or -1 with the block unchanged.
int PtrArrayResize(PtrStack* stack, U64 n);
void PtrStackFree(PtrStack* stack);
