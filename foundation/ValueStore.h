#pragma once
// Sparse address-indexed value stores for 64-bit targets: one 64-bit item
// per halfword of the address space (key = address >> 1), held in a tree
// whose nodes and zero-filled leaves are made by writes only. Ten stores
// exist; a store is named by its slot index.
#include "foundation/Types.h"

constexpr U32 kValueStoreSlots = 10;
constexpr U32 kValueStoreNone = 255;
constexpr U64 kValueStoreKeyRange = 1ull << 63;
constexpr U64 kValueStoreFanOut = 0x200000;

// A free slot, or kValueStoreNone when all are in use. With freeItems the
// items are pointers to blocks (from std::malloc) that the store frees when
// it is cleared or destroyed.
U32 ValueStoreCreate(bool freeItems = false);
// Frees the tree and gives the slot back.
void ValueStoreDestroy(U32 slot);
// Frees the tree, keeps the slot; nothing is stored afterwards.
void ValueStoreClear(U32 slot);
bool ValueStoreIsClaimed(U32 slot);
U64 ValueStoreItemsStored(U32 slot);

// Transfers of count items from a key: 0 for a free slot, a count of 0 or a
// range that passes the end of the keys. A read through a part no write has
// made transfers nothing there and leaves the buffer unchanged. Return the
// items transferred; writes add them to the items stored.
U64 ValueStoreWriteKeys(U32 slot, U64 key, U64 count, const U64* items);
U64 ValueStoreReadKeys(U32 slot, U64 key, U64 count, U64* items);

// The same by target address.
void ValueStoreSet(U32 slot, U64 address, U64 value);
// Adds to an item only when one is stored there.
void ValueStoreIncrement(U32 slot, U64 address);
void ValueStoreAdd(U32 slot, U64 address, U64 amount);
U64 ValueStoreGet(U32 slot, U64 address);
U64 ValueStoreWrite(U32 slot, U64 address, U64 count, const U64* values);
U64 ValueStoreRead(U32 slot, U64 address, U64 count, U64* buffer);
// Adds every item of the source into the destination, creating its leaves.
// Stores of pointers are not merged.
void ValueStoreMerge(U32 destination, U32 source);
