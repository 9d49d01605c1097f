/*
 * Puts two kinds of value table behind one set of function pointers, chosen by address size. Each
 * entry turns the opaque handle back into a table pointer or a slot index and forwards the call. A
 * handle only has meaning for the table of operations whose Create made it, so callers have to
 * keep using the same one.
 */
#include "foundation/ValueTableApi.h"

#include "foundation/FlatValueTable.h"
#include "foundation/ValueStore.h"

namespace {

FlatValueTable* Flat(ValueTableHandle h)
{
    return reinterpret_cast<FlatValueTable*>(h);
}

// Handles beyond 32 bits are no slot; keep them from aliasing one.
U32 Slot(ValueTableHandle h)
{
    // A plain cast would turn 0x100000003 into slot 3.
    return h < kValueStoreSlots ? U32(h) : kValueStoreNone;
}

// The entries are positional and have to follow the member order of ValueTableApi. Clear and
// Destroy share a signature, as do Set and Add, so swapping them would still compile.
const ValueTableApi kValueTableFlatApi = {
    [](ValueTableHandle t) { FlatValueTableClear(Flat(t)); },
    []() { return reinterpret_cast<ValueTableHandle>(FlatValueTableCreate()); },
    [](ValueTableHandle t) { FlatValueTableDestroy(Flat(t)); },
    [](ValueTableHandle t, U64 a, U64 v) { FlatValueTableSet(Flat(t), a, v); },
    [](ValueTableHandle t, U64 a) { FlatValueTableIncrement(Flat(t), a); },
    [](ValueTableHandle t, U64 a, U64 v) { FlatValueTableAdd(Flat(t), a, v); },
    [](ValueTableHandle d, ValueTableHandle s) { FlatValueTableMerge(Flat(d), Flat(s)); },
    [](ValueTableHandle t, U64 a) { return FlatValueTableGet(Flat(t), a); },
    [](ValueTableHandle t, U64 a, U64 n, const U64* v) { return FlatValueTableWrite(Flat(t), a, n, v); },
    [](ValueTableHandle t, U64 a, U64 n, U64* b) { return FlatValueTableRead(Flat(t), a, n, b); },
    0,
};

const ValueTableApi kValueTableStoreApi = {
    [](ValueTableHandle t) { ValueStoreClear(Slot(t)); },
    []() { return ValueTableHandle(ValueStoreCreate(false)); },
    [](ValueTableHandle t) { ValueStoreDestroy(Slot(t)); },
    [](ValueTableHandle t, U64 a, U64 v) { ValueStoreSet(Slot(t), a, v); },
    [](ValueTableHandle t, U64 a) { ValueStoreIncrement(Slot(t), a); },
    [](ValueTableHandle t, U64 a, U64 v) { ValueStoreAdd(Slot(t), a, v); },
    [](ValueTableHandle d, ValueTableHandle s) { ValueStoreMerge(Slot(d), Slot(s)); },
    [](ValueTableHandle t, U64 a) { return ValueStoreGet(Slot(t), a); },
    [](ValueTableHandle t, U64 a, U64 n, const U64* v) { return ValueStoreWrite(Slot(t), a, n, v); },
    [](ValueTableHandle t, U64 a, U64 n, U64* b) { return ValueStoreRead(Slot(t), a, n, b); },
    kValueStoreNone,
};

} // namespace

const ValueTableApi& SelectValueTableApi(U32 addressSize)
{
    // Size 4 gives the flat tables and 8 the stores. The reference is to a constant that lives as
    // long as the program.
    return addressSize < 5 ? kValueTableFlatApi : kValueTableStoreApi;
}
