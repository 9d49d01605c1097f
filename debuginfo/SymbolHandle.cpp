/*
 * Packs a file slot and either an entry key or a symbol index into one 64-bit handle, with 0 for
 * no handle. ELF_HandleFile decodes and checks; the validity tests, ELF_GetDie and the
 * related-entry functions rely on it. A handle holds no pointer, so each use looks its target up
 * again.
 */
#include "debuginfo/SymbolHandle.h"

#include "debuginfo/DwarfDie.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/EntryStore.h"

namespace {
constexpr U64 ElfSymBit = U64(1) << 51;

// The slot starts at bit 49, and the mask keeps a larger key out of it: slot 1 with key 0x20 gives
// 0x2000000000020 below the tag.
U64 handleOf(int slot, U64 key)
{
    return (ELF_HandleTag << 52) | (U64(slot) << 49) | (key & ((U64(1) << 49) - 1));
}
} // namespace

U64 ELF_GetDieOffset(const DebugInfoEntry* entry)
{
    if (!entry)
        return 0;
    return ELF_MakeEntryKey(entry->offset, dwarf::die_in_info(entry));
}

ELF_SYM_HANDLE ELF_MakeDieHandle(const ElfFile* file, const DebugInfoEntry* entry)
{
    const int slot = ELF_FindSlot(file);
    if (!entry || slot < 0)
        return 0;
    return handleOf(slot, ELF_GetDieOffset(entry));
}

ELF_SYM_HANDLE ELF_MakeEntryKeyHandle(const ElfFile* file, U64 key)
{
    const int slot = ELF_FindSlot(file);
    return slot < 0 ? 0 : handleOf(slot, key);
}

ELF_SYM_HANDLE ELF_GetSymHandle(const ElfFile* file, U32 index)
{
    if (!ELF_IsFileReady(file) || index >= file->symbolCount)
        return 0;
    // A 32-bit index stays clear of the slot and flag bits.
    return handleOf(ELF_FindSlot(file), 0) | ElfSymBit | index;
}

ElfFile* ELF_HandleFile(ELF_SYM_HANDLE handle)
{
    // Slots 0 and 1 leave bit 50 clear, so a handle with it set is refused.
    if (handle == 0 || (handle >> 52) != ELF_HandleTag || (handle & (U64(1) << 50)))
        return nullptr;
    ElfFile* file = ELF_GetSlotFile(static_cast<int>((handle >> 49) & 1));
    if (!ELF_IsFileReady(file))
        return nullptr;
    if (handle & ElfSymBit) {
        // The signed view refuses indexes from 0x80000000 up, whatever symbolCount is.
        const I32 index = static_cast<I32>(static_cast<U32>(handle));
        return index >= 0 && static_cast<U32>(index) < file->symbolCount ? file : nullptr;
    }
    return ELF_LookupEntry(file, handle & ((U64(1) << 49) - 1)) ? file : nullptr;
}

bool ELF_IsValidHandle(ELF_SYM_HANDLE handle)
{
    return ELF_HandleFile(handle) != nullptr;
}

bool ELF_IsDieHandle(ELF_SYM_HANDLE handle)
{
    return (handle & ElfSymBit) == 0 && ELF_IsValidHandle(handle);
}

bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle)
{
    return (handle & ElfSymBit) != 0 && ELF_IsValidHandle(handle);
}

DebugInfoEntry* ELF_GetDie(ELF_SYM_HANDLE handle)
{
    if (handle & ElfSymBit)
        return nullptr;
    ElfFile* file = ELF_HandleFile(handle);
    return file ? ELF_LookupEntry(file, handle & ((U64(1) << 49) - 1)) : nullptr;
}

ELF_SYM_HANDLE ELF_GetRelatedSym(ELF_EntryFunction function, ELF_SYM_HANDLE handle)
{
    // A null function, a symbol handle or a stale handle ends in 0.
    DebugInfoEntry* entry = function ? ELF_GetDie(handle) : nullptr;
    DebugInfoEntry* related = entry ? function(entry) : nullptr;
    // The result reuses the input's file, so function must return an entry of that same file.
    return related ? ELF_MakeDieHandle(ELF_HandleFile(handle), related) : 0;
}

ELF_SYM_HANDLE ELF_GetRelatedSymByIndex(ELF_EntryIndexFunction function, ELF_SYM_HANDLE handle, int n)
{
    DebugInfoEntry* entry = function ? ELF_GetDie(handle) : nullptr;
    // n reaches function unchecked; a null result means no such entry.
    DebugInfoEntry* related = entry ? function(entry, n) : nullptr;
    return related ? ELF_MakeDieHandle(ELF_HandleFile(handle), related) : 0;
}
