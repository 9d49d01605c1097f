#pragma once
#include <vector>
// Types, sizes and members of debug-information entries: the C type text
// built from the DW_AT_type chain, the entry that stands for an entry's type,
// byte sizes, array descriptions, member and bit-field offsets,
// accessibility, virtuality, "static", constant values, member counts and
// member lookup by name through base classes and anonymous members.
//
// Missing entries or attributes give the "none" value (null, 0 or an
// all-zero record); only the size sanity check and warning 37 report.
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/SymbolHandle.h"

#include <string>

struct DebugInfoEntry;

constexpr int ELF_MaxArrayDims = 10;

struct ElfArrayInfo {
    U64 totalSize = 0;
    U64 elementSize = 0;
    U64 elementCount = 0;
    U64 dimensionCount = 0;
    U64 dimensions[ELF_MaxArrayDims] = {};
};

// An array type whose first dimension has no bound (a flexible array
// member, an array declared as x[]).
bool ELF_IsOpenArray(DebugInfoEntry* array);

// Type text and type entry.
const char* ELF_GetTypeName(DebugInfoEntry* entry);
DebugInfoEntry* ELF_TypeEntry(DebugInfoEntry* entry, int typeStands);
const char* ELF_GetTypeKeyword(DebugInfoEntry* entry);
bool ELF_IsTypeTag(U32 tag);
// Class, structure, union and enumeration: the types whose children are
// members.
bool ELF_IsAggregateTag(U32 tag);

// Sizes.
U64 ELF_GetByteSizeAttr(DebugInfoEntry* entry);
U64 ELF_GetTypeByteSize(DebugInfoEntry* entry);
U64 ELF_GetEntrySize(DebugInfoEntry* entry);
// ELF_GetEntrySize(entry) != 0, answered from the sizes an
// EntrySizeMemoScope remembers where they decide it.
bool ELF_HasEntrySize(DebugInfoEntry* entry);
// Which entries of one unit ELF_HasEntrySize is sure to answer true for,
// told from the tags and fixed-width slots of the entry and of its type
// chain's entries among the unit's (a chain that leaves them leaves the
// answer open). Reads no other entry, records nothing and raises no
// report: the unit read-ahead asks it on its workers, for the unit it
// parsed. Most entries share their types, so each chain entry's answer is
// kept for the unit.
class SureEntrySizes {
public:
    // entries: the unit's, offsets rising; they outlive this.
    explicit SureEntrySizes(std::vector<DebugInfoEntry*> entries);
    bool sure(DebugInfoEntry* entry);

private:
    // How many chain entries from entries[index] on are read to the first
    // sure size, or 0 for none within the limit (or one left open).
    U8 distance(size_t index);
    // The index of the entry at offset, or -1.
    I64 indexOf(U64 offset);
    std::vector<DebugInfoEntry*> m_entries;
    std::vector<U8> m_distance; // 0xFF until asked
    // Entries near each other name the same types: the last indexes found.
    static constexpr size_t kRecent = 64;
    U64 m_recentOffset[kRecent] = {};
    I64 m_recentIndex[kRecent] = {};
};
// While one lives on a thread, ELF_GetEntrySize there remembers the size each
// type chain gave, keyed by the chain's first entry: the unit walk asks for
// the sizes of a hundred thousand entries that share a few thousand types.
// Only sizes found are kept: a chain may end in a declaration whose
// definition the walk has not reached yet.
class EntrySizeMemoScope {
public:
    EntrySizeMemoScope();
    ~EntrySizeMemoScope();
    EntrySizeMemoScope(const EntrySizeMemoScope&) = delete;
    EntrySizeMemoScope& operator=(const EntrySizeMemoScope&) = delete;
};
U64 ELF_GetSubrangeCount(DebugInfoEntry* subrange);
ElfArrayInfo ELF_GetArrayInfo(ELF_SYM_HANDLE handle);
ElfArrayInfo ELF_GetEntryArrayInfo(DebugInfoEntry* array);

// Members and bit-fields.
U64 ELF_GetMemberOffset(DebugInfoEntry* entry);
U64 ELF_GetBitSize(DebugInfoEntry* entry);
I64 ELF_GetBitOffset(DebugInfoEntry* member);
int ELF_GetAccessibility(DebugInfoEntry* entry);
int ELF_GetVirtuality(DebugInfoEntry* entry);
bool ELF_IsStatic(DebugInfoEntry* entry);
bool ELF_IsInFunction(DebugInfoEntry* entry);
bool ELF_IsTypeEntry(DebugInfoEntry* entry);
U64 ELF_GetNumChildren(DebugInfoEntry* entry, int depth = 0);
// path[depth] receives the index taken at each level (while depth is below
// capacity); at most ten levels are searched.
ELF_SYM_HANDLE ELF_FindChildByName(ELF_SYM_HANDLE handle, const char* name, int capacity, int* path,
                                   int depth = 0);
// The member function a pointer to a virtual member function selects: the
// one in table slot `slot` (the slot's byte offset over the pointer size)
// of the class part `adjustment` bytes into an object of the pointer
// type's class. The class's own functions answer at adjustment 0, else the
// non-virtual base whose part holds the adjustment is searched. Null when
// no declared function has that slot.
DebugInfoEntry* ELF_FindVirtualMethod(DebugInfoEntry* memberPointerType, U64 slot, U64 adjustment);
// The entry's name with the namespaces and classes that hold it, as C++
// names it ("geo::Circle::area").
std::string ELF_GetScopedName(DebugInfoEntry* entry);
// The byte count of a block-form DW_AT_const_value and its bytes in a shared
// buffer that the next call overwrites; 0 otherwise.
U64 ELF_GetConstValueData(DebugInfoEntry* entry, const U8** bytes);
