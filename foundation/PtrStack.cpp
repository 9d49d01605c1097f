/*
 * Manages a heap block of pointers in which top is both the item count and the index of the next
 * free slot. Pushing may double the block; removing closes the gap and leaves the capacity as it
 * is.
 */
#include "foundation/PtrStack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int PtrArrayResize(PtrStack* stack, U64 n)
{
    if (!stack || n > SIZE_MAX / sizeof(void*))
        return -1;
    if (n == 0) {
        PtrStackFree(stack);
        return 0;
    }
    void* block = std::realloc(stack->items, static_cast<size_t>(n) * sizeof(void*));
    if (!block)
        return -1;
    stack->items = static_cast<void**>(block);
    // Added slots are set to null because realloc does not initialise them.
    for (U64 i = stack->capacity; i < n; ++i)
        stack->items[i] = nullptr;
    stack->capacity = n;
    if (stack->top > n)
        stack->top = n;
    return 0;
}

void PtrStackPush(PtrStack* stack, void* item)
{
    if (!stack)
        return;
    if (stack->top >= stack->capacity && stack->capacity > 0)
        PtrArrayResize(stack, stack->capacity * 2);
    if (stack->top < stack->capacity)
        stack->items[stack->top++] = item;
}

void* PtrStackRemoveAt(PtrStack* stack, I64 index)
{
    if (!stack || index < 0 || static_cast<U64>(index) >= stack->top)
        return nullptr;
    const U64 i = static_cast<U64>(index);
    void* item = stack->items[i];
    // Removing index 1 of 4 moves 4 - 1 - 1 = 2 pointers; for the last item the length is 0.
    std::memmove(stack->items + i, stack->items + i + 1, static_cast<size_t>(stack->top - i - 1) * sizeof(void*));
    stack->items[--stack->top] = nullptr;
    return item;
}

void PtrStackFree(PtrStack* stack)
{
    if (!stack)
        return;
    std::free(stack->items);
    stack->items = nullptr;
    stack->capacity = 0;
    stack->top = 0;
}
