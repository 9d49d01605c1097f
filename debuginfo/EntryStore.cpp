#include "debuginfo/EntryStore.h"

#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfCodeNames.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/U64Table.h"
#include "debuginfo/UnitReadAhead.h"
#include "debuginfo/UnitWalk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {
constexpr int MaxInheritDepth = 5;
// Attributes one chain walk looks for at once.
constexpr int MaxChainSearches = 2;
constexpr int MaxEnclosingDepth = 1000;

// Records are numbered from 1 in the order they are made and kept in blocks
// of the arena; the map gives the number of an entry index.
constexpr U32 InfoBlockShift = 12;
constexpr U32 InfoBlockRecords = 1u << InfoBlockShift;
// Section bytes per record, to size the map. The open makes records only for
// the entries a collector may keep: one per 28 bytes of a large C++ program,
// one per 110 of a large C one; placing a unit makes the rest of its records
// and the map grows then.
constexpr U64 BytesPerRecord = 32;

EntryInfo* infoNumbered(const ElfFile* file, U32 number)
{
    const U32 i = number - 1;
    return &file->entryInfoBlocks[i >> InfoBlockShift][i & (InfoBlockRecords - 1)];
}

// The last record found on this thread: a handle is looked up for its file
// and then for its entry, one query after another asks for the same entry,
// and each look-up in the map is a cache miss. A record stays where it is
// until its file's tables go, which gives them a new table number.
struct LastRecord {
    const ElfFile* file = nullptr;
    U64 table = 0;
    I64 index = -1;
    EntryInfo* info = nullptr;
};
thread_local LastRecord t_lastRecord;
std::atomic<U64> g_entryTables{0};

EntryInfo* slotPointer(const ElfFile* file, I64 index)
{
    if (index < 0)
        return nullptr;
    LastRecord& last = t_lastRecord;
    if (last.index == index && last.file == file && last.table == file->entryTable)
        return last.info;
    const U32 number = file->entryNumbers.find(static_cast<U64>(index));
    if (!number)
        return nullptr;
    EntryInfo* info = infoNumbered(file, number);
    last = {file, file->entryTable, index, info};
    return info;
}

// A local the open's walk left for its unit's placing (ElfFile.h).
bool isLazyLocal(const ElfFile* file, I64 index)
{
    const U64 i = static_cast<U64>(index);
    return index >= 0 && i / 64 < file->lazyLocalBits.size() && (file->lazyLocalBits[i / 64] >> (i % 64) & 1);
}

// Places the unit of key's entry if the open left it unplaced: true when it
// did (records of that unit may have been made).
bool placeUnitOf(ElfFile* file, U64 key)
{
    if (file->lazyUnits.empty() || file->walkingUnits || !ELF_EntryKeyInInfo(key))
        return false;
    return ELF_PlaceUnitOf(file, ELF_EntryKeyOffset(key));
}

// The record of a registered entry: the one of index, or after placing its
// unit when the walk left it a lazy local.
EntryInfo* registeredRecord(ElfFile* file, U64 key, I64 index)
{
    EntryInfo* info = slotPointer(file, index);
    if ((!info || (!info->entry() && !info->unread)) && isLazyLocal(file, index) && placeUnitOf(file, key))
        info = slotPointer(file, index);
    return info;
}

EntryInfo* newInfo(ElfFile* file, I64 index)
{
    if (file->entryInfoUsed == 0xFFFFFFFFu)
        return nullptr;
    if (file->entryInfoUsed % InfoBlockRecords == 0) {
        try {
            file->entryInfoBlocks.reserve(file->entryInfoBlocks.size() + 1);
        } catch (...) {
            return nullptr;
        }
        void* block = dwarf::calloc_mem(&file->arena, InfoBlockRecords * sizeof(EntryInfo));
        if (!block)
            return nullptr;
        file->entryInfoBlocks.push_back(static_cast<EntryInfo*>(block));
    }
    if (!file->entryNumbers.insert(static_cast<U64>(index), file->entryInfoUsed + 1))
        return nullptr;
    ++file->entryInfoUsed;
    if (file->watchingWalkRecords)
        ELF_NoteWalkRecord(file, index);
    return new (infoNumbered(file, file->entryInfoUsed)) EntryInfo;
}

bool createTable(ElfFile* file, U64 total)
{
    file->entryTable = ++g_entryTables;
    file->entryNumbers.release();
    file->entryInfoBlocks.clear();
    file->entryInfoUsed = 0;
    if (total == 0)
        return true;
    // An index the map cannot hold would have no record.
    if (total >= 0xFFFFFFFFu)
        return false;
    return file->entryNumbers.reset(total / BytesPerRecord);
}

int sectionFlagOf(const DebugInfoEntry* entry)
{
    return dwarf::die_in_info(entry) ? 1 : 0;
}

// The section offset a reference attribute value names, or 0.
U64 referenceTarget(const DwarfAttrValue* v)
{
    if (!v)
        return 0;
    if (v->form == DW_FORM_ref_addr)
        return v->value;
    if (v->form >= DW_FORM_ref1 && v->form <= DW_FORM_ref_udata) {
        const U64 base = v->entry && v->entry->unit ? v->entry->unit->offset : 0;
        return base + v->value;
    }
    return 0;
}

U64 findEnclosing(ElfFile* file, U64 offset, int flag, int depth, int count, const U16* tags,
                  std::unordered_set<U64>& seen)
{
    if (offset == 0)
        return 0;
    if (depth >= MaxEnclosingDepth) {
        ELF_ReportWarning(ELF_ERR_RECURSION);
        return 0;
    }
    // Each entry is looked at once, so a cycle of parent, declaration and
    // origin links ends instead of growing the search without bound.
    if (!seen.insert(ELF_MakeEntryKey(offset, flag != 0)).second)
        return 0;
    if (ELF_IsTagInSet(file, offset, flag, count, tags))
        return offset;
    const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_MakeEntryKey(offset, flag != 0));
    if (!info)
        return 0;
    const U64 parent = info->parentOffset;
    const U64 declaration = info->declarationOffset();
    if (U64 r = findEnclosing(file, parent, flag, depth + 1, count, tags, seen))
        return r;
    if (U64 r = findEnclosing(file, declaration, flag, depth + 1, count, tags, seen))
        return r;
    if (DebugInfoEntry* e = ELF_FindEntry(file, offset, flag)) {
        if (DebugInfoEntry* origin = ELF_GetRefEntry(e, DW_AT_abstract_origin))
            return findEnclosing(file, origin->offset, sectionFlagOf(origin), depth + 1, count, tags, seen);
    }
    return 0;
}
} // namespace

int ELF_CreateEntryTables(ElfFile* file)
{
    if (!file)
        return -1;
    return createTable(file, file->entryTotal) ? 0 : -1;
}

void ELF_FreeEntryTables(ElfFile* file)
{
    if (!file)
        return;
    for (U32 n = 1; n <= file->entryInfoUsed; ++n) {
        EntryInfo* info = infoNumbered(file, n);
        dwarf::die_free(info->entry());
        info->setEntry(nullptr);
    }
    file->entryNumbers.release();
    file->entryInfoBlocks.clear();
    file->entryInfoUsed = 0;
    file->entryTable = ++g_entryTables;
    // The units go with the reader's context: nothing is left to place.
    file->lazyUnits.clear();
    file->lazyUnitPlaced.clear();
    file->lazyLocalBits.clear();
    if (file->nameIndex) {
        U64Table_Free(file->nameIndex);
        file->nameIndex = nullptr;
    }
}

EntryStoreBytes ELF_EntryStoreBytes(const ElfFile* file)
{
    EntryStoreBytes bytes;
    if (!file)
        return bytes;
    for (U32 n = 1; n <= file->entryInfoUsed; ++n) {
        const EntryInfo* info = infoNumbered(file, n);
        if (const DebugInfoEntry* entry = info->entry())
            bytes.entries += sizeof(DebugInfoEntry) + U64{entry->slotCount} * sizeof(DwarfAttrSlot);
        if (const EntryLinks* links = info->links()) {
            bytes.lists += sizeof(EntryLinks);
            if (const EntryLists* lists = links->lists) {
                bytes.lists += sizeof(EntryLists);
                for (const EntryKeyList* list : {&lists->locals, &lists->members, &lists->bases})
                    bytes.lists += U64{list->capacity} * sizeof(U64);
            }
        }
    }
    bytes.records = U64{file->entryInfoUsed} * sizeof(EntryInfo);
    bytes.map = file->entryNumbers.bytes();
    return bytes;
}

I64 ELF_EntryIndex(const ElfFile* file, U64 key)
{
    if (!file)
        return -1;
    const U64 offset = ELF_EntryKeyOffset(key);
    U64 index;
    if (ELF_EntryKeyInInfo(key)) {
        if (offset >= file->debugInfoSize)
            return -1;
        index = offset;
    } else {
        if (offset >= file->debugTypesSize)
            return -1;
        index = file->debugInfoSize + offset;
    }
    return index < file->entryTotal ? static_cast<I64>(index) : -1;
}

ElfFile* ELF_EntryFile(const DebugInfoEntry* entry)
{
    if (!entry || !entry->context)
        return nullptr;
    auto* file = static_cast<ElfFile*>(entry->context->owner);
    return ELF_FindSlot(file) >= 0 ? file : nullptr;
}

namespace {
// Makes a read copy of an unread entry its record's entry.
DebugInfoEntry* keepRead(ElfFile* file, EntryInfo* info, DebugInfoEntry* read)
{
    DebugInfoEntry* kept = dwarf::die_copy_to_arena(read, &file->arena);
    if (kept != read)
        dwarf::die_free(read);
    if (!kept)
        return nullptr;
    info->setEntry(kept);
    info->unread = 0;
    return kept;
}

// Reads a registered entry the walk kept no copy of, from its own unit (the
// reader's current units stay as they are: a lookup never moved them).
DebugInfoEntry* readUnread(ElfFile* file, EntryInfo* info, U64 key)
{
    DwarfContext* ctx = file->dwarf;
    const U64 offset = ELF_EntryKeyOffset(key);
    DwarfUnit* unit = ctx ? dwarf::unit_of_offset(ctx, offset, ELF_EntryKeyInInfo(key) ? DW_UNIT_COMPILE : DW_UNIT_TYPE)
                          : nullptr;
    DebugInfoEntry* read = nullptr;
    if (!unit || dwarf::search_die_within_cu(ctx, unit, offset, &read) != 0 || !read)
        return nullptr;
    return keepRead(file, info, read);
}
} // namespace

namespace {
// ELF_LookupEntry of a key whose file is in a slot and whose index is known.
DebugInfoEntry* lookupAt(ElfFile* file, U64 key, I64 index)
{
    auto* info = index < 0 ? nullptr : registeredRecord(file, key, index);
    if (info && info->unread)
        return readUnread(file, info, key);
    return info ? info->entry() : nullptr;
}
} // namespace

DebugInfoEntry* ELF_LookupEntry(ElfFile* file, U64 key)
{
    if (ELF_FindSlot(file) < 0)
        return nullptr;
    return lookupAt(file, key, ELF_EntryIndex(file, key));
}

EntryInfo* ELF_FindDieInfoRecord(const ElfFile* file, U64 key)
{
    return ELF_FindSlot(file) < 0 ? nullptr : slotPointer(file, ELF_EntryIndex(file, key));
}

DebugInfoEntry* ELF_PeekEntry(const ElfFile* file, U64 key)
{
    const EntryInfo* info = ELF_FindDieInfoRecord(file, key);
    return info && !info->unread ? info->entry() : nullptr;
}

EntryInfo* ELF_GetDieInfoRecord(ElfFile* file, U64 key)
{
    if (ELF_FindSlot(file) < 0)
        return nullptr;
    const I64 index = ELF_EntryIndex(file, key);
    if (index < 0)
        return nullptr;
    if (EntryInfo* info = slotPointer(file, index))
        return info;
    return newInfo(file, index);
}

namespace {
// What registering does beside keeping the record.
void noteRegistered(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry, bool counted = true)
{
    if (counted)
        ++file->registeredEntries;
    info->tag = dwarf::die_tag(entry);
    if (dwarf::attr_find(entry, DW_AT_specification)) {
        // The usual reference is read from its slot; any other form as a
        // value record gives it.
        U64 target = 0;
        bool global = false;
        if (!ELF_SlotReferenceTarget(entry, DW_AT_specification, &target, &global)) {
            const dwarf::AttrValuePtr v(dwarf::attr_fetch(entry, DW_AT_specification));
            target = referenceTarget(v.get());
        }
        if (target)
            ELF_LinkSpecification(file, target, entry->offset, sectionFlagOf(entry));
    }
}

int registerCopy(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry, bool counted)
{
    if (!info || info->entry() || info->unread)
        return 0;
    // A record from a worker's buffer is kept as a copy in the file's arena.
    entry = dwarf::die_copy_to_arena(entry, &file->arena);
    if (!entry)
        return 0;
    info->setEntry(entry);
    noteRegistered(file, info, entry, counted);
    return 1;
}
} // namespace

int ELF_RegisterEntryIn(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry)
{
    return registerCopy(file, info, entry, true);
}

int ELF_RegisterEntry(ElfFile* file, DebugInfoEntry* entry)
{
    if (!entry || ELF_FindSlot(file) < 0)
        return 0;
    const U64 key = ELF_GetDieOffset(entry);
    const I64 index = ELF_EntryIndex(file, key);
    if (index < 0)
        return 0;
    const auto* known = registeredRecord(file, key, index);
    if (known && (known->entry() || known->unread))
        return 0;
    EntryInfo* info = ELF_GetDieInfoRecord(file, key);
    // The walk counted a lazy local already.
    return isLazyLocal(file, index) ? registerCopy(file, info, entry, false) : ELF_RegisterEntryIn(file, info, entry);
}

int ELF_RegisterEntryUnread(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry)
{
    if (!info || !entry || info->entry() || info->unread)
        return 0;
    info->unread = 1;
    noteRegistered(file, info, entry);
    return 1;
}

void ELF_SelectUnitOfOffset(ElfFile* file, U64 offset, int sectionFlag)
{
    if (ELF_FindSlot(file) < 0 || !file->dwarf)
        return;
    const int kind = sectionFlag ? DW_UNIT_COMPILE : DW_UNIT_TYPE;
    if (DwarfUnit* unit = dwarf::unit_of_offset(file->dwarf, offset, kind))
        dwarf::set_current_unit(file->dwarf, unit);
}

DebugInfoEntry* ELF_ReadEntryAt(ElfFile* file, U64 offset, int sectionFlag, bool selectUnit, bool* notFound)
{
    if (notFound)
        *notFound = false;
    if (ELF_FindSlot(file) < 0 || !file->dwarf || offset > 0x7FFFFFFFull)
        return nullptr;
    DwarfContext* ctx = file->dwarf;
    const int kind = sectionFlag ? DW_UNIT_COMPILE : DW_UNIT_TYPE;
    if (selectUnit && offset != 0)
        ELF_SelectUnitOfOffset(file, offset, sectionFlag);
    if (offset == 0) {
        const DwarfUnit* current = kind == DW_UNIT_COMPILE ? ctx->unitCursor : ctx->typeUnitCursor;
        if (!current)
            return nullptr;
        offset = current->firstEntryOffset;
    }
    DebugInfoEntry* entry = nullptr;
    const int result = dwarf_offdie_b(ctx, static_cast<I32>(offset), kind, &entry);
    if (result == -1 && notFound)
        *notFound = true;
    return result == 0 ? entry : nullptr;
}

void ELF_ReleaseEntryCopy(DebugInfoEntry* entry)
{
    if (!entry || !entry->context)
        return;
    // A registered record belongs to the table, never to a caller.
    if (ElfFile* file = ELF_EntryFile(entry)) {
        const EntryInfo* info = slotPointer(file, ELF_EntryIndex(file, ELF_GetDieOffset(entry)));
        if (info && info->entry() == entry)
            return;
    }
    dwarf::die_free(entry);
}

namespace {
// The entry at a .debug_info offset of the unit the open is walking, as its
// read-ahead parsed it, or null. Not one whose parse raised a report: read
// again, it raises that report again, as it does with one thread.
DebugInfoEntry* walkStepEntry(const ElfFile* file, U64 offset)
{
    const UnitWalkStep* at = UnitWalkStepAt(file->walkSteps, file->walkStepCount, offset);
    if (!at)
        return nullptr;
    const size_t reportsBefore = at == file->walkSteps ? 0 : at[-1].reportsEnd;
    return at->reportsEnd == reportsBefore ? at->entry : nullptr;
}
} // namespace

namespace {
// Whether the walk's read-ahead holds the offset: ELF_FindEntry takes the
// entry from there.
bool inWalkSteps(const ElfFile* file, U64 offset, int sectionFlag)
{
    return sectionFlag && file->walkSteps && file->walkStepUnit && offset >= file->walkStepUnit->offset
        && offset < file->walkStepUnit->endOffset;
}
} // namespace

DebugInfoEntry* ELF_FindEntry(ElfFile* file, U64 offset, int sectionFlag)
{
    if (offset == 0 || ELF_FindSlot(file) < 0)
        return nullptr;
    const U64 key = ELF_MakeEntryKey(offset, sectionFlag != 0);
    const I64 index = ELF_EntryIndex(file, key);
    if (index < 0)
        return nullptr;
    if (DebugInfoEntry* known = lookupAt(file, key, index))
        return known;
    if (inWalkSteps(file, offset, sectionFlag)) {
        if (DebugInfoEntry* parsed = walkStepEntry(file, offset)) {
            // What reading it would leave: its unit current.
            dwarf::set_current_unit(file->dwarf, file->walkStepUnit);
            if (ELF_RegisterEntry(file, parsed))
                return ELF_LookupEntry(file, key);
        }
    }
    dwarf::DiePtr copy(ELF_ReadEntryAt(file, offset, sectionFlag, true, nullptr));
    if (copy && copy->offset == offset && ELF_RegisterEntry(file, copy.get())) {
        DebugInfoEntry* kept = ELF_LookupEntry(file, key);
        if (kept == copy.get())
            copy.release();
        return kept;
    }
    return nullptr;
}

DebugInfoEntry* ELF_ParseEntryAhead(const ElfFile* file, U64 offset, int sectionFlag)
{
    if (offset == 0 || offset > 0x7FFFFFFFull || ELF_FindSlot(file) < 0 || !file->dwarf)
        return nullptr;
    const U64 key = ELF_MakeEntryKey(offset, sectionFlag != 0);
    const I64 index = ELF_EntryIndex(file, key);
    const EntryInfo* info = index < 0 ? nullptr : slotPointer(file, index);
    // A registered entry needs no read; an unplaced unit's entry is found by
    // placing the unit, which changes the store.
    if (index < 0 || (info && info->entry()) || (!(info && info->unread) && isLazyLocal(file, index))
        || inWalkSteps(file, offset, sectionFlag))
        return nullptr;
    // Only a unit already loaded: finding one the reader has not loaded yet
    // would change it.
    DwarfContext* ctx = file->dwarf;
    DwarfUnit* unit = dwarf::loaded_unit_holding(ctx, offset, sectionFlag ? DW_UNIT_COMPILE : DW_UNIT_TYPE);
    if (!unit)
        return nullptr;
    DwarfReportCapture reports;
    const dwarf::ReportCaptureScope capture(&reports);
    // A record of its own, as the lookup's read makes: kept as it is, it
    // takes no copy on the owning thread.
    const dwarf::DieBufferScope ownRecords(nullptr);
    DebugInfoEntry* read = nullptr;
    if (dwarf::search_die_within_cu(ctx, unit, offset, &read) != 0 || !read || read->offset != offset
        || !reports.reports.empty()) {
        dwarf::die_free(read);
        return nullptr;
    }
    return read;
}

DebugInfoEntry* ELF_FindParsedEntry(ElfFile* file, U64 offset, int sectionFlag, DebugInfoEntry* parsed)
{
    dwarf::DiePtr copy(parsed);
    const U64 key = ELF_MakeEntryKey(offset, sectionFlag != 0);
    const I64 index = offset == 0 || ELF_FindSlot(file) < 0 ? -1 : ELF_EntryIndex(file, key);
    if (index < 0 || !copy || copy->offset != offset || inWalkSteps(file, offset, sectionFlag))
        return ELF_FindEntry(file, offset, sectionFlag);
    // The steps of ELF_FindEntry, with the copy for its reads.
    EntryInfo* info = registeredRecord(file, key, index);
    if (info && info->unread) {
        if (DebugInfoEntry* kept = keepRead(file, info, copy.release()))
            return kept;
        return ELF_FindEntry(file, offset, sectionFlag);
    }
    if (info && info->entry())
        return info->entry();
    // What reading it leaves: its unit current.
    ELF_SelectUnitOfOffset(file, offset, sectionFlag);
    if (!ELF_RegisterEntry(file, copy.get()))
        return nullptr;
    DebugInfoEntry* kept = ELF_LookupEntry(file, key);
    if (kept == copy.get())
        (void)copy.release();
    return kept;
}

DebugInfoEntry* ELF_FirstChild(DebugInfoEntry* entry)
{
    if (!entry)
        return nullptr;
    DebugInfoEntry* child = nullptr;
    if (dwarf_child_b(entry, &child, sectionFlagOf(entry)) != 0)
        return nullptr;
    if (ElfFile* file = ELF_EntryFile(entry)) {
        if (EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(child)))
            info->parentOffset = static_cast<U32>(entry->offset);
    }
    return child;
}

DebugInfoEntry* ELF_NextSibling(DebugInfoEntry* entry, int sectionFlag)
{
    if (!entry || !entry->context)
        return nullptr;
    DebugInfoEntry* sibling = nullptr;
    if (dwarf_siblingof_b(entry->context, entry, &sibling, sectionFlag) != 0)
        sibling = nullptr;
    ElfFile* file = ELF_EntryFile(entry);
    if (sibling && file) {
        const EntryInfo* mine = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry));
        if (mine && mine->parentOffset) {
            if (EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(sibling)))
                info->parentOffset = mine->parentOffset;
        }
    }
    ELF_ReleaseEntryCopy(entry);
    return sibling;
}

int ELF_FindTypeUnitBySignature(ElfFile* file, const U8* signature)
{
    if (ELF_FindSlot(file) < 0 || !file->dwarf || !signature)
        return -1;
    DwarfContext* ctx = file->dwarf;
    const int code = dwarf::info_load(ctx, 1, DW_UNIT_TYPE);
    if (code != 0 && code != DWE_UNIT_VERSION)
        return -1;
    DwarfUnit* start = ctx->typeUnitCursor ? ctx->typeUnitCursor->next : nullptr;
    if (!start)
        start = ctx->typeUnitList;
    DwarfUnit* u = start;
    while (u) {
        if (u->firstEntryOffset && std::memcmp(u->signature, signature, 8) == 0) {
            ctx->typeUnitCursor = u;
            return 0;
        }
        u = u->next ? u->next : ctx->typeUnitList;
        if (u == start)
            break;
    }
    return -1;
}

void ELF_LinkSpecification(ElfFile* file, U64 declarationOffset, U64 definitionOffset, int sectionFlag)
{
    EntryInfo* declaration = ELF_GetDieInfoRecord(file, ELF_MakeEntryKey(declarationOffset, sectionFlag != 0));
    EntryInfo* definition = ELF_GetDieInfoRecord(file, ELF_MakeEntryKey(definitionOffset, sectionFlag != 0));
    if (EntryLinks* links = declaration ? ELF_EntryLinks(file, declaration) : nullptr)
        links->definitionOffset = static_cast<U32>(definitionOffset);
    if (EntryLinks* links = definition ? ELF_EntryLinks(file, definition) : nullptr)
        links->declarationOffset = static_cast<U32>(declarationOffset);
}

bool ELF_IsDeclaration(DebugInfoEntry* entry)
{
    if (!entry)
        return false;
    if (dwarf::attr_find(entry, DW_AT_declaration))
        return true;
    const EntryInfo* info = ELF_GetDieInfoRecord(ELF_EntryFile(entry), ELF_GetDieOffset(entry));
    return info && info->definitionOffset() != 0;
}

namespace {
// ELF_DefinitionEntry and ELF_DeclarationEntry with the entry's file and
// record at hand (the definition for an entry known to be a declaration).
DebugInfoEntry* definitionOf(ElfFile* file, const EntryInfo* info, DebugInfoEntry* entry)
{
    if (const U32 definition = info ? info->definitionOffset() : 0) {
        if (definition == entry->offset)
            return entry;
        if (DebugInfoEntry* d = ELF_FindEntry(file, definition, sectionFlagOf(entry)))
            return d;
    }
    return ELF_FindDefinitionByName(file, entry);
}

DebugInfoEntry* declarationOf(ElfFile* file, const EntryInfo* info, DebugInfoEntry* entry)
{
    if (const U32 declaration = info ? info->declarationOffset() : 0) {
        if (declaration == entry->offset)
            return entry;
        return ELF_FindEntry(file, declaration, sectionFlagOf(entry));
    }
    if (!entry->name || !file || !file->nameIndex)
        return nullptr;
    const U64 key = U64Table_Get(file->nameIndex, ELF_EntryNameKey(entry, ELF_NAME_KEY_DECLARATION));
    return key ? ELF_FindEntry(file, ELF_EntryKeyOffset(key), ELF_EntryKeyInInfo(key) ? 1 : 0) : nullptr;
}
} // namespace

DebugInfoEntry* ELF_DefinitionEntry(DebugInfoEntry* entry)
{
    if (!ELF_IsDeclaration(entry))
        return nullptr;
    ElfFile* file = ELF_EntryFile(entry);
    return definitionOf(file, ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry)), entry);
}

DebugInfoEntry* ELF_DeclarationEntry(DebugInfoEntry* entry)
{
    if (!entry)
        return nullptr;
    ElfFile* file = ELF_EntryFile(entry);
    return declarationOf(file, ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry)), entry);
}

DebugInfoEntry* ELF_FindDefinitionByName(ElfFile* file, DebugInfoEntry* entry)
{
    if (!entry || !entry->name || ELF_FindSlot(file) < 0 || !file->nameIndex)
        return nullptr;
    const U64 key = U64Table_Get(file->nameIndex, ELF_EntryNameKey(entry, ELF_NAME_KEY_DEFINITION));
    return key ? ELF_LookupEntry(file, key) : nullptr;
}

U64 ELF_NameKey(const char* name, U16 tag, bool declaration)
{
    U32 h = 5381;
    for (const char* p = name; p && *p; ++p)
        h = h * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
    return U64(h) * 961 + U64(tag) * 31 + (declaration ? 1 : 0) + 685193;
}

namespace {
struct NameKeyHint {
    const DebugInfoEntry* entry = nullptr;
    U64 definitionKey = 0;
};
thread_local NameKeyHint t_nameKeyHint;
} // namespace

EntryNameKeyHint::EntryNameKeyHint(const DebugInfoEntry* entry, U64 definitionKey)
{
    t_nameKeyHint = {definitionKey ? entry : nullptr, definitionKey};
}

EntryNameKeyHint::~EntryNameKeyHint()
{
    t_nameKeyHint = {};
}

U64 ELF_EntryNameKey(DebugInfoEntry* entry, int flag)
{
    if (!entry)
        return 0;
    bool declaration = (flag & ELF_NAME_KEY_DECLARATION) != 0;
    if (flag & ELF_NAME_KEY_OWN_DECLARATION)
        declaration = ELF_HasOwnFlag(entry, DW_AT_declaration);
    // The key of a declaration is one more than its definition's.
    if (entry == t_nameKeyHint.entry)
        return t_nameKeyHint.definitionKey + (declaration ? 1 : 0);
    const U16 tag = entry->context ? dwarf::die_tag(entry) : 0xFFFF;
    return ELF_NameKey(entry->name, tag, declaration);
}

int ELF_OwnFlagQuietly(DebugInfoEntry* entry, U32 attribute)
{
    const DwarfAttrSlot* slot = dwarf::attr_find(entry, attribute);
    if (!slot)
        return 0;
    if ((slot->flags & DW_SLOT_INDIRECT)
        || (slot->form != DW_FORM_flag_present && slot->form != DW_FORM_flag && slot->form != DW_FORM_data1))
        return -1;
    U64 raw = 0;
    if (!dwarf::attr_slot_number(entry, slot, &raw))
        return -1;
    return raw != 0 ? 1 : 0;
}

bool ELF_HasOwnFlag(DebugInfoEntry* entry, U32 attribute)
{
    // The usual forms are read from the slot: the walk asks every function
    // and variable, and a value record costs an allocation.
    if (const int quiet = ELF_OwnFlagQuietly(entry, attribute); quiet >= 0)
        return quiet != 0;
    int flag = 0;
    return dwarf_attrval_flag(entry, attribute, &flag) == 0 && flag != 0;
}

DwarfAttrValue* ELF_GetOwnAttr(DebugInfoEntry* entry, U32 attribute, bool* found)
{
    if (found)
        *found = false;
    if (!entry || !dwarf::attr_find(entry, attribute))
        return nullptr;
    if (found)
        *found = true;
    DwarfAttrValue* v = dwarf::attr_fetch(entry, attribute);
    if (!v) {
        thread_local char attributeText[40];
        std::snprintf(attributeText, sizeof attributeText, "%s", dwarf::attr_name_text(attribute));
        dwarf::report_error_details(entry->context, DWE_NO_ATTRIBUTE, "dwarf_attr_create", 44, attributeText,
                                    entry->name);
    }
    return v;
}

namespace {
// One attribute's search along the inheritance chain: done once the
// attribute is found (value set), or found unreadable where the search
// stops on it (the entry it started from, or a namespace's extension:
// present is set then).
struct AttrSearch {
    U32 attribute = 0;
    dwarf::AttrValuePtr value;
    bool done = false;
    bool present = false;
};

// Whether the caller has what it wants of the searches.
using SearchOver = bool (*)(const AttrSearch* s, int count);

bool inheritable(U32 attribute)
{
    const U32 a = attribute & 0xFFFF;
    return a != DW_AT_abstract_origin && a != DW_AT_declaration && a != DW_AT_specification && a != DW_AT_extension;
}

// The chain walk for count attributes at once: the entry itself, then (for
// a namespace) its extension only, else its declaration, its abstract
// origin's own chain and its definition. Each step serves the searches not
// yet done, and the walk goes no further than over asks.
void searchChain(DebugInfoEntry* entry, AttrSearch* s, int count, int depth, SearchOver over)
{
    if (!entry || depth > MaxInheritDepth || count > MaxChainSearches)
        return;
    for (int i = 0; i < count; ++i) {
        if (s[i].done)
            continue;
        bool found = false;
        s[i].value.reset(ELF_GetOwnAttr(entry, s[i].attribute, &found));
        s[i].present = found;
        s[i].done = found || !inheritable(s[i].attribute);
    }
    if (over(s, count))
        return;
    // A value from further along the chain; one present but unreadable
    // there does not end the search.
    const auto takeOwn = [s, count](DebugInfoEntry* from) {
        for (int i = 0; i < count; ++i) {
            if (s[i].done)
                continue;
            bool found = false;
            s[i].value.reset(ELF_GetOwnAttr(from, s[i].attribute, &found));
            s[i].done = s[i].present = s[i].value != nullptr;
        }
    };
    if (dwarf::die_tag(entry) == DW_TAG_namespace) {
        DebugInfoEntry* ext = ELF_FindNamespaceExtension(ELF_EntryFile(entry), entry);
        for (int i = 0; i < count; ++i) {
            if (!s[i].done && ext && ext != entry) {
                bool found = false;
                s[i].value.reset(ELF_GetOwnAttr(ext, s[i].attribute, &found));
                s[i].present = found;
            }
            s[i].done = true;
        }
        return;
    }
    // The entry's record serves the declaration and the definition step.
    ElfFile* file = ELF_EntryFile(entry);
    const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry));
    DebugInfoEntry* declaration = declarationOf(file, info, entry);
    if (declaration && declaration != entry) {
        takeOwn(declaration);
        if (over(s, count))
            return;
    }
    // Without the attribute there is no origin to follow.
    DebugInfoEntry* origin =
        dwarf::attr_find(entry, DW_AT_abstract_origin) ? ELF_GetRefEntry(entry, DW_AT_abstract_origin) : nullptr;
    if (origin && origin != entry) {
        AttrSearch inner[MaxChainSearches];
        for (int i = 0; i < count; ++i) {
            inner[i].attribute = s[i].attribute;
            inner[i].done = s[i].done;
        }
        searchChain(origin, inner, count, depth + 1, over);
        for (int i = 0; i < count; ++i) {
            if (!s[i].done && inner[i].value) {
                s[i].value = std::move(inner[i].value);
                s[i].done = s[i].present = true;
            }
        }
        if (over(s, count))
            return;
    }
    const bool isDeclaration = dwarf::attr_find(entry, DW_AT_declaration) || (info && info->definitionOffset() != 0);
    DebugInfoEntry* definition = isDeclaration ? definitionOf(file, info, entry) : nullptr;
    if (definition && definition != entry)
        takeOwn(definition);
}

bool allDone(const AttrSearch* s, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!s[i].done)
            return false;
    }
    return true;
}
} // namespace

DwarfAttrValue* ELF_GetAttr(DebugInfoEntry* entry, U32 attribute, bool* found, int depth)
{
    AttrSearch s[1];
    s[0].attribute = attribute;
    searchChain(entry, s, 1, depth, allDone);
    if (found)
        *found = s[0].present;
    return s[0].value.release();
}

namespace {
// The unsigned reading of an attribute value by its form; false for a form
// that gives none.
bool unsignedOf(const DwarfAttrValue* v, U64* result)
{
    *result = 0;
    if (!v)
        return false;
    switch (v->form) {
    case DW_FORM_addr:
        return dwarf_formaddr(v, result) == 0;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
    case DW_FORM_sec_offset:
        return dwarf_formudata(v, result) == 0;
    case DW_FORM_sdata: {
        I64 s = 0;
        const bool ok = dwarf_formsdata(v, &s) == 0;
        *result = static_cast<U64>(s);
        return ok;
    }
    case DW_FORM_flag:
    case DW_FORM_flag_present:
        *result = v->value != 0 ? 1 : 0;
        return true;
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
        *result = referenceTarget(v);
        return true;
    default:
        return false;
    }
}

// The search for the first of two attributes, or else the second, is over
// when the first gave a number or both are done.
bool firstOrElseDone(const AttrSearch* s, int)
{
    U64 ignored = 0;
    return (s[0].done && s[0].value && unsignedOf(s[0].value.get(), &ignored)) || (s[0].done && s[1].done);
}
} // namespace

U64 ELF_GetAttrUnsigned(DebugInfoEntry* entry, U32 attribute, bool* found)
{
    bool present = false;
    const dwarf::AttrValuePtr v(ELF_GetAttr(entry, attribute, &present));
    U64 result = 0;
    const bool ok = unsignedOf(v.get(), &result);
    if (found)
        *found = ok;
    return ok ? result : 0;
}

int ELF_GetAttrUnsignedFirstOrElse(DebugInfoEntry* entry, U32 first, U32 second, U64* value)
{
    *value = 0;
    AttrSearch s[2];
    s[0].attribute = first;
    s[1].attribute = second;
    searchChain(entry, s, 2, 0, firstOrElseDone);
    if (unsignedOf(s[0].value.get(), value))
        return 1;
    if (unsignedOf(s[1].value.get(), value))
        return 2;
    *value = 0;
    return 0;
}

U64 ELF_GetAttrNumber(DebugInfoEntry* entry, U32 attribute, bool* found)
{
    if (found)
        *found = false;
    if (!entry || !dwarf::attr_find(entry, attribute))
        return 0;
    U64 value = 0;
    if (dwarf_attrval_unsigned(entry, attribute, &value) == 0) {
        if (found)
            *found = true;
        return value;
    }
    I64 s = 0;
    if (dwarf_attrval_signed(entry, attribute, &s) == 0) {
        if (found)
            *found = true;
        return static_cast<U64>(s);
    }
    return 0;
}

bool ELF_SlotReferenceTarget(DebugInfoEntry* entry, U32 attribute, U64* target, bool* global)
{
    const DwarfAttrSlot* slot = dwarf::attr_find(entry, attribute);
    if (!slot || (slot->form != DW_FORM_ref_addr && !dwarf::form_is_unit_ref(slot->form)))
        return false;
    U64 raw = 0;
    if (!dwarf::attr_slot_number(entry, slot, &raw))
        return false;
    *global = slot->form == DW_FORM_ref_addr;
    *target = *global ? raw : entry->unit->offset + raw;
    return true;
}

DebugInfoEntry* ELF_GetRefEntry(DebugInfoEntry* entry, U32 attribute)
{
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return nullptr;
    // The usual reference, the entry's own and readable, is taken from its
    // slot: what the value record would give, without one.
    U64 target = 0;
    bool global = false;
    if (ELF_SlotReferenceTarget(entry, attribute, &target, &global)) {
        DebugInfoEntry* result = target ? ELF_FindEntry(file, target, global ? 1 : sectionFlagOf(entry)) : nullptr;
        if (result && result->offset == entry->offset && sectionFlagOf(result) == sectionFlagOf(entry))
            return nullptr;
        return result;
    }
    bool present = false;
    const dwarf::AttrValuePtr v(ELF_GetAttr(entry, attribute, &present));
    if (!v)
        return nullptr;
    DebugInfoEntry* result = nullptr;
    if (v->form == DW_FORM_ref_sig8) {
        U8 signature[8] = {};
        if (v->value2)
            std::memcpy(signature, v->value2, 8);
        if (ELF_FindTypeUnitBySignature(file, signature) != 0)
            return nullptr;
        const DwarfUnit* unit = file->dwarf->typeUnitCursor;
        // The unit header names its type; the root's first child is only
        // the fallback (a type inside a namespace is not the first child).
        const U64 typeAt = U64(unit->offset) + unit->typeOffset;
        if (unit->typeOffset && typeAt >= unit->firstEntryOffset && typeAt < unit->endOffset)
            result = ELF_FindEntry(file, typeAt, 0);
        if (!result) {
            DebugInfoEntry* root = ELF_ReadEntryAt(file, 0, 0, false, nullptr);
            DebugInfoEntry* child = nullptr;
            const bool haveChild = root && dwarf_child_b(root, &child, 0) == 0;
            const dwarf::DiePtr ownedChild(child);
            const U64 childOffset = haveChild && child ? child->offset : 0;
            ELF_ReleaseEntryCopy(root);
            result = childOffset ? ELF_FindEntry(file, childOffset, 0) : nullptr;
        }
    } else {
        // Unit-relative references stay in the section of the entry that
        // holds the attribute (which may be one the attribute came from).
        const int flag = v->form == DW_FORM_ref_addr ? 1 : sectionFlagOf(v->entry);
        U64 target = 0;
        if (!unsignedOf(v.get(), &target) || target == 0)
            return nullptr;
        result = ELF_FindEntry(file, target, flag);
    }
    if (result && result->offset == entry->offset && sectionFlagOf(result) == sectionFlagOf(entry))
        return nullptr;
    return result;
}

DebugInfoEntry* ELF_AbstractOriginEntry(DebugInfoEntry* entry)
{
    return ELF_GetRefEntry(entry, DW_AT_abstract_origin);
}

DebugInfoEntry* ELF_ObjectPointerEntry(DebugInfoEntry* entry)
{
    return ELF_GetRefEntry(entry, DW_AT_object_pointer);
}

DebugInfoEntry* ELF_FindNamespaceExtension(ElfFile* file, DebugInfoEntry* ns)
{
    if (!ns || ELF_FindSlot(file) < 0)
        return nullptr;
    for (I64 i = 0; i < file->namespaceExtensions.count; ++i) {
        DebugInfoEntry* ext = ELF_LookupEntry(file, ChunkedArrayItemValue(&file->namespaceExtensions, i));
        if (!ext || ext == ns)
            continue;
        bool ok = false;
        if (ELF_GetAttrUnsigned(ext, DW_AT_extension, &ok) == ns->offset && ok)
            return ext;
    }
    return nullptr;
}

U64 ELF_GetParentOffset(ElfFile* file, U64 offset, int sectionFlag)
{
    const U64 key = ELF_MakeEntryKey(offset, sectionFlag != 0);
    if (ELF_FindSlot(file) >= 0)
        placeUnitOf(file, key);
    const EntryInfo* info = ELF_GetDieInfoRecord(file, key);
    return info ? info->parentOffset : 0;
}

DebugInfoEntry* ELF_ParentEntry(DebugInfoEntry* entry)
{
    ElfFile* file = ELF_EntryFile(entry);
    const U64 parent = ELF_GetParentOffset(file, entry ? entry->offset : 0, sectionFlagOf(entry));
    return parent ? ELF_FindEntry(file, parent, sectionFlagOf(entry)) : nullptr;
}

bool ELF_IsTagInSet(ElfFile* file, U64 offset, int sectionFlag, int count, const U16* tags)
{
    if (count <= 0)
        return true;
    const U64 key = ELF_MakeEntryKey(offset, sectionFlag != 0);
    if (ELF_FindSlot(file) >= 0)
        placeUnitOf(file, key);
    const EntryInfo* info = ELF_GetDieInfoRecord(file, key);
    const U64 tag = ELF_FindSlot(file) < 0 ? 0xFFFF : info ? info->tag : 0;
    for (int i = 0; tags && i < count; ++i) {
        if (tags[i] == tag)
            return true;
    }
    return false;
}

U64 ELF_FindEnclosingOffset(ElfFile* file, U64 offset, int sectionFlag, int depth, int count, const U16* tags)
{
    std::unordered_set<U64> seen;
    return findEnclosing(file, offset, sectionFlag, depth, count, tags, seen);
}

DebugInfoEntry* ELF_FindEnclosing(DebugInfoEntry* entry, U16 tag)
{
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return nullptr;
    const U64 found = ELF_FindEnclosingOffset(file, entry->offset, sectionFlagOf(entry), 0, 1, &tag);
    return found ? ELF_FindEntry(file, found, sectionFlagOf(entry)) : nullptr;
}

DebugInfoEntry* ELF_GetUnitEntry(DebugInfoEntry* entry)
{
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return nullptr;
    if (entry->unit && entry->unit->firstEntryOffset) {
        if (DebugInfoEntry* root = ELF_FindEntry(file, entry->unit->firstEntryOffset, sectionFlagOf(entry)))
            return root;
    }
    return ELF_FindEnclosing(entry, DW_TAG_compile_unit);
}

I64 ELF_GetUnitBaseAddr(DebugInfoEntry* entry)
{
    if (!entry)
        return -1;
    const U16 tag = dwarf::die_tag(entry);
    if (tag == DW_TAG_member)
        return -1;
    DebugInfoEntry* unit = tag == DW_TAG_compile_unit ? entry : ELF_GetUnitEntry(entry);
    if (!unit)
        return -1;
    bool found = false;
    const U64 low = ELF_GetAttrUnsigned(unit, DW_AT_low_pc, &found);
    return found ? static_cast<I64>(low) : -1;
}

EntryLinks* ELF_EntryLinks(ElfFile* file, EntryInfo* info)
{
    if (!file || !info)
        return nullptr;
    if (!info->linked) {
        void* memory = dwarf::calloc_mem(&file->arena, sizeof(EntryLinks));
        if (!memory)
            return nullptr;
        auto* links = new (memory) EntryLinks;
        links->entry = info->entry();
        info->held = links;
        info->linked = 1;
    }
    return info->links();
}

int ELF_AppendEntryList(ElfFile* file, U64 ownerKey, EntryListKind kind, U64 key)
{
    if (ELF_AppendEntryListUncounted(file, ownerKey, kind, key) != 0)
        return -1;
    if (kind == ELF_LIST_MEMBERS)
        ++file->memberCount;
    else if (kind == ELF_LIST_LOCALS)
        ++file->localCount;
    return 0;
}

int ELF_AppendEntryListUncounted(ElfFile* file, U64 ownerKey, EntryListKind kind, U64 key)
{
    EntryInfo* info = ELF_GetDieInfoRecord(file, ownerKey);
    if (!info)
        return -1;
    EntryLinks* links = ELF_EntryLinks(file, info);
    if (links && !links->lists) {
        if (void* memory = dwarf::calloc_mem(&file->arena, sizeof(EntryLists)))
            links->lists = new (memory) EntryLists;
    }
    if (!links || !links->lists) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    EntryLists& lists = *links->lists;
    EntryKeyList& list = kind == ELF_LIST_MEMBERS ? lists.members
                         : kind == ELF_LIST_LOCALS  ? lists.locals
                                                    : lists.bases;
    if (list.count == list.capacity) {
        // Four keys first: most lists are short.
        const U32 capacity = list.capacity ? list.capacity * 2 : 4;
        auto* keys = list.capacity < 0x4000000u
                         ? static_cast<U64*>(dwarf::calloc_mem(&file->arena, capacity * sizeof(U64)))
                         : nullptr;
        if (!keys) {
            ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (list.count)
            std::memcpy(keys, list.keys, list.count * sizeof(U64));
        list.keys = keys;
        list.capacity = capacity;
    }
    list.keys[list.count++] = key;
    return 0;
}

const EntryKeyList* ELF_EntryList(const EntryInfo* info, EntryListKind kind)
{
    const EntryLists* lists = info && info->linked ? info->links()->lists : nullptr;
    if (!lists)
        return nullptr;
    const EntryKeyList& list = kind == ELF_LIST_MEMBERS ? lists->members
                               : kind == ELF_LIST_LOCALS ? lists->locals
                                                         : lists->bases;
    return list.count ? &list : nullptr;
}
