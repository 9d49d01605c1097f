#include "debuginfo/DwarfAbbrev.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfUnit.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {
// One table's records by code. Codes are numbered from 1 and come nearly
// dense, so an array from the arena holds them: one pointer per code,
// where a map node per record would take some fifty bytes of fresh heap.
// Codes far beyond the table's count go to a map of their own.
struct AbbrevTable {
    // First, so that a unit's reference to the table is one to its codes
    // too (dwarf::abbrev_known).
    DwarfAbbrevCodes codes;
    std::unordered_map<U64, DwarfAbbrev*> sparse;
};
static_assert(offsetof(AbbrevTable, codes) == 0);

struct AbbrevCache {
    std::unordered_map<U64, AbbrevTable> tables;
    std::unordered_set<U64> parsedTables;
    // Finds on several threads at once (the read-ahead's workers beside the
    // walk) look up and file tables under it; a unit that has met its table
    // finds in it without.
    std::mutex mutex;
};

thread_local dwarf::CleanTablesOnlyScope* t_cleanTablesOnly = nullptr;

const DwarfAbbrev g_endOfTable = [] {
    DwarfAbbrev a;
    a.code = 0;
    a.length = 1;
    return a;
}();

AbbrevCache* cacheOf(DwarfContext* ctx, bool create)
{
    if (!ctx->abbrevCache && create)
        ctx->abbrevCache = new (std::nothrow) AbbrevCache;
    return static_cast<AbbrevCache*>(ctx->abbrevCache);
}

DwarfAbbrev* inTable(const AbbrevTable& records, U64 code)
{
    if (!records.sparse.empty()) {
        const auto it = records.sparse.find(code);
        if (it != records.sparse.end())
            return it->second;
    }
    return code < records.codes.codeCount ? records.codes.byCode[code] : nullptr;
}

// The record of the code in the table, and the table in *where when it is
// in the cache.
DwarfAbbrev* lookup(AbbrevCache* cache, U64 table, U64 code, const AbbrevTable** where = nullptr)
{
    if (!cache)
        return nullptr;
    const auto t = cache->tables.find(table);
    if (t == cache->tables.end())
        return nullptr;
    if (where)
        *where = &t->second;
    return inTable(t->second, code);
}

// Files a table's records, in the order read, under the table; a table that
// defines a code twice keeps its later definition.
void fileRecords(DwarfContext* ctx, AbbrevCache* cache, U64 table, const std::vector<DwarfAbbrev*>& read)
{
    if (read.empty())
        return;
    AbbrevTable& records = cache->tables[table];
    if (!records.codes.byCode) {
        U64 highest = 0;
        for (const DwarfAbbrev* r : read)
            highest = std::max(highest, r->code);
        const U64 limit = 2 * U64(read.size()) + 64;
        const U64 codeCount = highest < limit ? highest + 1 : limit;
        records.codes.byCode = static_cast<DwarfAbbrev**>(
            dwarf::calloc_mem(ctx->arena, static_cast<U32>(codeCount * sizeof(DwarfAbbrev*))));
        records.codes.codeCount = records.codes.byCode ? codeCount : 0;
    }
    // Each code has one place, the array or the map, so a later definition
    // replaces the earlier one.
    for (DwarfAbbrev* r : read) {
        if (r->code < records.codes.codeCount)
            records.codes.byCode[r->code] = r;
        else
            records.sparse[r->code] = r;
    }
    records.codes.sparse = !records.sparse.empty();
}

// Reads the whole table at offset table into read, in order, without
// touching the cache: 0, or the first failure's code, with the records read
// before it.
int readTable(DwarfContext* ctx, U64 table, std::vector<DwarfAbbrev*>& read, DwarfErrorRecord* error)
{
    const DwarfSection* section = dwarf::named_section(ctx, DW_SECT_ABBREV);
    const U64 end = section ? section->size : 0;
    U64 offset = table;
    int result = 0;
    for (;;) {
        if (offset >= end && section)
            break;
        DwarfAbbrev* parsed = nullptr;
        const int code = dwarf::abbrev_parse(ctx, &offset, &parsed, error);
        if (parsed && parsed != &g_endOfTable) {
            try {
                read.push_back(parsed);
            } catch (...) {
                dwarf::report_error(ctx, error, DWE_MEMORY, "_dwarf_abbrev_add", 2);
                result = DWE_MEMORY;
                break;
            }
        }
        if (code == DWE_NOT_AVAILABLE)
            break;
        if (code != 0) {
            result = code;
            break;
        }
        if (parsed == &g_endOfTable)
            break;
    }
    return result;
}

} // namespace

bool dwarf::abbrev_cache_ready(DwarfContext* context)
{
    return context && cacheOf(context, true);
}

dwarf::CleanTablesOnlyScope::CleanTablesOnlyScope()
    : m_previous(t_cleanTablesOnly)
{
    t_cleanTablesOnly = this;
}

dwarf::CleanTablesOnlyScope::~CleanTablesOnlyScope()
{
    t_cleanTablesOnly = m_previous;
}

int dwarf::abbrev_find(DwarfUnit* unit, U64 code, DwarfAbbrev** abbrev, DwarfErrorRecord* error)
{
    if (!unit || !unit->context || !abbrev) {
        dwarf::report_error(unit ? unit->context : nullptr, error, DWE_ARGUMENT, "_dwarf_abbrev_find", 1);
        return DWE_ARGUMENT;
    }
    if (code == 0)
        return DWE_NOT_AVAILABLE;
    // The cache's tables stay where they are until the cache is reset, and
    // the reset makes the units forget them (info_cleanup).
    if (const auto* known = static_cast<const AbbrevTable*>(unit->abbrevTable.load(std::memory_order_acquire))) {
        if (DwarfAbbrev* found = inTable(*known, code)) {
            *abbrev = found;
            return 0;
        }
    }
    DwarfContext* ctx = unit->context;
    const U64 table = unit->abbrevOffset;
    AbbrevCache* cache = cacheOf(ctx, true);
    if (!cache) {
        dwarf::report_error(ctx, error, DWE_MEMORY, "_dwarf_abbrev_find", 2);
        return DWE_MEMORY;
    }
    {
        const std::lock_guard<std::mutex> lock(cache->mutex);
        const AbbrevTable* where = nullptr;
        if (DwarfAbbrev* found = lookup(cache, table, code, &where)) {
            unit->abbrevTable.store(where, std::memory_order_release);
            *abbrev = found;
            return 0;
        }
        // A table is parsed once; a code it lacks is then answered from the
        // cache.
        if (cache->parsedTables.count(table))
            return DWE_NOT_AVAILABLE;
    }
    // Read outside the lock, so that other threads' finds go on meanwhile.
    // When two threads read one table, the first to file it wins: the same
    // bytes give the same records.
    std::vector<DwarfAbbrev*> read;
    int result = 0;
    CleanTablesOnlyScope* const cleanOnly = t_cleanTablesOnly;
    if (cleanOnly) {
        DwarfReportCapture reports;
        {
            const dwarf::ReportCaptureScope capture(&reports);
            result = readTable(ctx, table, read, error);
        }
        if (result != 0 || !reports.reports.empty()) {
            // Left for a find outside the scope, which reports as the
            // first use of the table would.
            cleanOnly->m_metUnclean = true;
            return result != 0 ? result : DWE_NOT_AVAILABLE;
        }
    } else {
        result = readTable(ctx, table, read, error);
    }
    const std::lock_guard<std::mutex> lock(cache->mutex);
    try {
        if (cache->parsedTables.insert(table).second)
            fileRecords(ctx, cache, table, read);
    } catch (...) {
        dwarf::report_error(ctx, error, DWE_MEMORY, "_dwarf_abbrev_find", 2);
        return DWE_MEMORY;
    }
    if (result != 0)
        return result;
    if (DwarfAbbrev* found = lookup(cache, table, code)) {
        *abbrev = found;
        return 0;
    }
    return DWE_NOT_AVAILABLE;
}

int dwarf::abbrev_parse(DwarfContext* context, U64* offset, DwarfAbbrev** abbrev, DwarfErrorRecord* error)
{
    if (!context || !offset || !abbrev) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_abbrev_parse", 1);
        return DWE_ARGUMENT;
    }
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_ABBREV);
    if (!section) {
        dwarf::report_error_details(context, DWE_NO_SECTION, "_dwarf_abbrev_parse", 2, ".debug_abbrev");
        return DWE_ARGUMENT;
    }
    if (*offset >= section->size || !section->data)
        return DWE_NOT_AVAILABLE;
    const DataReader reader(section->data, section->size, context->littleEndian);
    const U64 start = *offset;
    DataCursor c(start);
    const U64 code = reader.uleb128(c);
    if (!c)
        return DWE_NOT_AVAILABLE;
    if (code == 0) {
        *offset = c.offset();
        *abbrev = const_cast<DwarfAbbrev*>(&g_endOfTable);
        return 0;
    }
    const U64 tag = reader.uleb128(c);
    const U8 children = reader.u8(c);
    if (!c)
        return DWE_NOT_AVAILABLE;
    DwarfAbbrev* record = nullptr;
    int result = dwarf::abbrev_add(context, code, tag, children, start, &record, error);
    if (result != 0)
        return result;
    // Handed out at once: a record whose definitions fail is kept too.
    *abbrev = record;
    for (;;) {
        const U64 pairOffset = c.offset();
        const U64 attribute = reader.uleb128(c);
        const U64 form = reader.uleb128(c);
        if (!c) {
            // A table cut off inside an entry: the entry is kept with the
            // definitions read so far; the parse ends here.
            *offset = section->size;
            return 0;
        }
        if (attribute == 0)
            break;
        result = dwarf::attrdef_add(context, record, static_cast<U32>(attribute), static_cast<U32>(form),
                                    pairOffset, error);
        if (result != 0)
            return result;
    }
    record->length = c.offset() - start;
    *offset = c.offset();
    return 0;
}

int dwarf::abbrev_add(DwarfContext* context, U64 code, U64 tag, I32 hasChildren, U64 offset, DwarfAbbrev** abbrev,
                      DwarfErrorRecord* error)
{
    if (!context || !abbrev) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_abbrev_add", 1);
        return DWE_ARGUMENT;
    }
    auto* record = static_cast<DwarfAbbrev*>(dwarf::calloc_mem(context->arena, sizeof(DwarfAbbrev)));
    if (!record) {
        dwarf::report_error(context, error, DWE_MEMORY, "_dwarf_abbrev_add", 2);
        return DWE_MEMORY;
    }
    new (record) DwarfAbbrev;
    record->code = code;
    record->tag = tag;
    record->hasChildren = hasChildren;
    record->offset = offset;
    *abbrev = record;
    return 0;
}

int dwarf::attrdef_add(DwarfContext* context, DwarfAbbrev* abbrev, U32 attribute, U32 form, U64 offset,
                       DwarfErrorRecord* error)
{
    if (!context || !abbrev) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_attrdef_add", 1);
        return DWE_ARGUMENT;
    }
    auto* def = static_cast<DwarfAttrDef*>(dwarf::calloc_mem(context->arena, sizeof(DwarfAttrDef)));
    if (!def) {
        dwarf::report_error(context, error, DWE_MEMORY, "_dwarf_attrdef_add", 2);
        return DWE_MEMORY;
    }
    new (def) DwarfAttrDef;
    def->attribute = attribute;
    def->form = form;
    def->offset = offset;
    if (abbrev->lastAttribute)
        abbrev->lastAttribute->next = def;
    else
        abbrev->attributes = def;
    abbrev->lastAttribute = def;
    abbrev->attributeMask |= dwarf::attr_mask_bit(attribute);
    ++abbrev->attributeCount;
    if (dwarf::attr_def_is_plain(attribute, form))
        ++abbrev->plainAttributeCount;
    return 0;
}

void dwarf::abbrev_cache_reset(DwarfContext* context)
{
    if (!context)
        return;
    delete static_cast<AbbrevCache*>(context->abbrevCache);
    context->abbrevCache = nullptr;
}
