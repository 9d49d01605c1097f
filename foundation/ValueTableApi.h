#pragma once
// The operation table through which the code profile and the snapshot code
// reach their value tables without knowing the target's address size: the
// flat tables for 32-bit targets, the value stores for 64-bit ones.
#include "foundation/Types.h"

#include <cstdint>

// A flat table's address, or a value store's slot index.
using ValueTableHandle = std::uintptr_t;

struct ValueTableApi {
    void (*Clear)(ValueTableHandle table);
    ValueTableHandle (*Create)();
    void (*Destroy)(ValueTableHandle table);
    void (*Set)(ValueTableHandle table, U64 address, U64 value);
    void (*Increment)(ValueTableHandle table, U64 address);
    void (*Add)(ValueTableHandle table, U64 address, U64 amount);
    void (*Merge)(ValueTableHandle destination, ValueTableHandle source);
    U64 (*Get)(ValueTableHandle table, U64 address);
    U64 (*Write)(ValueTableHandle table, U64 address, U64 count, const U64* values);
    U64 (*Read)(ValueTableHandle table, U64 address, U64 count, U64* buffer);
    // What Create gives when no table is left; operations on it do nothing.
    ValueTableHandle none;
};

// The flat tables for an address size below 5 bytes, else the value stores.
const ValueTableApi& SelectValueTableApi(U32 addressSize);
