/*
 * Keeps sparse 64-bit values for a 32-bit address space in a fixed pool of page directories. A
 * single access passes its table through Live(), turns the address into an entry number with
 * EntryOf() and finds the page with Page(); writers map a missing page, readers take it as zeros.
 * Pages stay mapped until Clear or Destroy. No lock is taken here, so callers must keep threads
 * from changing a table at the same time.
 */
#include "foundation/FlatValueTable.h"

#include "foundation/LazyZeroedMemory.h"

#include <algorithm>

struct FlatValueTable {
    bool inUse = false;
    U64* pages[kFlatValueTablePages] = {};
};

namespace {

constexpr size_t kPageBytes = kFlatValueTablePageEntries * sizeof(U64);
constexpr U64 kEntries = U64(kFlatValueTablePages) * kFlatValueTablePageEntries; // 2^31 halfwords

FlatValueTable g_pool[kFlatValueTablePool];

// Only directories handed out by the pool and not yet destroyed are tables.
FlatValueTable* Live(const FlatValueTable* table)
{
    // Compares addresses and never follows the pointer handed in, so null or a foreign pointer
    // gives null. Once a slot is handed out again, old pointers to it reach the new table and must
    // no longer be used.
    for (FlatValueTable& t : g_pool)
        if (&t == table)
            return t.inUse ? &t : nullptr;
    return nullptr;
}

U64 EntryOf(U64 address)
{
    // Both bytes of a halfword share an entry: 0x08000004 and 0x08000005 give 0x04000002, which is
    // offset 2 in page 128. The mask keeps the result below kEntries, so Page() stays inside the
    // directory.
    return (address & 0xFFFFFFFFull) >> 1;
}

// A page that cannot be allocated counts as missing.
U64* Page(FlatValueTable* t, U64 entry, bool create)
{
    U64*& page = t->pages[entry / kFlatValueTablePageEntries];
    if (!page && create)
        page = static_cast<U64*>(MapZeroed(kPageBytes));
    return page;
}

void FreePages(FlatValueTable* t)
{
    for (U64*& page : t->pages) {
        UnmapZeroed(page, kPageBytes);
        page = nullptr;
    }
}

} // namespace

FlatValueTable* FlatValueTableCreate()
{
    for (FlatValueTable& t : g_pool) {
        if (!t.inUse) {
            t.inUse = true;
            return &t;
        }
    }
    return nullptr;
}

void FlatValueTableDestroy(FlatValueTable* table)
{
    if (FlatValueTable* t = Live(table)) {
        // The pages go first, because Create hands out a free slot without clearing it.
        FreePages(t);
        t->inUse = false;
    }
}

void FlatValueTableClear(FlatValueTable* table)
{
    if (FlatValueTable* t = Live(table))
        FreePages(t);
}

void FlatValueTableAdd(FlatValueTable* table, U64 address, U64 amount)
{
    FlatValueTable* t = Live(table);
    const U64 entry = EntryOf(address);
    if (U64* page = t ? Page(t, entry, true) : nullptr)
        page[entry % kFlatValueTablePageEntries] += amount;
}

void FlatValueTableSet(FlatValueTable* table, U64 address, U64 value)
{
    FlatValueTable* t = Live(table);
    const U64 entry = EntryOf(address);
    if (U64* page = t ? Page(t, entry, true) : nullptr)
        page[entry % kFlatValueTablePageEntries] = value;
}

void FlatValueTableIncrement(FlatValueTable* table, U64 address)
{
    FlatValueTableAdd(table, address, 1);
}

void FlatValueTableMerge(FlatValueTable* destination, const FlatValueTable* source)
{
    FlatValueTable* dst = Live(destination);
    const FlatValueTable* src = Live(source);
    if (!dst || !src)
        return;
    for (U32 p = 0; p < kFlatValueTablePages; ++p) {
        const U64* from = src->pages[p];
        // A page missing in the source holds only zeros, so none is mapped for it in the
        // destination.
        if (!from)
            continue;
        U64* to = Page(dst, U64(p) * kFlatValueTablePageEntries, true);
        if (!to)
            continue;
        for (U64 i = 0; i < kFlatValueTablePageEntries; ++i)
            to[i] += from[i];
    }
}

U64 FlatValueTableGet(const FlatValueTable* table, U64 address)
{
    FlatValueTable* t = Live(table);
    const U64 entry = EntryOf(address);
    const U64* page = t ? Page(t, entry, false) : nullptr;
    return page ? page[entry % kFlatValueTablePageEntries] : 0;
}

U64 FlatValueTableWrite(FlatValueTable* table, U64 address, U64 count, const U64* values)
{
    FlatValueTable* t = Live(table);
    if (!t || !values)
        return 0;
    const U64 first = EntryOf(address);
    // first is below kEntries, so the difference is at least 1: a write at 0xFFFFFFFE is cut to a
    // single entry.
    count = std::min(count, kEntries - first);
    U64 written = 0;
    for (U64 done = 0; done < count;) {
        const U64 entry = first + done;
        const U64 offset = entry % kFlatValueTablePageEntries;
        const U64 piece = std::min(kFlatValueTablePageEntries - offset, count - done);
        // A page that cannot be mapped is passed over and not counted, so a result below count
        // does not tell which entries were written.
        if (U64* page = Page(t, entry, true)) {
            std::copy(values + done, values + done + piece, page + offset);
            written += piece;
        }
        done += piece;
    }
    return written;
}

U64 FlatValueTableRead(const FlatValueTable* table, U64 address, U64 count, U64* buffer)
{
    FlatValueTable* t = Live(table);
    if (!t || !buffer)
        return 0;
    const U64 first = EntryOf(address);
    // The buffer must hold the full count asked for: the part beyond the address space is zeroed
    // too, though not counted in the result.
    const U64 inside = std::min(count, kEntries - first);
    std::fill(buffer + inside, buffer + count, 0); // past the address space
    count = inside;
    for (U64 done = 0; done < count;) {
        const U64 entry = first + done;
        const U64 offset = entry % kFlatValueTablePageEntries;
        const U64 piece = std::min(kFlatValueTablePageEntries - offset, count - done);
        if (const U64* page = Page(t, entry, false))
            std::copy(page + offset, page + offset + piece, buffer + done);
        else
            std::fill(buffer + done, buffer + done + piece, 0);
        done += piece;
    }
    return count;
}
