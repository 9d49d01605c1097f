#pragma once
// Cache of the core support plug-in's static instruction information, one
// 24-byte record per halfword address. Records are copied as they are; the
// cache reads only their second 32-bit field (the instruction size, 0 for
// no instruction). Flat pages serve 32-bit targets, a value store of record
// copies 64-bit ones.
#include "foundation/Types.h"

#include <cstddef>

constexpr size_t kInstInfoRecordSize = 24;

struct InstInfoCacheApi {
    int mode; // 0 flat pages, 1 value store
    void (*Release)();
    void (*Clear)();
    // The record's second field when stored, else -1.
    I32 (*Set)(U64 address, const void* record);
    // The record's second field with the record copied out; -2 when nothing
    // is known there (flat: page never written), -1 when no store exists or
    // no item is stored.
    I32 (*Get)(void* recordOut, U64 address);
};

// The table in use; until InitCoreHostApi runs, the flat form.
const InstInfoCacheApi& GetInstInfoCacheApi();

// Releases what the table in use holds, then chooses the flat form for an
// address size below 5 bytes, else claims a value store for record copies.
void InitCoreHostApi(U32 addressSize);
