#pragma once
// The memory map: three lists of address regions (the target's memory
// segments, the loaded program's sections and its data and function
// symbols). For every region it works out its nesting level within its list
// and its offset on a compressed canvas from which the address ranges that
// no top-level region covers are cut out. The memory usage window draws from
// these values. User-interface thread only.
#include "foundation/MessageLog.h"
#include "foundation/Types.h"

struct ElfFile;

using REGION_TYPES = U8;
enum : REGION_TYPES {
    REGION_SEGMENT = 0,
    REGION_SECTION = 1,
    REGION_SYMBOL = 2,
    // All three lists, where an operation takes a selector; combined
    // indexing counts the symbols first, then the sections, then the
    // segments.
    REGION_ALL = 4,
};

enum : U32 { MEM_ACCESS_UNKNOWN = 0, MEM_ACCESS_READ_ONLY = 1, MEM_ACCESS_READ_WRITE = 2, MEM_ACCESS_WRITE_ONLY = 4 };

// Lookup keys of FindMemMapRegion.
enum : int { MEMMAP_KEY_START = 0, MEMMAP_KEY_END = 1, MEMMAP_KEY_CANVAS = 2 };

struct MEM_REGION {
    U64 start;
    U64 size;          // never 0 in a list
    U64 canvasOffset;  // start less every gap below it
    I32 nameIndex;     // segment name list index, ELF section or symbol index
    U32 aliasIndex;    // nameIndex of a merged duplicate; 0 none
    U32 listIndex;     // position in its list
    U32 access;        // MEM_ACCESS_
    U8 kind;           // REGION_SEGMENT, REGION_SECTION or REGION_SYMBOL
    U8 nestingLevel;   // regions of the same list that enclose it
    U8 nestedDepth;    // levels of regions of the same list inside it
    U8 gapMark;        // first region of its list above a removed gap
};

// Where the module's warnings go; MemMapInit installs the log writer.
using MemMapMessageHook = void (*)(const char* text, MSG_FLAGS flags);

int MemMapInit();
void MemMapFree();
int ClearMemMapRegions(int selector);
U32 GetMemMapRegionCount(int selector);
int GetMemMapRegion(int selector, U32 index, MEM_REGION** region);
int FindMemMapRegion(int selector, int key, U64 value);
int FindNeighbourMemMapRegions(int selector, U32 index, U32 level, U32 maximum, U32* indices);
int AddMemMapRegion(const MEM_REGION* region, const char* name);
// The name stays valid until the lists or the program file change.
int GetMemMapRegionName(const MEM_REGION* region, const char** name);
// The name behind a kind and name index (for a region's alias).
int GetMemMapNameOf(int kind, I32 nameIndex, const char** name);
void SortMemMapRegions();
void LayoutMemMapRegions();
void RenumberMemMapRegions();
void ComputeMemMapExtent();
// Sorts the segment list by start (equal starts: larger first).
void SortMemMapSegments();
// The four recomputations after the lists changed, in their order.
void RecomputeMemMap();
int LoadMemoryMapFile(const char* path);
int LoadProgramMemMapRegions(const ElfFile* file);
struct XML_DOC;
struct XML_ELEMENT;
int ParseMemMapSegment(const XML_DOC* document, const XML_ELEMENT* element, MEM_REGION* region, const char** name);
int ParseMemoryAccess(const char* text, U32* access);

// Results of ComputeMemMapExtent and SortMemMapRegions.
U64 GetMemMapLowestStart();   // all ones without regions
U64 GetMemMapHighestStart();  // 0 without regions
U64 GetMemMapCanvasExtent();
U32 GetMemMapTotalCount();
U32 GetMemMapMaxNestingLevel(int kind);

void SetMemMapMessageHook(MemMapMessageHook hook);

// Reads an unsigned number written in decimal, or in hexadecimal after "0x"
// or "0X"; stops at the first character that does not fit; 0 when no digit.
U64 ParseMemMapNumber(const char* text);
// The hexadecimal digits at the start of the text; 0 when there is none.
U64 ParseMemMapHexDigits(const char* text);
