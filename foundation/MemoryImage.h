#pragma once
// Sparse host-side images of target memory, one per memory zone. Every byte
// has a value and a cache state (foundation/CacheState.h). Two
// implementations exist, for 32-bit and for 64-bit target addresses; callers
// go through the operation table that SelectMemoryImageApi fills.
//
// Names: a space is named by up to 127 characters (longer names are cut);
// null and "" name the default image. Write operations create a missing
// space (at most 16 spaces); reads do not, and a missing space reads as
// not cached.
#include "foundation/CacheState.h"
#include "foundation/Types.h"

constexpr int kMemoryImageMaxSpaces = 16;
constexpr int kMemoryImageNameChars = 127;

struct MemoryImageApi {
    // Clears every space and page, then creates the default space.
    void (*Init)(bool bigEndian);
    // Frees every page and directory; no space remains.
    void (*FreeAll)();
    // Every state of every existing page becomes not cached.
    void (*InvalidateAll)();
    void (*InvalidateSpace)(const char* name);
    // Copies data (and states, or valid when null); returns bytes written.
    U64 (*WriteBytes)(const char* name, U64 address, U64 length, const U8* data, const U8* states);
    // size 1, 2, 4 or 8, value in host order; 0, or -1.
    int (*WriteValue)(const char* name, U64 address, U32 size, const void* value);
    // Returns the bytes whose state was set.
    U64 (*SetStates)(const char* name, U64 address, U64 length, U8 state);
    // Either output may be null; returns the merged state.
    int (*ReadBytes)(const char* name, U64 address, U64 length, U8* data, U8* states);
    // 0 with the value in host order, else the merged state (value untouched).
    int (*ReadValue)(const char* name, U64 address, U32 size, void* value);
    int (*StateOfRange)(const char* name, U64 address, U64 length);
    // Address of the first byte with the state, or all ones when there is none.
    int (*FindState)(const char* name, U64 address, U64 length, U8 state, U64* addressOut);
    int (*MergeStates)(int a, int b);
};

// The table in use. Until SelectMemoryImageApi runs it holds the 32-bit
// implementation, so early calls are safe.
const MemoryImageApi& GetMemoryImageApi();

// Chooses the implementation by the target's address size in bytes (below 5:
// 32-bit) and initialises it with the byte order.
void SelectMemoryImageApi(U32 addressSize, bool bigEndian);

// The two implementations, for callers and tests that need one directly.
const MemoryImageApi& MemoryImage32Api();
const MemoryImageApi& MemoryImage64Api();
