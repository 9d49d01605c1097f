#pragma once
// Abbreviation tables of .debug_abbrev, parsed when an entry first needs
// one and cached per context under the pair (table offset, code), so the
// tables of different units never mix.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DwarfUnit;

struct DwarfAttrDef {
    U32 attribute = 0;
    U32 form = 0;
    U64 offset = 0; // of the pair in .debug_abbrev
    DwarfAttrDef* next = nullptr;
};

struct DwarfAbbrev {
    U64 code = 0;
    U64 tag = 0;
    U64 offset = 0; // where the entry begins in .debug_abbrev
    U64 length = 0; // bytes up to and including the terminating pair
    DwarfAttrDef* attributes = nullptr;
    DwarfAttrDef* lastAttribute = nullptr;
    // Bit (code & 63) of each defined attribute: a clear bit tells that the
    // entries of this abbreviation lack an attribute without looking
    // through their slots, the usual answer. 0 (also for a record made by
    // hand) tells nothing.
    U64 attributeMask = 0;
    I32 hasChildren = 0;
    U32 attributeCount = 0;
    // Definitions added by attrdef_add whose values an entry's parse can
    // step over without a report (a 16-bit code, a supported form, no
    // DW_FORM_indirect): when all are, the parse takes its short way.
    U32 plainAttributeCount = 0;
};

// A table's records by code as the cache files them; codes beyond the
// array, if any (sparse), are filed elsewhere.
struct DwarfAbbrevCodes {
    DwarfAbbrev** byCode = nullptr;
    U64 codeCount = 0;
    bool sparse = false;
};

namespace dwarf {
inline U64 attr_mask_bit(U32 attribute)
{
    return U64{1} << (attribute & 63);
}
} // namespace dwarf

namespace dwarf {
// The record of a code in the unit's table when an earlier find has met the
// table and the code is in its array; null otherwise, for abbrev_find.
inline DwarfAbbrev* abbrev_known(const DwarfUnit* unit, U64 code);

// 0; 32 for code 0 or a code the unit's table does not define; a parse
// code otherwise.
int abbrev_find(DwarfUnit* unit, U64 code, DwarfAbbrev** abbrev, DwarfErrorRecord* error);

// Makes the context's cache, ahead of finds on several threads at once:
// false when out of memory. Finds may then run on any thread that allocates
// from an arena of its own (dwarf::ThreadArenaScope); two that meet one
// unread table may both read it, and one of them files it.
bool abbrev_cache_ready(DwarfContext* context);

// Within it, a find on this thread files only a table that reads without a
// report: a table that reports or fails is left for a find outside such a
// scope, which reports as the table's first use would, and the find fails
// (its reports are dropped). A worker reading ahead of the walk uses it:
// where it met such a table, the walk reads the unit itself.
class CleanTablesOnlyScope {
public:
    CleanTablesOnlyScope();
    ~CleanTablesOnlyScope();
    CleanTablesOnlyScope(const CleanTablesOnlyScope&) = delete;
    CleanTablesOnlyScope& operator=(const CleanTablesOnlyScope&) = delete;

    // Whether a find within the scope met a table it left.
    bool metUnclean() const { return m_metUnclean; }

private:
    friend int abbrev_find(DwarfUnit*, U64, DwarfAbbrev**, DwarfErrorRecord*);
    CleanTablesOnlyScope* m_previous;
    bool m_metUnclean = false;
};

// Parses the abbreviation at offset and moves offset behind it: 0 (the
// end-of-table entry for code 0); 32 at or beyond the section end or for a
// truncated entry; 25 after code 26 without .debug_abbrev. *abbrev is the
// record as soon as it exists, also when one of its definitions fails; the
// table's parse files it in the cache.
int abbrev_parse(DwarfContext* context, U64* offset, DwarfAbbrev** abbrev, DwarfErrorRecord* error);

// A new record in the context's arena, not yet in the cache.
int abbrev_add(DwarfContext* context, U64 code, U64 tag, I32 hasChildren, U64 offset, DwarfAbbrev** abbrev,
               DwarfErrorRecord* error);
int attrdef_add(DwarfContext* context, DwarfAbbrev* abbrev, U32 attribute, U32 form, U64 offset,
                DwarfErrorRecord* error);

// Frees the cache of the context (the records stay in the arena).
void abbrev_cache_reset(DwarfContext* context);
} // namespace dwarf

#include "debuginfo/DwarfUnit.h"

inline DwarfAbbrev* dwarf::abbrev_known(const DwarfUnit* unit, U64 code)
{
    const auto* codes = static_cast<const DwarfAbbrevCodes*>(unit->abbrevTable.load(std::memory_order_acquire));
    return codes && !codes->sparse && code < codes->codeCount ? codes->byCode[code] : nullptr;
}
