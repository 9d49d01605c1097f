/*
 * Stores fixed-size instruction records by address behind a table of function pointers, so callers
 * need not know which of two back ends is active. InitCoreHostApi releases the current back end
 * through its own table before it swaps in the other. Both back ends keep private copies, and
 * their set and get calls answer with the 32-bit field at byte 4 of the record.
 */
#include "foundation/InstInfoCache.h"

#include "foundation/ValueStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr U32 kFlatPages = 0x10000;
constexpr U32 kFlatPageRecords = 0x8000;

// Copied bytewise because the record arrives as an untyped pointer with no promise of alignment.
I32 SecondField(const void* record)
{
    I32 v;
    std::memcpy(&v, static_cast<const U8*>(record) + 4, sizeof v);
    return v;
}

void SetSecondField(void* record, I32 v)
{
    std::memcpy(static_cast<U8*>(record) + 4, &v, sizeof v);
}

U8* g_flatPages[kFlatPages] = {};

// Only the low 32 bits count and bit 0 is dropped, so an odd address shares the record of the even
// one below it. For 0x12346 the page is 1 and the record index 0x11A3.
U8* FlatRecord(U64 address, bool create)
{
    const U32 a = U32(address);
    U8*& page = g_flatPages[a >> 16];
    if (!page && create)
        page = static_cast<U8*>(std::calloc(kFlatPageRecords, kInstInfoRecordSize));
    if (!page)
        return nullptr;
    return page + ((a >> 1) & (kFlatPageRecords - 1)) * kInstInfoRecordSize;
}

void FlatRelease()
{
    for (U8*& page : g_flatPages) {
        std::free(page);
        page = nullptr;
    }
}

I32 FlatSet(U64 address, const void* record)
{
    U8* at = record ? FlatRecord(address, true) : nullptr;
    if (!at)
        return -1;
    std::memcpy(at, record, kInstInfoRecordSize);
    return SecondField(at);
}

// On a page that exists, a record never set reads as zeros and returns 0, because calloc cleared
// the page. With no page, recordOut stays untouched.
I32 FlatGet(void* recordOut, U64 address)
{
    const U8* at = FlatRecord(address, false);
    if (!at)
        return -2;
    if (recordOut)
        std::memcpy(recordOut, at, kInstInfoRecordSize);
    return SecondField(at);
}

U32 g_storeSlot = kValueStoreNone;

void StoreRelease()
{
    ValueStoreDestroy(g_storeSlot);
    g_storeSlot = kValueStoreNone;
}

void StoreClear()
{
    ValueStoreClear(g_storeSlot);
}

I32 StoreSet(U64 address, const void* record)
{
    if (!record || !ValueStoreIsClaimed(g_storeSlot))
        return -1;
    void* copy = std::malloc(kInstInfoRecordSize);
    if (!copy)
        return -1;
    std::memcpy(copy, record, kInstInfoRecordSize);
    // The store owns the copies; one replaced here would otherwise be lost.
    U64 old = 0;
    // The old pointer is fetched before the write overwrites it, but freed only once the write has
    // succeeded, so a failed write leaves the previous record usable.
    const bool hadItem = ValueStoreRead(g_storeSlot, address, 1, &old) == 1;
    const U64 item = static_cast<U64>(reinterpret_cast<std::uintptr_t>(copy));
    if (ValueStoreWrite(g_storeSlot, address, 1, &item) != 1) {
        std::free(copy);
        return -1;
    }
    if (hadItem)
        std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(old)));
    return SecondField(copy);
}

I32 StoreGet(void* recordOut, U64 address)
{
    // Zeroed first, so that the caller finds a size of 0 on both failing paths; the other bytes of
    // recordOut stay as they were.
    if (recordOut)
        SetSecondField(recordOut, 0);
    U64 item = 0;
    if (!ValueStoreIsClaimed(g_storeSlot) || ValueStoreRead(g_storeSlot, address, 1, &item) != 1)
        return -1;
    const void* record = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(item));
    if (!record || SecondField(record) == 0)
        return -2;
    if (recordOut)
        std::memcpy(recordOut, record, kInstInfoRecordSize);
    return SecondField(record);
}

const InstInfoCacheApi kFlatApi = {0, &FlatRelease, &FlatRelease, &FlatSet, &FlatGet};
const InstInfoCacheApi kStoreApi = {1, &StoreRelease, &StoreClear, &StoreSet, &StoreGet};

InstInfoCacheApi g_api = kFlatApi;

} // namespace

const InstInfoCacheApi& GetInstInfoCacheApi()
{
    return g_api;
}

void InitCoreHostApi(U32 addressSize)
{
    // A second set-up without a release in between would keep the old pages
    // or leave a value store slot claimed for good.
    g_api.Release();
    if (addressSize < 5) {
        g_api = kFlatApi;
    } else {
        g_api = kStoreApi;
        g_storeSlot = ValueStoreCreate(true);
    }
}
