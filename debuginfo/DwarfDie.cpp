#include "debuginfo/DwarfDie.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfUnit.h"

#include "debuginfo/DwarfArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
DwarfUnit** cursorOf(DwarfContext* ctx, int kind)
{
    return kind == DW_UNIT_COMPILE ? &ctx->unitCursor : &ctx->typeUnitCursor;
}

bool holds(const DwarfUnit* unit, U64 offset)
{
    return unit && offset >= unit->offset && offset < unit->endOffset;
}

// Parses an entry inside its unit: the unit's end bounds every read.
int parseInUnit(DwarfUnit* unit, U64 offset, DebugInfoEntry** entry, int findSibling)
{
    DwarfContext* ctx = unit->context;
    const DwarfSection* section = dwarf::unit_section(ctx, unit->kind);
    return dwarf::die_parse(ctx, section, unit, unit->offsetSize, offset, unit->endOffset, entry, findSibling,
                            nullptr);
}
} // namespace

namespace {
// Room for slots allocated with an entry: one per attribute of its
// abbreviation.
U32 slotRoom(const DwarfAbbrev* abbrev)
{
    return abbrev ? abbrev->attributeCount : 0;
}
} // namespace

bool dwarf::die_append_slot(DebugInfoEntry* entry, const DwarfAttrSlot& slot)
{
    // An arena copy has room only for the slots it was copied with.
    if (!entry || entry->storage == dwarf::DIE_ARENA || entry->slotCount >= slotRoom(entry->abbrev))
        return false;
    auto* room = reinterpret_cast<DwarfAttrSlot*>(entry + 1);
    new (room + entry->slotCount) DwarfAttrSlot(slot);
    entry->slotCount = entry->slotCount + 1;
    return true;
}

namespace {
// Records of their own are made and freed by the hundred thousand while a
// program opens (each entry read on its own, each reference followed), in
// an order the heap's own caches do not keep up with: each thread keeps
// freed records for its next entries, filed by the number of slots they
// hold. A record has room for at least that many, so one filed under a
// number serves any entry of that many attributes.
constexpr U32 PooledRooms = 24;
constexpr U32 KeptPerRoom = 32;

struct FreeOwnRecord {
    FreeOwnRecord* next;
};

struct OwnRecordPool {
    FreeOwnRecord* heads[PooledRooms];
    U32 counts[PooledRooms];
    bool closed; // the thread is ending: records go straight to the heap
};
thread_local constinit OwnRecordPool t_ownRecords = {};

// Gives the kept records back to the heap when the thread ends.
struct OwnRecordPoolCloser {
    ~OwnRecordPoolCloser()
    {
        OwnRecordPool& pool = t_ownRecords;
        pool.closed = true;
        for (U32 room = 0; room < PooledRooms; ++room) {
            while (FreeOwnRecord* r = pool.heads[room]) {
                pool.heads[room] = r->next;
                ::operator delete(r);
            }
            pool.counts[room] = 0;
        }
    }
};
thread_local OwnRecordPoolCloser t_ownRecordsCloser;

// Room for a record of its own with room slots (below 2^30); null when out
// of memory.
void* takeOwnRecord(U32 room)
{
    OwnRecordPool& pool = t_ownRecords;
    if (room < PooledRooms && pool.heads[room]) {
        FreeOwnRecord* r = pool.heads[room];
        pool.heads[room] = r->next;
        --pool.counts[room];
        return r;
    }
    return ::operator new(sizeof(DebugInfoEntry) + size_t{room} * sizeof(DwarfAttrSlot), std::nothrow);
}

void giveOwnRecord(DebugInfoEntry* entry)
{
    const U32 room = entry->slotCount;
    entry->~DebugInfoEntry();
    OwnRecordPool& pool = t_ownRecords;
    if (room < PooledRooms && pool.counts[room] < KeptPerRoom && !pool.closed) {
        (void)&t_ownRecordsCloser; // registers the thread's clean-up
        auto* r = reinterpret_cast<FreeOwnRecord*>(entry);
        r->next = pool.heads[room];
        pool.heads[room] = r;
        ++pool.counts[room];
        return;
    }
    ::operator delete(entry);
}
} // namespace

void dwarf::die_free_own(DebugInfoEntry* entry)
{
    if (entry && entry->storage == dwarf::DIE_OWN)
        giveOwnRecord(entry);
}

namespace {
thread_local dwarf::DieBuffer* t_dieBuffer = nullptr;
constexpr size_t DieAlignment = alignof(DebugInfoEntry);
} // namespace

dwarf::DieBuffer::~DieBuffer()
{
    for (U8* piece : m_pieces)
        std::free(piece);
}

void* dwarf::DieBuffer::allocate(size_t size)
{
    size = (size + DieAlignment - 1) & ~(DieAlignment - 1);
    if (size > PieceSize)
        return nullptr;
    if (m_pieces.empty() || m_used + size > PieceSize) {
        // Kept pieces are reused after clear(): the last one in use is the
        // last in the list.
        U8* piece = static_cast<U8*>(std::malloc(PieceSize));
        if (!piece)
            return nullptr;
        try {
            m_pieces.push_back(piece);
        } catch (...) {
            std::free(piece);
            return nullptr;
        }
        m_used = 0;
    }
    void* p = m_pieces.back() + m_used;
    m_used += size;
    return p;
}

void dwarf::DieBuffer::clear()
{
    // One piece holds a typical unit; the others go back to the heap.
    while (m_pieces.size() > 1) {
        std::free(m_pieces.back());
        m_pieces.pop_back();
    }
    m_used = 0;
}

dwarf::DieBufferScope::DieBufferScope(DieBuffer* buffer)
    : m_previous(t_dieBuffer)
{
    t_dieBuffer = buffer;
}

dwarf::DieBufferScope::~DieBufferScope()
{
    t_dieBuffer = m_previous;
}

DebugInfoEntry* dwarf::die_copy_to_arena(DebugInfoEntry* entry, DwarfArena* arena)
{
    if (!entry || entry->storage != dwarf::DIE_BUFFER)
        return entry;
    // Only the slots in use: the copy gets no room for more.
    const size_t size = sizeof(DebugInfoEntry) + size_t{entry->slotCount} * sizeof(DwarfAttrSlot);
    auto* copy = static_cast<DebugInfoEntry*>(dwarf::calloc_mem(arena, static_cast<U32>(size)));
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), entry, size);
    copy->storage = dwarf::DIE_ARENA;
    return copy;
}

namespace {
// A failed allocation of the entry record is reported under the name of the
// allocation step, not of die_create, so that the report tells the two
// failures apart.
constexpr const char* DieAllocSite = "_dwarf_die_alloc";
} // namespace

int dwarf::die_create(DwarfUnit* unit, U64 offset, const DwarfAbbrev* abbrev, DebugInfoEntry** entry,
                      DwarfErrorRecord* error)
{
    if (!unit || !entry) {
        dwarf::report_error(unit ? unit->context : nullptr, error, DWE_ARGUMENT, "_dwarf_die_create", 1);
        return DWE_ARGUMENT;
    }
    static_assert(sizeof(DebugInfoEntry) % alignof(DwarfAttrSlot) == 0);
    // An abbreviation of more attributes than a slot count holds is no
    // real one; its entry fails as one that finds no memory.
    const U64 capacity = slotRoom(abbrev);
    const size_t size = sizeof(DebugInfoEntry) + capacity * sizeof(DwarfAttrSlot);
    void* memory = nullptr;
    bool buffered = false;
    if (capacity < (U64{1} << 30)) {
        memory = t_dieBuffer ? t_dieBuffer->allocate(size) : nullptr;
        buffered = memory != nullptr;
        if (!memory)
            memory = takeOwnRecord(static_cast<U32>(capacity));
    }
    auto* e = memory ? new (memory) DebugInfoEntry : nullptr;
    if (!e) {
        dwarf::report_error(unit->context, error, DWE_MEMORY, DieAllocSite, 1);
        return DWE_MEMORY;
    }
    e->offset = offset;
    e->abbrev = abbrev;
    e->context = unit->context;
    e->unit = unit;
    e->storage = buffered ? dwarf::DIE_BUFFER : dwarf::DIE_OWN;
    *entry = e;
    return 0;
}

int dwarf::die_parse(DwarfContext* context, const DwarfSection* section, DwarfUnit* unit, int offsetSize,
                     U64 offset, U64 endOffset, DebugInfoEntry** entry, int findSibling, DwarfErrorRecord* error)
{
    if (!context || !section || !unit || !entry) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_die_parse", 1);
        return DWE_ARGUMENT;
    }
    U64 limit = section->data ? section->size : 0;
    if (endOffset < limit)
        limit = endOffset;
    const DataReader reader(section->data, limit, context->littleEndian);
    const bool plainView = endOffset == unit->endOffset;
    I64 depth = 1;
    U64 o = offset;
    while (o < limit) {
        DataCursor c(o);
        const U64 code = reader.uleb128(c);
        if (!c)
            break;
        if (code == 0) {
            if (!findSibling || depth == 0)
                return -1;
            --depth;
            o = c.offset();
            continue;
        }
        DwarfAbbrev* abbrev = dwarf::abbrev_known(unit, code);
        int result = abbrev ? 0 : dwarf::abbrev_find(unit, code, &abbrev, error);
        if (result != 0)
            return result;
        DebugInfoEntry* created = nullptr;
        result = dwarf::die_create(unit, o, abbrev, &created, error);
        if (result != 0)
            return result;
        dwarf::DiePtr e(created);
        U64 at = c.offset();
        // The reader here is the unit's view of its section when the parse
        // is bounded by the unit's end: the values are filled from it at
        // once where they can be, else parsed the long way.
        if (!(plainView && abbrev->plainAttributeCount == abbrev->attributeCount
              && dwarf::attr_fill_plain(context, reader, unit, e.get(), &at))) {
            result = dwarf::attr_init_all(context, section, &at, offsetSize, unit, e.get(), error);
            if (result != 0)
                return result;
        }
        e->endOffset = static_cast<U32>(at);
        if (!findSibling || depth <= 0) {
            *entry = e.release();
            return 0;
        }
        if (abbrev->hasChildren)
            ++depth;
        o = at;
    }
    return DWE_NOT_AVAILABLE;
}

DebugInfoEntry* dwarf::die_at_unit_offset(const DebugInfoEntry* entry, U64 unitOffset)
{
    if (!entry || !entry->unit)
        return nullptr;
    DwarfUnit* unit = entry->unit;
    const U64 offset = U64(unit->offset) + unitOffset;
    if (unitOffset >= unit->endOffset || offset < unit->firstEntryOffset || offset >= unit->endOffset)
        return nullptr;
    DebugInfoEntry* result = nullptr;
    return parseInUnit(unit, offset, &result, 0) == 0 ? result : nullptr;
}

int dwarf::search_die_within_cu(DwarfContext* context, DwarfUnit* unit, U64 offset, DebugInfoEntry** entry)
{
    if (!context || !unit || !entry) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_search_die_within_cu", 1);
        return DWE_ARGUMENT;
    }
    // A rejected header has no entries; the header itself is no entry.
    if (unit->firstEntryOffset == 0 || offset < unit->firstEntryOffset)
        return DWE_NOT_AVAILABLE;
    return parseInUnit(unit, offset, entry, 0);
}

int dwarf_child_b(DebugInfoEntry* entry, DebugInfoEntry** child, int kind)
{
    (void)kind;
    if (!entry || !child || !entry->unit || !entry->context) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, "dwarf_child_b", 1);
        return 1;
    }
    if (!dwarf::die_has_children(entry))
        return DWE_NOT_AVAILABLE;
    const int result = parseInUnit(entry->unit, entry->endOffset, child, 0);
    if (result == 0 || result == -1)
        return result;
    if (result == DWE_NOT_AVAILABLE) {
        dwarf::report_error(entry->context, nullptr, DWE_NO_REFERENCE, "dwarf_child_b", 2);
        return -1;
    }
    return 1;
}

int dwarf_siblingof_b(DwarfContext* context, DebugInfoEntry* entry, DebugInfoEntry** sibling, int kind)
{
    if (!context || !sibling) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_siblingof_b", 1);
        return 1;
    }
    DwarfUnit* current = *cursorOf(context, kind);
    if (!entry) {
        if (!current) {
            dwarf::report_error(context, nullptr, DWE_NO_CURRENT_UNIT, "dwarf_siblingof_b", 2);
            return 1;
        }
        return dwarf_offdie_b(context, static_cast<I32>(current->firstEntryOffset), kind, sibling);
    }
    if (!entry->unit || entry->unit->kind != (kind == DW_UNIT_COMPILE ? 1 : 0)) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_siblingof_b", 3);
        return 1;
    }
    DwarfUnit* unit = entry->unit;
    int result;
    if (dwarf::die_has_children(entry)) {
        U64 target = 0;
        bool haveTarget = false;
        if (const DwarfAttrSlot* slot = dwarf::attr_find(entry, DW_AT_sibling)) {
            if (const dwarf::AttrValuePtr v{dwarf::attr_fetch(entry, DW_AT_sibling)}) {
                if (v->form == DW_FORM_ref_addr) {
                    target = v->value;
                    haveTarget = true;
                } else if (dwarf::form_is_unit_ref(v->form)) {
                    target = U64(unit->offset) + v->value;
                    haveTarget = true;
                }
            }
            (void)slot;
        }
        // A sibling link must lead forward inside the unit; anything else
        // (damaged data, a loop) falls back to skipping the subtree.
        if (haveTarget && target >= entry->endOffset && target < unit->endOffset)
            result = parseInUnit(unit, target, sibling, 0);
        else
            result = parseInUnit(unit, entry->endOffset, sibling, 1);
    } else {
        result = parseInUnit(unit, entry->endOffset, sibling, 0);
    }
    if (result == 0 || result == -1)
        return result;
    if (result == DWE_NOT_AVAILABLE) {
        dwarf::report_error(context, nullptr, DWE_NO_REFERENCE, "dwarf_siblingof_b", 4);
        return -1;
    }
    return 1;
}

DwarfUnit* dwarf::unit_of_offset(DwarfContext* context, U64 offset, int kind)
{
    if (!context)
        return nullptr;
    DwarfUnit* current = *cursorOf(context, kind);
    if (holds(current, offset))
        return current;
    const int code = dwarf::info_load(context, 1, kind);
    if (code != 0 && code != DWE_UNIT_VERSION)
        return nullptr;
    return dwarf::loaded_unit_holding(context, offset, kind);
}

void dwarf::set_current_unit(DwarfContext* context, DwarfUnit* unit)
{
    if (context && unit)
        *cursorOf(context, unit->kind) = unit;
}

int dwarf_offdie_b(DwarfContext* context, I32 offset, int kind, DebugInfoEntry** entry)
{
    if (!context || !entry) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_offdie_b", 1);
        return 1;
    }
    const int unitKind = kind == DW_UNIT_COMPILE ? DW_UNIT_COMPILE : DW_UNIT_TYPE;
    const U64 o = static_cast<U64>(static_cast<U32>(offset));
    DwarfUnit* unit = nullptr;
    if (offset >= 0) {
        DwarfUnit* current = *cursorOf(context, unitKind);
        if (holds(current, o)) {
            unit = current;
        } else {
            const int code = dwarf::info_load(context, 1, unitKind);
            if (code != 0 && code != DWE_UNIT_VERSION && code != DWE_NOT_AVAILABLE)
                return 1;
            unit = dwarf::loaded_unit_holding(context, o, unitKind);
        }
    }
    if (!unit) {
        dwarf::report_error_details(context, DWE_NO_ENTRY_AT_OFFSET, "dwarf_offdie_b", 2, dwarf::hex_text(o));
        return -1;
    }
    const int result = dwarf::search_die_within_cu(context, unit, o, entry);
    if (result == 0 || result == -1)
        return result;
    if (result == DWE_NOT_AVAILABLE) {
        dwarf::report_error_details(context, DWE_NO_ENTRY_AT_OFFSET, "dwarf_offdie_b", 3, dwarf::hex_text(o));
        return -1;
    }
    return 1;
}
