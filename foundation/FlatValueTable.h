#pragma once
// Address-indexed value tables for 32-bit targets: one 64-bit value per
// halfword, in zero-filled pages of 4 MiB, one page per 1 MiB of addresses
// (the address taken as 32 bits). The page directories come from a pool of
// eight; destroying a table gives its directory back.
#include "foundation/Types.h"

constexpr U32 kFlatValueTablePool = 8;
constexpr U32 kFlatValueTablePages = 4096;
constexpr U64 kFlatValueTablePageEntries = 0x80000;

struct FlatValueTable;

// A table from the pool, or null while eight are in use.
FlatValueTable* FlatValueTableCreate();
// Frees every page and returns the directory to the pool.
void FlatValueTableDestroy(FlatValueTable* table);
// Frees every page; every value reads 0 again.
void FlatValueTableClear(FlatValueTable* table);

// Operations on a null or destroyed table do nothing (get and read give 0).
void FlatValueTableSet(FlatValueTable* table, U64 address, U64 value);
void FlatValueTableIncrement(FlatValueTable* table, U64 address);
void FlatValueTableAdd(FlatValueTable* table, U64 address, U64 amount);
// Adds every value of the source into the destination.
void FlatValueTableMerge(FlatValueTable* destination, const FlatValueTable* source);
U64 FlatValueTableGet(const FlatValueTable* table, U64 address);
// count consecutive entries from the address on, across pages; stops at the
// end of the 32-bit address space. Return the entries transferred.
U64 FlatValueTableWrite(FlatValueTable* table, U64 address, U64 count, const U64* values);
U64 FlatValueTableRead(const FlatValueTable* table, U64 address, U64 count, U64* buffer);
