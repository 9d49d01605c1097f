#pragma once
// ELF_SYM_HANDLE: the 64-bit name of a symbol of the debug-information
// database. Bits 63-52 hold the tag 0xB23, bit 51 is set for an ELF
// symbol-table entry (index in bits 31-0) and clear for a debug-information
// entry (entry key in bits 48-0: section offset in bits 47-0, bit 48 set for
// .debug_info), bits 50-49 the open-file slot. 0 means none.
#include "foundation/Types.h"

struct DebugInfoEntry;
struct ElfFile;

using ELF_SYM_HANDLE = U64;

constexpr U64 ELF_HandleTag = 0xB23;
constexpr U64 ELF_EntryKeyInfoBit = U64(1) << 48;
constexpr U64 ELF_EntryKeyOffsetMask = (U64(1) << 48) - 1;

inline U64 ELF_MakeEntryKey(U64 offset, bool inInfo)
{
    return (offset & ELF_EntryKeyOffsetMask) | (inInfo ? ELF_EntryKeyInfoBit : 0);
}
inline U64 ELF_EntryKeyOffset(U64 key) { return key & ELF_EntryKeyOffsetMask; }
inline bool ELF_EntryKeyInInfo(U64 key) { return (key & ELF_EntryKeyInfoBit) != 0; }

// The handle of a debug-information entry; 0 for null or a file in no slot.
ELF_SYM_HANDLE ELF_MakeDieHandle(const ElfFile* file, const DebugInfoEntry* entry);
// The handle of the entry of that key (ELF_GetDieOffset's), made without
// looking the entry up; 0 for a file in no slot.
ELF_SYM_HANDLE ELF_MakeEntryKeyHandle(const ElfFile* file, U64 key);
// The entry key a debug-information entry's handle holds.
inline U64 ELF_DieHandleKey(ELF_SYM_HANDLE handle)
{
    return handle & ((U64(1) << 49) - 1);
}
// The handle of an ELF symbol-table entry; 0 when the file is not ready or
// the index is not below its symbol count.
ELF_SYM_HANDLE ELF_GetSymHandle(const ElfFile* file, U32 index);

// The checks every query makes: the file of an accepted handle (else null).
ElfFile* ELF_HandleFile(ELF_SYM_HANDLE handle);
bool ELF_IsValidHandle(ELF_SYM_HANDLE handle);
bool ELF_IsDieHandle(ELF_SYM_HANDLE handle);
bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle);

// The registered entry of an accepted debug-information handle, or null.
DebugInfoEntry* ELF_GetDie(ELF_SYM_HANDLE handle);
// The entry key of an entry record (0 for null).
U64 ELF_GetDieOffset(const DebugInfoEntry* entry);

using ELF_EntryFunction = DebugInfoEntry* (*)(DebugInfoEntry* entry);
using ELF_EntryIndexFunction = DebugInfoEntry* (*)(DebugInfoEntry* entry, int n);
ELF_SYM_HANDLE ELF_GetRelatedSym(ELF_EntryFunction function, ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetRelatedSymByIndex(ELF_EntryIndexFunction function, ELF_SYM_HANDLE handle, int n);
